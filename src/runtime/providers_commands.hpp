#pragma once
#include "tasks/call.hpp"

namespace pm {

// Checks the version's runtime and repairs it when something is missing: true when a repair
// ran, false when nothing was missing.
Result<Json> repair_runtime_command(const Args& args, const CallContext& call);

// Puts a library the pre-start check found missing into the version: "fsr" or "d3d12";
// answers null.
Result<Json> install_provider_command(const Args& args, const CallContext& call);

}  // namespace pm
