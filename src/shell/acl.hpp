#pragma once
// The capability of the window "main": which of the shell's own operations the page may use.
// The application's commands (the dispatcher's) are outside this list and always callable.
#include <optional>
#include <string>
#include <string_view>

#include "shell/page_protocol.hpp"

namespace pm {

bool shell_operation_allowed(std::string_view key);

// Nothing when allowed, else "Command <key> not allowed by ACL".
std::optional<std::string> shell_operation_refusal(std::string_view key);

}  // namespace pm
