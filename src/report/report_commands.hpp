#pragma once
// The page's commands of the issue reports.
#include "tasks/call.hpp"

namespace pm {

// Command `open_report_folder`: shows the named report selected in its folder, or opens the
// reports folder (created when missing) when no such report exists.
Result<Json> open_report_folder_command(const Args& args, const CallContext& call);

}  // namespace pm
