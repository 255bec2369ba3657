#pragma once
// The folders the launcher keeps its files in. Each call reads the environment afresh, so a
// change made while the launcher runs is seen by the next call; nothing here creates a folder.
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace pm {

// The error every folder below the data folder answers when there is no local app-data folder.
inline constexpr std::string_view kNoLocalAppData = "LOCALAPPDATA is not set";

// The folder the data folder is in, which the launcher uses as LOCALAPPDATA: what that
// variable names, else on Linux the XDG data folder.
Result<std::filesystem::path> local_app_data_dir();
// %LOCALAPPDATA%\PEllmarMorva
Result<std::filesystem::path> launcher_data_dir();
// The data folder's "launcher" folder: config.json, history, start marker, versions.
Result<std::filesystem::path> launcher_dir();
// amd-preload-v1\logs in the data folder.
Result<std::filesystem::path> preload_logs_dir();
// (the game's own saves folder, the launcher's copies of saves), from one reading.
Result<std::pair<std::filesystem::path, std::filesystem::path>> saves_dirs();
// The menu add-on folder "mods" in the data folder.
Result<std::filesystem::path> mods_dir();
// The Documents folder joined with "BY MORVA Backups"; nothing when no Documents folder can
// be named.
std::optional<std::filesystem::path> default_backup_dir();
// Where a file the player downloaded by hand may be: the launcher's "downloads" folder, then
// the user's Downloads folder; a folder whose base is unknown is left out.
std::vector<std::filesystem::path> download_search_dirs();

}  // namespace pm
