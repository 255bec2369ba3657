#pragma once
// Whether a program runs, asked of the system's process list every time: the launcher keeps
// no handle of the game outside the thread that watches a start.
#include <string_view>

namespace pm {

// The port's executable.
inline constexpr std::string_view kPortImageName = "pellmar-amd.exe";

// Whether a process with this image name runs; names compare without regard to case, as the
// system compares them. A process list that cannot be read counts as "not running".
bool image_is_running(std::string_view image_name);

// Whether the port's executable runs.
bool game_is_running();

}  // namespace pm
