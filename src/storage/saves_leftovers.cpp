#include "storage/saves_leftovers.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <string_view>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/folder_lock.hpp"
#include "storage/backup.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_state.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRestoreWorkPrefix = ".restore-";
constexpr std::string_view kBackupNamePrefix = "BY MORVA Saves";
constexpr std::string_view kZipTemporaryMark = ".zip.part.";
constexpr std::string_view kOldBackupStagingSuffix = ".zip.part";
constexpr std::string_view kImportWorkPrefix = "import-";
constexpr std::string_view kImportWorkSuffix = ".tmp";
constexpr std::string_view kSavesFolder = "saves";
constexpr std::string_view kNextSavesFolder = "saves.next";
constexpr std::string_view kBeforeSavesFolder = "saves.before";
constexpr std::string_view kRestoredFolders[] = {"saves", "storage"};
constexpr std::size_t kStartCopyStampDigits = 11;
constexpr std::size_t kMostTagNameChars = 40;
constexpr std::string_view kStartCopyStagingSuffix = ".part";

bool is_letter_or_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "import-<seconds>-<process id>.tmp": where a ZIP import unpacks before the copy is made.
bool is_import_work_name(std::string_view name) {
  if (!name.starts_with(kImportWorkPrefix) || !name.ends_with(kImportWorkSuffix)) return false;
  const std::string_view middle = name.substr(
      kImportWorkPrefix.size(),
      name.size() - std::min(name.size(), kImportWorkPrefix.size() + kImportWorkSuffix.size()));
  const auto dash = middle.find('-');
  return dash != std::string_view::npos && all_digits(middle.substr(0, dash)) &&
         all_digits(middle.substr(dash + 1));
}

bool is_copy_work_name(std::string_view name) {
  for (const std::string_view suffix : {kCopyStagingSuffix, kCopyDeletionSuffix}) {
    if (name.ends_with(suffix) && is_copy_id(name.substr(0, name.size() - suffix.size()))) {
      return true;
    }
  }
  return false;
}

// "<11-digit seconds>-<tag name>.part": a copy a game start was making, the tag name 1 to 40
// ASCII letters, digits, "-", "." and "_" (every other character of a tag becomes "_").
bool is_start_copy_staging_name(std::string_view name) {
  if (!name.ends_with(kStartCopyStagingSuffix)) return false;
  const std::string_view copy = name.substr(0, name.size() - kStartCopyStagingSuffix.size());
  if (copy.size() < kStartCopyStampDigits + 2 || copy[kStartCopyStampDigits] != '-') return false;
  const std::string_view tag = copy.substr(kStartCopyStampDigits + 1);
  return all_digits(copy.substr(0, kStartCopyStampDigits)) && tag.size() <= kMostTagNameChars &&
         std::all_of(tag.begin(), tag.end(), [](char c) {
           return is_letter_or_digit(c) || c == '-' || c == '.' || c == '_';
         });
}

// "BY MORVA Saves … .zip.part.XXXXXX": the ZIP writer names its temporary after the file it
// writes, with six letters or digits (eight hexadecimal digits on Windows) after a dot; here
// after the staging file that older launchers wrote every backup to.
bool is_zip_temporary_name(std::string_view name) {
  if (!name.starts_with(kBackupNamePrefix)) return false;
  const auto mark = name.rfind(kZipTemporaryMark);
  if (mark == std::string_view::npos) return false;
  const std::string_view tail = name.substr(mark + kZipTemporaryMark.size());
  if (tail.size() < 6 || tail.size() > 8) return false;
  for (const char c : tail) {
    if (!is_letter_or_digit(c)) return false;
  }
  return true;
}

// "BY MORVA Saves … .zip.part": a backup of an older launcher cut short before its archive took
// its final name; the backup was never answered, so whatever the file holds is no backup the
// player knows of. No backup writes under that name any more.
bool is_backup_staging_name(std::string_view name) {
  return name.starts_with(kBackupNamePrefix) && name.ends_with(kOldBackupStagingSuffix);
}

// "BY MORVA Saves … .zip" and empty: the name launchers before this one claimed a backup
// with, by creating it empty before the complete archive took its place. A backup never is
// empty (it holds at least its manifest).
bool is_claimed_backup_name(std::string_view name, const FolderEntry& entry) {
  return entry.size == 0 && name.starts_with(kBackupNamePrefix) && name.ends_with(".zip");
}

