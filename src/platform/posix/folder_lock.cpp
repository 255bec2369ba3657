#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pm {

Result<std::optional<FolderLock>> FolderLock::try_take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kFolderLockFileName;
  int fd = -1;
  do {
    // O_NONBLOCK: nothing planted at the name (a FIFO) is ever waited on.
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  FolderLock lock(static_cast<Handle>(fd));
  // flock belongs to this open file: a second opening, even in this process, waits its turn.
  int taken = 0;
  do {
    taken = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FolderLock>();
    return fail(os_error_text(errno));
  }
  return std::optional<FolderLock>(std::move(lock));
}

void FolderLock::release() {
  // Closing the file lets go of its lock.
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

}  // namespace pm
