#pragma once
// The one lock of the saved games. Every change of them (the player's actions, imports,
// backups, restores, the copy before a game start, the start-up tidy, the clean-up) holds it
// for its whole length: in this process through a mutex, across processes through a file of
// the data folder, since a second launcher may run on the same data folder and change the
// same saves at the same moment.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/folder_lock.hpp"
#include "util/result.hpp"

namespace pm {

// The data folder's file that carries the lock across processes.
inline constexpr std::string_view kSavesLockFileName = "saves.lock";

inline constexpr std::string_view kSavesBusyElsewhereText =
    "another launcher is changing the saved games: try again once it has finished";

// How long a change waits for another launcher's change to end before it gives up; longer
// than a backup or a restore of large saves takes.
inline constexpr std::chrono::seconds kSavesLockPatience{120};

// Held by this process's changes of the saved games, one at a time.
std::mutex& saves_change_lock();

class SavesChangeLock {
 public:
  // Takes this process's lock, then the data folder's (created where missing), trying the
  // latter again every tenth of a second while another launcher holds it. Errors: "another
  // launcher is changing the saved games: try again once it has finished" past the patience,
  // the system's text when the lock file cannot be made.
  static Result<SavesChangeLock> take(const std::filesystem::path& data_dir);

 private:
  SavesChangeLock(std::unique_lock<std::mutex> in_process, FolderLock across)
      : in_process_(std::move(in_process)), across_(std::move(across)) {}
  std::unique_lock<std::mutex> in_process_;
  FolderLock across_;
};

// The lock for this user's data folder.
Result<SavesChangeLock> hold_saves_change();

}  // namespace pm
