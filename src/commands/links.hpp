#pragma once
// The commands that open links and the reports folder with the system.
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "state/links.hpp"

namespace pm {

Result<Json> open_link_command(const Args& args, const CallContext& call);

}  // namespace pm

namespace pm {

// Command `open_report_folder`: shows the named report selected in its folder, or opens the
// reports folder (created when missing) when no such report exists.
Result<Json> open_report_folder_command(const Args& args, const CallContext& call);

}  // namespace pm
