#include "storage/restore.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "platform/system_info.hpp"
#include "state/paths.hpp"
#include "storage/backup.hpp"
#include "storage/busy.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_zip.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRestoredFolders[] = {"saves", "storage"};

fs::path previous_root_of(const fs::path& data_dir) {
  return data_dir / "launcher" / "restore-previous";
}

fs::path work_folder_of(const fs::path& game, std::string_view n) {
  return game / (".restore-" + std::string(n));
}

// Put in the previous-saves folder while the folders are swapped: a launcher that ends in
// the middle of the swap (killed, the power gone) finds it at its next start and finishes
// the swap, so that the game never stays without its saves.
Status mark_swap_begun(const fs::path& mark) {
  auto out = OutputFile::create_new(mark);
  if (!out) return fail(out.error());
  if (auto synced = out->sync(); !synced) return synced;
  return out->close();
}

// The reason a move of the swap failed: the system's words, except for the one case the
// player can act on and the system puts obscurely, two drives.
std::string move_failure_text(const std::string& failure) {
  return tells_cross_device(failure) ? std::string(kOtherDriveText) : failure;
}

void clear_swap_mark(const fs::path& mark) {
  std::error_code ec;
  fs::remove(mark, ec);
}

// A restore's unpacking is bounded by the room where it unpacks, not by the import's limits:
// a backup the launcher wrote, however large, restores where there is room for it.
SavesZipLimits restore_unpack_limits(const fs::path& game) {
  SavesZipLimits limits;
  limits.max_entries = UINT64_MAX;
  limits.max_total_bytes = UINT64_MAX;
  limits.max_entry_bytes = UINT64_MAX;
  const SystemInfo* system = services().system;
  if (system == nullptr) return limits;
  auto free = system->free_disk_bytes(game);
  if (!free) return limits;  // the disk itself is then the bound
  limits.max_total_bytes = *free;
  limits.before_unpacking = [room = *free](std::uint64_t declared) -> Status {
    if (declared > room) return fail(std::string(kRestoreNoRoomText));
    return {};
  };
  return limits;
}

}  // namespace

Result<std::optional<fs::path>> restore_backup_zip(const fs::path& data_dir, const fs::path& zip,
                                                   const fs::path& backup_dir,
                                                   const RestoreMoves& moves) {
  const auto move = moves.move ? moves.move : rename_path;
  const fs::path game = game_data_dir(data_dir);
  const fs::path previous_root = previous_root_of(data_dir);

  // A number whose two places are both free, so that nothing of an earlier restore (or
  // anything else put there) is unpacked into or mixed with this one.
  std::int64_t n = std::max<std::int64_t>(services().clock->unix_now(), 0);
  while (path_is_taken(previous_root / std::to_string(n)) ||
         path_is_taken(work_folder_of(game, std::to_string(n)))) {
    ++n;
  }
  const fs::path work = work_folder_of(game, std::to_string(n));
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
  if (auto unpacked = extract_saves_zip(zip, work, restore_unpack_limits(game)); !unpacked) {
    return give_up(unpacked.error());
  }
  if (!is_plain_folder(work / "saves")) return give_up(std::string(kNoSavesInBackupText));
  std::vector<fs::path> slots;
  find_saves_folder(work / "saves", 0, slots);
  if (slots.empty()) return give_up(std::string(kNoSlotInBackupText));

  auto before = write_saves_backup_zip(data_dir, backup_dir, kBeforeRestoreLabel);
  if (!before) return give_up(before.error());

  fs::create_directories(previous, ec);
  if (ec) return fail(os_error_text(ec));
  const fs::path mark = previous / kSwapMarkName;
  if (auto marked = mark_swap_begun(mark); !marked) {
    return fail(told_if_disk_full(mark, marked).error());
  }

  std::vector<std::string_view> put_in_place;
  std::vector<std::string_view> moved_aside;
  const auto undo = [&](std::string text) -> Result<std::optional<fs::path>> {
    for (const auto name : put_in_place) (void)move(game / name, work / name);
    for (const auto name : moved_aside) (void)move(previous / name, game / name);
    clear_swap_mark(mark);
    return fail(std::move(text));
  };
  for (const auto name : kRestoredFolders) {
    if (!path_is_taken(work / name)) continue;
    if (path_is_taken(game / name)) {
      if (auto aside = move(game / name, previous / name); !aside) {
        return undo("could not move the current " + std::string(name) +
                    " aside: " + move_failure_text(aside.error()));
      }
      moved_aside.push_back(name);
    }
    if (auto placed = move(work / name, game / name); !placed) {
      return undo("could not put the backup's " + std::string(name) +
                  " in place: " + move_failure_text(placed.error()));
    }
    put_in_place.push_back(name);
  }
  clear_swap_mark(mark);
  (void)remove_tree(work);
  return *before;
}

void finish_interrupted_backup_restores(const fs::path& data_dir, const RestoreMoves& moves) {
  const auto move = moves.move ? moves.move : rename_path;
  const fs::path game = game_data_dir(data_dir);
  const fs::path previous_root = previous_root_of(data_dir);
  auto numbers = list_folder(previous_root);
  if (!numbers) return;
  for (const auto& entry : *numbers) {
    const std::string n = lossy_utf8_of(entry.name);
    const fs::path previous = previous_root / entry.name;
    const fs::path mark = previous / kSwapMarkName;
    const bool numbered =
        !n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numbered || entry.kind != FolderEntry::Kind::Folder || !is_plain_file(mark)) continue;
    const fs::path work = work_folder_of(game, n);
    // The swap goes on where it stopped: per name, the current folder goes aside unless it
    // went already, then the backup's takes its place. What looks otherwise (a folder of
    // that name both in the game's place and aside) is left as it is.
    bool through = true;
    for (const auto name : kRestoredFolders) {
      if (!path_is_taken(work / name)) continue;
      const bool current = path_is_taken(game / name);
      if (current && path_is_taken(previous / name)) {
        through = false;
        continue;
      }
      if (current) {
        if (!move(game / name, previous / name)) {
          through = false;
          continue;
        }
      }
      if (!move(work / name, game / name)) {
        through = false;
        // The game keeps the folder it had.
        if (!path_is_taken(game / name) && path_is_taken(previous / name)) {
          (void)move(previous / name, game / name);
        }
      }
    }
    if (!through) continue;
    clear_swap_mark(mark);
    (void)remove_tree(work);
  }
}

Result<Json> storage_restore(const std::string& zip, const std::optional<std::string>& folder) {
  // One at a time, and never beside a backup or a change of the saved games: two restores
  // would swap the same folders at once.
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const auto held = SavesChangeLock::take(*data_dir);
  if (!held) return fail(held.error());
  if (auto busy = check_storage_busy()) return fail(*busy);
  auto backup_dir = choose_backup_folder(folder, *data_dir);
  if (!backup_dir) return fail(backup_dir.error());
  auto dirs = saves_dirs();
  if (!dirs) return fail(dirs.error());
  // The "before restore" backup must see the game's saves where they belong, not left aside
  // by a swap cut short.
  if (auto put_right = finish_interrupted_swaps(*dirs, *data_dir); !put_right) {
    return fail(put_right.error());
  }
  auto restored = restore_backup_zip(*data_dir, path_from_utf8(zip), *backup_dir);
  if (!restored) return fail(restored.error());
  if (!*restored) return Json(nullptr);
  return Json(lossy_utf8_of(**restored));
}

}  // namespace pm
