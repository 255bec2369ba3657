/*
 * Compares a shell operation's key with a fixed list of granted keys, letter for letter, so that a
 * key missing from the list is refused, and words that refusal as an error text.
 */
#include "shell/acl.hpp"

#include <array>

namespace pm {

bool shell_operation_allowed(std::string_view key) {
  static constexpr std::array granted = {
      shell_op::window_close,          shell_op::window_minimize, shell_op::window_toggle_maximize,
      shell_op::window_start_dragging, shell_op::dialog_message,  shell_op::dialog_open,
      shell_op::event_listen,
  };
  for (auto g : granted)
    if (g == key) return true;
  return false;
}

std::optional<std::string> shell_operation_refusal(std::string_view key) {
  if (shell_operation_allowed(key)) return std::nullopt;
  return "Command " + std::string(key) + " not allowed by ACL";
}

}  // namespace pm
