#pragma once
// The page's command that opens one of the fixed addresses with the system.
#include "tasks/call.hpp"

namespace pm {

// Command `open_link`: hands the address of a link key (state/links.hpp) to the system's
// browser; "unknown link" for any other key.
Result<Json> open_link_command(const Args& args, const CallContext& call);

}  // namespace pm
