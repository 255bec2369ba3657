#pragma once
// The page's commands of the launcher's update of itself.
#include "tasks/call.hpp"

namespace pm {

// Command `update_launcher`: downloads, swaps in and starts the newer launcher, then ends
// this one; `auto` skips the version that failed here before.
Result<Json> update_launcher_command(const Args& args, const CallContext& call);

// Command `launcher_update`: the newer launcher's version text, or null.
Result<Json> launcher_update_command(const Args& args, const CallContext& call);

}  // namespace pm
