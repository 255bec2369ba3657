/*
 * Turns a short word from the page into a folder and hands that folder to the system's opener.
 * open_folder first resolves the word through folder_for_word, then tries to create the folder,
 * checks that it exists and passes on its full path. A failure on the way ends the call before the
 * opener is reached.
 */
#include "storage/folder_opener.hpp"

#include <system_error>

#include "platform/services.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "state/versions.hpp"
#include "storage/backup.hpp"
#include "storage/cache_places.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

inline constexpr std::string_view kNoSuchFolderText = "that folder does not exist";

// A relative path, a missing folder, a file or a link all give nothing, so the caller falls back
// to the default backups folder instead of reporting an error.
std::optional<fs::path> usable_backup_path(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  const fs::path folder = path_from_utf8(*path);
  std::error_code ec;
  if (!folder.is_absolute() || entry_type(folder, ec) != fs::file_type::directory) {
    return std::nullopt;
  }
  return folder;
}

}  // namespace

Result<fs::path> folder_for_word(std::string_view which, const std::optional<std::string>& path) {
  if (which == "logs") return preload_logs_dir();
  if (which == "game") return path_from_utf8(load_config().game_dir);
  if (which == "backups") {
    if (auto given = usable_backup_path(path)) return *given;
    auto fallback = default_backup_dir();
    if (!fallback) return fail(std::string(kNoDocumentsText));
    return *fallback;
  }
  if (which == "versions") return versions_root();
  // When this lookup fails, an unknown word gets its error too, not kUnknownFolderText.
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  if (which == "saves") return game_data_dir(*data_dir) / "saves";
  if (which == "settings") return game_data_dir(*data_dir);
  for (const auto& cache : list_caches(*data_dir)) {
    // The word is compared with the listed ids and never becomes part of a path.
    if (which == "cache-" + cache.id) return cache.path;
  }
  return fail(std::string(kUnknownFolderText));
}

Status open_folder(std::string_view which, const std::optional<std::string>& path) {
  auto folder = folder_for_word(which, path);
  if (!folder) return fail(folder.error());
  if (folder->empty()) return fail(std::string(kNoSuchFolderText));  // no game folder chosen
  std::error_code ec;
  fs::create_directories(*folder, ec);
  // Kept because the folder test below overwrites ec, and the reason creation failed tells more
  // than the general text.
  const std::error_code made = ec;
  // Only an existing folder goes to the opener, by its full path, so that what it is handed
  // can never be read as anything but a folder.
  if (!fs::is_directory(*folder, ec)) {
    return fail(made ? os_error_text(made) : std::string(kNoSuchFolderText));
  }
  const fs::path full = fs::absolute(*folder, ec);
  if (ec) return fail(os_error_text(ec));
  Opener* opener = services().opener;
  if (opener == nullptr) return fail(std::string(kNoSuchFolderText));
  return opener->open_path(full);
}

}  // namespace pm
