#pragma once
// The fixed addresses the page may open, and the commands that open links and the reports
// folder with the system.
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.hpp"

namespace pm {

// The address behind a link key; nothing for a key outside the table.
std::optional<std::string> link_address(std::string_view which);

Result<Json> open_link_command(const Args& args, const CallContext& call);

}  // namespace pm
