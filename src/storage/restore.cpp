#include "storage/restore.hpp"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "state/paths.hpp"
#include "storage/backup.hpp"
#include "storage/busy.hpp"
#include "storage/saves_zip.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRestoredFolders[] = {"saves", "storage"};

}  // namespace

Result<std::optional<fs::path>> restore_backup_zip(const fs::path& data_dir, const fs::path& zip,
                                                   const fs::path& backup_dir,
                                                   const RestoreMoves& moves) {
  const auto move = moves.move ? moves.move : rename_path;
  const fs::path game = game_data_dir(data_dir);
  const fs::path previous_root = data_dir / "launcher" / "restore-previous";

  // A number whose two places are both free, so that nothing of an earlier restore (or
  // anything else put there) is unpacked into or mixed with this one.
  std::int64_t n = std::max<std::int64_t>(services().clock->unix_now(), 0);
  while (path_is_taken(previous_root / std::to_string(n)) ||
         path_is_taken(game / (".restore-" + std::to_string(n)))) {
    ++n;
  }
  const fs::path work = game / (".restore-" + std::to_string(n));
  const fs::path previous = previous_root / std::to_string(n);

  std::error_code ec;
  fs::create_directories(game, ec);
  if (ec) return fail(os_error_text(ec));
  // Made here and new: a folder that appeared at that name meanwhile is not taken over.
  if (!fs::create_directory(work, ec)) {
    return fail(ec ? os_error_text(ec) : os_error_text(std::errc::file_exists));
  }

  const auto give_up = [&](std::string text) -> Result<std::optional<fs::path>> {
    (void)remove_tree(work);
    return fail(std::move(text));
  };
  if (auto unpacked = extract_saves_zip(zip, work); !unpacked) return give_up(unpacked.error());
  if (!is_plain_folder(work / "saves")) return give_up(std::string(kNoSavesInBackupText));
  std::vector<fs::path> slots;
  find_saves_folder(work / "saves", 0, slots);
  if (slots.empty()) return give_up(std::string(kNoSlotInBackupText));

  auto before = write_saves_backup_zip(data_dir, backup_dir, kBeforeRestoreLabel);
  if (!before) return give_up(before.error());

  fs::create_directories(previous, ec);
  if (ec) return fail(os_error_text(ec));

  std::vector<std::string_view> put_in_place;
  std::vector<std::string_view> moved_aside;
  const auto undo = [&](std::string text) -> Result<std::optional<fs::path>> {
    for (const auto name : put_in_place) (void)move(game / name, work / name);
    for (const auto name : moved_aside) (void)move(previous / name, game / name);
    return fail(std::move(text));
  };
  for (const auto name : kRestoredFolders) {
    if (!path_is_taken(work / name)) continue;
    if (path_is_taken(game / name)) {
      if (auto aside = move(game / name, previous / name); !aside) {
        return undo("could not move the current " + std::string(name) + " aside: " + aside.error());
      }
      moved_aside.push_back(name);
    }
    if (auto placed = move(work / name, game / name); !placed) {
      return undo("could not put the backup's " + std::string(name) +
                  " in place: " + placed.error());
    }
    put_in_place.push_back(name);
  }
  (void)remove_tree(work);
  return *before;
}

Result<Json> storage_restore(const std::string& zip, const std::optional<std::string>& folder) {
  if (auto busy = check_storage_busy()) return fail(*busy);
  auto backup_dir = choose_backup_folder(folder);
  if (!backup_dir) return fail(backup_dir.error());
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  auto restored = restore_backup_zip(*data_dir, path_from_utf8(zip), *backup_dir);
  if (!restored) return fail(restored.error());
  if (!*restored) return Json(nullptr);
  return Json(lossy_utf8_of(**restored));
}

}  // namespace pm
