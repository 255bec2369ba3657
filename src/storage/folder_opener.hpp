#pragma once
// The launcher's and the game's folders that the page opens in the system's file manager,
// named by a short word; the page gives a path of its own only for the backups folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kUnknownFolderText = "unknown folder";

// The folder a word names: "logs", "game", "saves", "backups", "versions", "settings" or
// "cache-<id>" of a cache place. For "backups" the page's path counts when it names an
// existing folder by an absolute path and is no link; otherwise the default backups folder.
Result<std::filesystem::path> folder_for_word(std::string_view which,
                                              const std::optional<std::string>& path);

// Makes the folder (a failure is not reported by itself) and hands it to the system's opener,
// as one argument and only when it exists as a folder.
Status open_folder(std::string_view which, const std::optional<std::string>& path);

}  // namespace pm
