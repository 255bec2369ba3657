#pragma once
// What a start of the game needs to know of the shader preparation: the sets a script offers,
// the set a start uses, whether a preparation must run first, the cache folder handed to the
// script, and the tail of a log for a failure report.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/config.hpp"

namespace pm {

// The set names the script declares for its $Experiment parameter, in the script's order
// ("none" and names with other characters than letters, digits and "-" left out); nothing
// when the script declares no such list.
std::optional<std::vector<std::string>> allowed_experiments(std::string_view script_text);

// "rt-lite" when ray tracing is on and the script offers it, else the configured experiment
// when the script offers it, else "normal".
std::string choose_experiment(const Config& config, std::string_view script_text);

// Whether a preparation of the set must run before the version can start.
bool preparation_needed(const Config& config, const std::filesystem::path& version_folder,
                        std::string_view set_name);

// The cache folder named by launcher-cache-dir.txt in the data folder: an absolute path whose
// last part is "morva-cache" and whose parent is a folder; nothing otherwise.
std::optional<std::filesystem::path> read_cache_dir_override(
    const std::filesystem::path& data_folder);

// "-CacheDirectory" and the override folder, for a script that takes the parameter and when
// an override is set; empty otherwise.
std::vector<std::string> cache_directory_args(const std::filesystem::path& data_folder,
                                              std::string_view script_text);

// The last lines of a log for a failure event: of its last 64 KiB, terminal sequences and
// control characters removed, blank lines dropped, each cut to 400 characters, the last 30,
// oldest first. Empty when the file cannot be read.
std::vector<std::string> log_tail_lines(const std::filesystem::path& path);

}  // namespace pm
