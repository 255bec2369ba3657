#pragma once
// The capability of the window "main": which of the shell's own operations the page may use.
// The application's commands (the dispatcher's) are outside this list and always callable.
#include <optional>
#include <string>
#include <string_view>

namespace pm {

// Shell operation keys the bridge uses.
namespace shell_op {
inline constexpr std::string_view window_close = "window:close";
inline constexpr std::string_view window_minimize = "window:minimize";
inline constexpr std::string_view window_toggle_maximize = "window:toggle_maximize";
inline constexpr std::string_view window_start_dragging = "window:start_dragging";
inline constexpr std::string_view dialog_message = "dialog:message";
inline constexpr std::string_view dialog_open = "dialog:open";
inline constexpr std::string_view event_listen = "event:listen";
}  // namespace shell_op

bool shell_operation_allowed(std::string_view key);

// Nothing when allowed, else "Command <key> not allowed by ACL".
std::optional<std::string> shell_operation_refusal(std::string_view key);

}  // namespace pm
