#pragma once
// Gentler settings for one start after a crash: the start's environment is rewritten, the
// stored configuration and the game settings file stay as they are.
#include "launch/launch_env.hpp"

namespace pm {

// Turns off XeSS frame generation and forces ten in-game F10 options to safe values through
// PELLMAR_F10_START, which moves to the end of the list.
void apply_safe_mode(EnvList& env);

}  // namespace pm
