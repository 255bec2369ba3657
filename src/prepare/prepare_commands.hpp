#pragma once
// Commands of the shader and pipeline preparation.
#include "tasks/call.hpp"

namespace pm {

// Command `stop_background_prepare`: the stop protocol on the blocking pool; answers null.
Result<Json> stop_background_prepare_command(const Args& args, const CallContext& call);

// Command `cancel_prepare`: asks the running preparation to stop; does not wait.
Result<Json> cancel_prepare_command(const Args& args, const CallContext& call);

}  // namespace pm
