#pragma once
// The page's command that looks for the BCPack texture tables file.
#include "tasks/call.hpp"

namespace pm {

// Command `detect_tables`: {"status", "path", "state"}. The current file when it is valid,
// else the first valid one in the player's folders, copied to the default place and stored
// in the configuration.
Result<Json> detect_tables_command(const Args& args, const CallContext& call);

}  // namespace pm
