#pragma once
// The answers of the runtime and PC-analysis code to the facts the state asks for.

namespace pm {

// Installs them (state/state_facts.hpp) for the rest of the process; called by every program
// start and by the test fixtures before anything reads the snapshot. Calling it again is
// harmless.
void install_state_facts();

}  // namespace pm
