#pragma once
// The page's command that asks for the snapshot.
#include "tasks/call.hpp"

namespace pm {

// Command `get_state`: the fresh State; never fails but for the writer's message.
Result<Json> get_state_command(const Args& args, const CallContext& call);

}  // namespace pm
