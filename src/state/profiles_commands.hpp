#pragma once
// The page's commands on launch profiles; each answers the fresh State.
#include "tasks/call.hpp"

namespace pm {

// Command `apply_profile`: applies a built-in or stored profile to the game settings and the
// configuration.
Result<Json> apply_profile_command(const Args& args, const CallContext& call);

// Command `save_profile`: stores the current choices under a new or existing name.
Result<Json> save_profile_command(const Args& args, const CallContext& call);

// Command `delete_profile`: removes a stored profile; an unknown name changes nothing.
Result<Json> delete_profile_command(const Args& args, const CallContext& call);

}  // namespace pm
