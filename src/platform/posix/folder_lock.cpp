#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace pm {
namespace {

Result<int> open_lock_file(const std::filesystem::path& file) {
  int fd = -1;
  do {
    // O_NONBLOCK: nothing planted at the name (a FIFO) is ever waited on.
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(os_error_text(errno));
  return fd;
}

// flock belongs to the open file: a second opening, even in this process, waits its turn.
int lock_file(int fd, int how) {
  int taken = 0;
  do {
    taken = ::flock(fd, how);
  } while (taken != 0 && errno == EINTR);
  return taken == 0 ? 0 : errno;
}

}  // namespace

Result<std::optional<FolderLock>> FolderLock::try_take(const std::filesystem::path& folder,
                                                       std::string_view file_name) {
  auto fd = open_lock_file(folder / file_name);
  if (!fd) return fail(fd.error());
  FolderLock lock(static_cast<Handle>(*fd));
  if (const int error = lock_file(*fd, LOCK_EX | LOCK_NB); error != 0) {
    if (error == EWOULDBLOCK) return std::optional<FolderLock>();
    return fail(os_error_text(error));
  }
  return std::optional<FolderLock>(std::move(lock));
}

Result<FolderLock> FolderLock::take_waiting(const std::filesystem::path& folder,
                                            std::string_view file_name) {
  auto fd = open_lock_file(folder / file_name);
  if (!fd) return fail(fd.error());
  FolderLock lock(static_cast<Handle>(*fd));
  // The system wakes this call when the holder lets go, however long that takes.
  if (const int error = lock_file(*fd, LOCK_EX); error != 0) return fail(os_error_text(error));
  return lock;
}

void FolderLock::release() {
  // Closing the file lets go of its lock.
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

}  // namespace pm
