#pragma once
// A lock that one holder at a time keeps on a folder, through a file of that folder: the
// launcher that holds its data folder's lock is the one that may take up the work a launcher
// on that data folder left unfinished. The system lets go of the lock when its holder ends,
// however it ends, so a killed launcher never keeps it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace pm {

// The file in the folder that carries its lock.
inline constexpr std::string_view kFolderLockFileName = "launcher.lock";

class FolderLock {
 public:
  // Takes the lock without waiting, creating the lock file where it is missing (the folder
  // must exist); nothing when another holder has it, in another process or in this one, and
  // nothing when the file was removed by its holder (release_removing) while it was being
  // taken: what was taken is then no longer the lock of that name. A link at the lock file's
  // name is never followed. Errors: "<message> (os error N)", a file that cannot be opened
  // (another account's; on Windows one pending deletion) among them. A folder can carry more
  // than one lock, each through a file of its own.
  static Result<std::optional<FolderLock>> try_take(
      const std::filesystem::path& folder, std::string_view file_name = kFolderLockFileName);

  // The same, waiting for as long as another holder keeps it.
  static Result<FolderLock> take_waiting(const std::filesystem::path& folder,
                                         std::string_view file_name = kFolderLockFileName);

  FolderLock(FolderLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  FolderLock& operator=(FolderLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() { release(); }

  // Lets go of the lock; the file stays for the next holder.
  void release();

  // Lets go of the lock and removes its file, `file_name` in `folder` as it was taken. Where the
  // system lets a held file be removed (POSIX) it goes while the lock is still held, so that
  // whoever opened it meanwhile finds, once it has the lock, that the file is gone, and tries
  // the new one; elsewhere (Windows, where nobody else can open a held file) after the lock.
  // A failure to remove it is left: the file stays for the next holder.
  void release_removing(const std::filesystem::path& folder, std::string_view file_name);

  // The system's handle of the lock file, as the platform layer keeps it (a descriptor on
  // POSIX, a HANDLE on Windows); only the platform layer looks inside.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

 private:
  explicit FolderLock(Handle handle) : handle_(handle) {}
  Handle handle_ = kNoHandle;
};

}  // namespace pm
