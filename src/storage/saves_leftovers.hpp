#pragma once
// What interrupted work on saved games leaves behind and no later run takes up again: copies
// being built ("<copy id>.part") or being deleted ("<copy id>.deleted") and the unpacking
// folders of ZIP imports ("import-<seconds>-<process id>.tmp") in the copies folder; the
// unpacking folders of backup restores (".restore-<n>") and the copy a restore of a copy was
// filling ("saves.next", while the game has its saves folder and none lies aside in
// "saves.before") in the game's data folder; and in the backup folder a backup's staging file
// ("BY MORVA Saves … .zip.part"), the temporary files the ZIP writer puts beside it (that name,
// "." and 6 to 8 ASCII letters or digits) and the empty file older launchers claimed a
// backup's name with ("BY MORVA Saves … .zip"). Only entries of exactly these names and kinds
// count: a link of such a name is none, and a place that is itself a link is not looked into.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pm {

struct SavesLeftover {
  std::string place;  // "copies", "game" or "backups"
  std::string name;   // the entry's name
  std::filesystem::path path;
  bool folder = false;
  std::uint64_t size = 0;  // a file's listed size; 0 for a folder
};

// The leftovers below the data folder and in the backup folder (none there when it is not
// given). A restore's unpacking folder that still holds a folder the game lacks, while its
// "restore-previous" folder holds the one moved aside, is the restore's own unfinished swap
// and is not a leftover.
std::vector<SavesLeftover> find_saves_leftovers(
    const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& backups);

// Removes them, a failure left for the clean-up list.
void remove_saves_leftovers(const std::vector<SavesLeftover>& leftovers);

}  // namespace pm
