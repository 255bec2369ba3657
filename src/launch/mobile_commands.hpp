#pragma once
// The commands of the streaming view.
#include "tasks/call.hpp"

namespace pm {

// `mobile_state`: the MobileState record; fails only when the launcher's own program cannot be
// found.
Result<Json> mobile_state_command(const Args& args, const CallContext& call);

// `mobile_add` {user, pass}: null once the game is in the streaming host's list.
Result<Json> mobile_add_command(const Args& args, const CallContext& call);

}  // namespace pm
