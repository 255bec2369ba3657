#pragma once
// The two small start-up chores that belong to the self-update: removing the executable an
// update left behind, and writing the start marker a waiting update watches for.
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace pm {

// The running executable's path with its extension replaced by "old".
std::filesystem::path old_executable_path(const std::filesystem::path& executable);

// Starts the detached removal thread when the old executable is a plain file (not a folder,
// not a link). Answers whether a thread was started.
bool start_old_executable_removal(const std::filesystem::path& executable);

// Up to 20 tries, 500 ms apart; gives up silently.
void remove_old_exe(const std::filesystem::path& old_path);

// "2.0.0 <pid>", no line end: the waiting update reads the last word as the new process id.
std::string start_marker_text(std::uint32_t pid);

// Creates the folder and writes launcher-started.txt in it (created or truncated).
Status write_start_marker(const std::filesystem::path& launcher_folder, std::uint32_t pid);

}  // namespace pm
