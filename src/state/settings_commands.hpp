#pragma once
// The page's commands that change the game settings file and the launcher's own picture.
#include "tasks/call.hpp"

namespace pm {

// Command `save_settings`: merges the changed keys into amd-settings.txt (a key sent twice
// keeps its later value); answers the fresh State.
Result<Json> save_settings_command(const Args& args, const CallContext& call);

// Command `set_own_picture`: stores the picture chosen in the launcher (empty, or a built-in
// picture value); answers the fresh State.
Result<Json> set_own_picture_command(const Args& args, const CallContext& call);

}  // namespace pm
