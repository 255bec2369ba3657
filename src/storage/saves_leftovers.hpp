#pragma once
// What interrupted work on saved games leaves behind and no later run takes up again: copies
// being built ("<copy id>.part") or being deleted ("<copy id>.deleted") and the unpacking
// folders of ZIP imports ("import-<seconds>-<process id>.tmp") in the copies folder; the
// unpacking folders of backup restores (".restore-<n>"), the copy a restore of a copy was
// filling ("saves.next", while the game has its saves folder and none lies aside in
// "saves.before") and the folders that slots and an old saves folder leave by on their way out
// ("saves.deleted", "saves.before.deleted") in the game's data folder; the copies that a game
// start was making ("<11-digit seconds>-<tag name>.part") in save-backups of the launcher
// folder; and in the backup folder the files of a backup whose writer has ended (its staging
// file, the ZIP writer's temporary beside it and its lock file, named as storage/backup.hpp
// tells, the lock file alone too), the placement lock file of a backup's name that no writer
// holds ("BY MORVA Saves … .zip.lock", platform/files.hpp), and what older launchers left
// there: the staging file "BY MORVA Saves … .zip.part", the ZIP
// writer's temporary beside it (that name, "." and 6 to 8 ASCII letters or digits) and the
// empty file they claimed a backup's name with ("BY MORVA Saves … .zip"). A backup still
// under way, of this launcher or of another one on another data folder, leaves nothing here.
// Only entries of exactly these names and kinds count: a link of such a name is none, and a
// place that is itself a link is not looked into.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pm {

struct SavesLeftover {
  std::string place;  // "copies", "game", "save-backups" or "backups"
  std::string name;   // the entry's name
  std::filesystem::path path;
  bool folder = false;
  std::uint64_t size = 0;  // a file's listed size; 0 for a folder
  // A lock file, removed only while its lock is held: a writer that opened it meanwhile then
  // finds it gone once it has the lock, and takes another.
  bool lock = false;
};

// The leftovers below the data folder and in the backup folder (none there when it is not
// given). A restore's unpacking folder that still holds a folder the game lacks, while its
// "restore-previous" folder holds the one moved aside, is the restore's own unfinished swap
// and is not a leftover.
std::vector<SavesLeftover> find_saves_leftovers(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& backups);

// The leftovers of backups in a folder that backups are written to.
std::vector<SavesLeftover> find_backup_leftovers(const std::filesystem::path& backups);

// The copies that starts of the game were making in save-backups of the launcher folder.
std::vector<SavesLeftover> find_start_copy_leftovers(const std::filesystem::path& save_backups);

// Removes them, a failure left for the clean-up list; a lock file only while its lock is free.
void remove_saves_leftovers(const std::vector<SavesLeftover>& leftovers);

}  // namespace pm
