#pragma once
// The start-up chores: the two that belong to the self-update (removing the executable an
// update left behind, and writing the start marker a waiting update watches for), the care of
// the saved games after work on them was cut short, and the removal of what removals and
// replacements of engine versions cut short left.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_lock.hpp"
#include "storage/saves_state.hpp"
#include "util/result.hpp"

namespace pm {

// The running executable's path with its extension replaced by "old".
std::filesystem::path old_executable_path(const std::filesystem::path& executable);

// Starts the detached removal thread when the old executable is a plain file (not a folder,
// not a link). Answers whether a thread was started.
bool start_old_executable_removal(const std::filesystem::path& executable);

// Up to 20 tries, 500 ms apart; gives up silently.
void remove_old_exe(const std::filesystem::path& old_path);

// "2.0.0 <pid>", no line end: the waiting update reads the last word as the new process id.
std::string start_marker_text(std::uint32_t pid);

// Creates the folder and writes launcher-started.txt in it (created or truncated).
Status write_start_marker(const std::filesystem::path& launcher_folder, std::uint32_t pid);

// The lock of this user's data folder, which the launcher holds for its whole life: only one
// launcher on a data folder gets it, whoever else runs. Nothing when another holds it or it
// cannot be taken.
std::optional<FolderLock> hold_data_folder();

// The same, waiting for as long as another holds it: a launcher started by its own
// self-update finds the old launcher holding the lock until that one has seen the start
// marker and ended, and a second launcher on the data folder finds the first holding it for
// as long as that one runs.
std::optional<FolderLock> hold_data_folder_once_free();

// A launcher that did not get the lock at its start takes it, for the rest of its life, as
// soon as it is free (on a thread of its own), so that a launcher started later on this data
// folder leaves the saves' unfinished work alone while this one runs. It does no start-up work
// when it gets it: by then it may be doing such work itself.
void hold_data_folder_when_free();

// With the saves lock held: puts the game's saves folder back after a restore of a copy was
// cut short, finishes a restore of a backup cut short in its swap, then removes the leftovers
// of interrupted saves work (slots, copies half built or half deleted, restore unpacking
// folders, the ZIP writer's temporaries in the backup folder).
void tidy_saved_games(const SavesDirs& dirs, const std::filesystem::path& data_dir,
                      const std::optional<std::filesystem::path>& backups);

// The same for this user's folders, done only by the holder of the data folder's lock: a
// launcher without it shares the data folder with one that could be in the middle of that
// very work.
void tidy_saved_games_at_start(const std::optional<FolderLock>& data_folder_lock);

// The old version folders ("<tag>.replaced-old") directly in the roots, in listing order: what a
// removal or a replacement of a version left when it was cut short.
std::vector<std::filesystem::path> old_version_folders(
    const std::vector<std::filesystem::path>& roots);

// Removes each of them, links as links, except one whose tag an install or a removal holds now
// (that one's own). Failures are left for the next start.
void remove_old_version_folders(const std::vector<std::filesystem::path>& folders);

// The same for the version roots, on a thread of its own (an engine version takes a while to
// delete), done only by the holder of the data folder's lock: a launcher without it shares the
// version roots with one that could be removing a version. Answers whether a thread was started
// (only when there is something to remove).
bool start_old_version_folders_removal(const std::optional<FolderLock>& data_folder_lock);

}  // namespace pm
