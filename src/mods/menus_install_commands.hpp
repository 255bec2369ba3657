#pragma once
// The engine install as the page calls it: the releases' install followed by the in-game menu
// add-on's step, which sits above the releases.
#include "tasks/call.hpp"

namespace pm {

// Command `install_release`: downloads, verifies and puts the version in place, then puts the
// add-on shipped with the version in the store, sending install-progress; answers the State.
Result<Json> install_release_command(const Args& args, const CallContext& call);

}  // namespace pm