// A restore stopped between its renames: a folder of the backup still waits to be put where
// the game lacks one, and the one it replaces lies aside. That swap is the restore's to finish.
bool restore_swap_unfinished(const fs::path& data_dir, const fs::path& work, std::string_view n) {
  const fs::path game = game_data_dir(data_dir);
  const fs::path previous = data_dir / "launcher" / "restore-previous" / path_from_utf8(n);
  for (const auto name : kRestoredFolders) {
    if (path_is_taken(work / name) && !path_is_taken(game / name) &&
        path_is_taken(previous / name)) {
      return true;
    }
  }
  return false;
}

template <typename Take>
void scan_place(const fs::path& folder, std::string_view place, Take take,
                std::vector<SavesLeftover>& out) {
  if (!is_plain_folder(folder)) return;
  auto entries = list_folder(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string name = utf8_of(entry.name);
    if (take(name, entry)) {
      out.push_back({std::string(place), name, folder / entry.name,
                     entry.kind == FolderEntry::Kind::Folder,
                     entry.kind == FolderEntry::Kind::File ? entry.size : 0});
    }
  }
}

bool is_backup_leftover(const std::string& name, const FolderEntry& entry) {
  return entry.kind == FolderEntry::Kind::File &&
         (is_zip_temporary_name(name) || is_backup_staging_name(name) ||
          is_claimed_backup_name(name, entry));
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// "BY MORVA Saves … .zip.<writer>": the names of one backup's writer (storage/backup.hpp), all
// of ASCII characters as the backups' labels are, which the lock files' names must be.
bool is_writer_names(std::string_view names) {
  if (!names.starts_with(kBackupNamePrefix) || names.size() <= kBackupWriterDigits) return false;
  if (!all_ascii(names)) return false;
  const std::size_t mark = names.size() - kBackupWriterDigits - 1;
  const std::string_view writer = names.substr(mark + 1);
  return names[mark] == '.' && names.substr(0, mark).ends_with(".zip") &&
         std::all_of(writer.begin(), writer.end(), is_lower_hex);
}

// "BY MORVA Saves … .zip" of ASCII characters: a backup's final name, whose placement lock
// file is that name and ".lock" (platform/files.hpp).
bool is_placed_backup_name(std::string_view name) {
  return name.starts_with(kBackupNamePrefix) && name.ends_with(".zip") && all_ascii(name);
}

// A file of a backup's writer: its lock file (the names and ".lock"), its staging file (the
// names and ".part") or the ZIP writer's temporary beside that (the staging name, "." and 6 to
// 8 letters or digits); or the placement lock file of a backup's name, which stands alone
// (its names are the final name).
struct WriterFile {
  std::string names;
  bool lock = false;
};

std::optional<WriterFile> writer_file_of(std::string_view name) {
  const auto with_names = [](std::string_view names, bool lock) -> std::optional<WriterFile> {
    if (!is_writer_names(names)) return std::nullopt;
    return WriterFile{std::string(names), lock};
  };
  if (name.ends_with(kPlacementLockSuffix)) {
    const std::string_view placed = name.substr(0, name.size() - kPlacementLockSuffix.size());
    if (is_placed_backup_name(placed)) return WriterFile{std::string(placed), true};
  }
  if (name.ends_with(kBackupLockSuffix)) {
    return with_names(name.substr(0, name.size() - kBackupLockSuffix.size()), true);
  }
  std::string_view staging = name;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) {
    const std::string_view tail = name.substr(dot + 1);
    if (tail.size() >= 6 && tail.size() <= 8 &&
        std::all_of(tail.begin(), tail.end(), is_letter_or_digit)) {
      staging = name.substr(0, dot);
    }
  }
  if (!staging.ends_with(kBackupStagingSuffix)) return std::nullopt;
  return with_names(staging.substr(0, staging.size() - kBackupStagingSuffix.size()), false);
}

// Whether the writer of a lock file has ended: the file is gone (its writer removes it last),
// or its lock is free (the system let go of it when its holder ended, however it ended). A
// lock file that cannot be opened (another account's; on Windows one pending deletion) proves
// nothing: its writer may hold it still.
bool writer_ended(const fs::path& backups, const std::string& lock_name) {
  if (!path_is_taken(backups / path_from_utf8(lock_name))) return true;
  const auto lock = FolderLock::try_take(backups, lock_name);
  return lock && *lock;
}

