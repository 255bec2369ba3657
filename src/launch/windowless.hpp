#pragma once
// The windowless start (`--play [TAG]`): starts the game for one version without a window,
// waits for the run and gives the process its exit code.
#include <optional>
#include <string>

namespace pm {

// 0 when the start script ran and ended, 1 when a step failed; the failure's text is then
// left in mobile-play.log of the launcher folder.
int play_from_command_line(const std::optional<std::string>& tag);

}  // namespace pm
