#pragma once
// The windowless start (`--play [TAG]`): starts the game for one version without a window,
// waits for the run and gives the process its exit code.
#include <functional>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace pm {

// Work of a later layer that the start does once the launch plan is built and before the start
// script runs (the chosen menu add-on goes into the version); its error fails the start.
using BeforeStart = std::function<Status(const std::string& tag)>;

// 0 when the start script ran and ended, 1 when a step failed; the failure's text is then
// left in mobile-play.log of the launcher folder.
int play_from_command_line(const std::optional<std::string>& tag,
                           const BeforeStart& before_start = {});

}  // namespace pm
