#pragma once
// The page's commands on the engine catalog.
#include "tasks/call.hpp"

namespace pm {

// Command `list_releases`: one row per catalog version, newest first; `force` fetches the
// published catalog now.
Result<Json> list_releases_command(const Args& args, const CallContext& call);

// Command `engine_update`: the update offer for the version in use, or null.
Result<Json> engine_update_command(const Args& args, const CallContext& call);

}  // namespace pm