// Removes a lock file while holding its lock, and only then: a writer that opened it meanwhile
// finds it gone once it gets the lock, and never writes under a lock file that is no more.
void remove_lock_file(const SavesLeftover& leftover) {
  const fs::path folder = leftover.path.parent_path();
  auto lock = FolderLock::try_take(folder, leftover.name);
  if (lock && *lock) (*lock)->release_removing(folder, leftover.name);
}

}  // namespace

std::vector<SavesLeftover> find_backup_leftovers(const fs::path& backups) {
  std::vector<SavesLeftover> found;
  std::map<std::string, std::vector<SavesLeftover>> writers;
  std::vector<SavesLeftover> listed;
  scan_place(
      backups, "backups",
      [](const std::string& name, const FolderEntry& entry) {
        return is_backup_leftover(name, entry) ||
               (entry.kind == FolderEntry::Kind::File && writer_file_of(name));
      },
      listed);
  for (auto& leftover : listed) {
    if (auto file = writer_file_of(leftover.name)) {
      leftover.lock = file->lock;
      writers[file->names].push_back(std::move(leftover));
    } else {
      found.push_back(std::move(leftover));
    }
  }
  for (auto& [names, files] : writers) {
    // A lock file alone, of a writer killed before it made its staging file, goes as the
    // others do once its lock is free: a writer that has just taken its lock holds it, and one
    // that opened the file but has no lock yet loses it to the removal and takes another.
    const std::string lock_name = names + std::string(kBackupLockSuffix);
    if (!writer_ended(backups, lock_name)) continue;
    const bool lock_listed = std::ranges::any_of(
        files, [&](const SavesLeftover& file) { return file.name == lock_name; });
    for (auto& file : files) found.push_back(std::move(file));
    // Made by the look at its lock, where the writer removed it meanwhile.
    const fs::path lock_file = backups / path_from_utf8(lock_name);
    if (!lock_listed && path_is_taken(lock_file)) {
      found.push_back({"backups", lock_name, lock_file, false, 0, true});
    }
  }
  return found;
}

std::vector<SavesLeftover> find_start_copy_leftovers(const fs::path& save_backups) {
  std::vector<SavesLeftover> found;
  scan_place(
      save_backups, "save-backups",
      [](const std::string& name, const FolderEntry& entry) {
        return entry.kind == FolderEntry::Kind::Folder && is_start_copy_staging_name(name);
      },
      found);
  return found;
}

std::vector<SavesLeftover> find_saves_leftovers(const fs::path& data_dir,
                                                const std::optional<fs::path>& backups) {
  std::vector<SavesLeftover> found;
  scan_place(
      data_dir / "launcher" / "saves", "copies",
      [](const std::string& name, const FolderEntry& entry) {
        return entry.kind == FolderEntry::Kind::Folder &&
               (is_copy_work_name(name) || is_import_work_name(name));
      },
      found);
  const fs::path game = game_data_dir(data_dir);
  // A copy being put in the game's place is filled into saves.next while the game keeps its
  // saves; once the game's folder has gone aside to saves.before, the two are a swap that
  // only its completion may touch.
  const bool next_is_left = path_is_taken(game / kSavesFolder) &&
                            !path_is_taken(game / kBeforeSavesFolder);
  // What slots and an old saves folder leave by: their names are gone from the saves already.
  const std::string on_their_way_out[] = {
      utf8_of(slot_deletion_folder(game / kSavesFolder).filename()),
      utf8_of(before_deletion_folder(game / kSavesFolder).filename())};
  scan_place(
      game, "game",
      [&](const std::string& name, const FolderEntry& entry) {
        if (entry.kind != FolderEntry::Kind::Folder) return false;
        if (name == kNextSavesFolder) return next_is_left;
        if (std::ranges::find(on_their_way_out, name) != std::end(on_their_way_out)) return true;
        if (!name.starts_with(kRestoreWorkPrefix)) return false;
        const std::string_view n = std::string_view(name).substr(kRestoreWorkPrefix.size());
        return all_digits(n) && !restore_swap_unfinished(data_dir, game / entry.name, n);
      },
      found);
  for (auto& leftover : find_start_copy_leftovers(data_dir / "launcher" / "save-backups")) {
    found.push_back(std::move(leftover));
  }
  if (backups) {
    for (auto& leftover : find_backup_leftovers(*backups)) found.push_back(std::move(leftover));
  }
  return found;
}

void remove_saves_leftovers(const std::vector<SavesLeftover>& leftovers) {
  for (const auto& leftover : leftovers) {
    if (leftover.lock) {
      remove_lock_file(leftover);
    } else {
      (void)remove_tree(leftover.path);
    }
  }
}

}  // namespace pm
