#pragma once
#include "tasks/call.hpp"

namespace pm {

// True when the private PowerShell 7 copy had to be installed, false when one was there.
Result<Json> ensure_pwsh_command(const Args& args, const CallContext& call);

}  // namespace pm
