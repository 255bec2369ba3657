#pragma once
// Temporary names that several calls, and several launchers, may make in one folder at the
// same time. Each carries the process id and a number from a process-wide counter and is
// created exclusively; what launchers that have ended left under such names is cleared.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.hpp"
#include "util/result.hpp"

namespace pm {

// prefix + "<pid>.<n>" + suffix
std::string temp_name(std::string_view prefix, std::uint64_t number, std::string_view suffix);

// Removes (links as links) the entries of the folder named prefix + "<pid>.<n>" + suffix
// whose process no longer runs. Nothing is removed when the process list cannot be read.
void clear_dead_leftovers(const std::filesystem::path& folder, std::string_view prefix,
                          std::string_view suffix);

// A new file, or a new folder, under a fresh name of that form in the folder. The number has
// never been handed out before in this process, so whatever stands at the name is left by a
// launcher that had this process id before, and is removed first.
Result<std::pair<std::filesystem::path, OutputFile>> create_temp_file(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix);
Result<std::filesystem::path> create_temp_folder(const std::filesystem::path& folder,
                                                 std::string_view prefix, std::string_view suffix);

}  // namespace pm
