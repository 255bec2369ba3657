#include "platform/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_calls.hpp"

namespace pm {

int FileCalls::open_lock_file(const std::filesystem::path& file, std::intptr_t& handle) {
  int fd = -1;
  do {
    // O_NONBLOCK: nothing planted at the name (a FIFO) is ever waited on.
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  handle = fd;
  return 0;
}

namespace {

Result<int> open_lock_file(const std::filesystem::path& file) {
  std::intptr_t handle = FolderLock::kNoHandle;
  if (const int error = file_calls().open_lock_file(file, handle); error != 0) {
    return fail(os_error_text(error));
  }
  return static_cast<int>(handle);
}

// flock belongs to the open file: a second opening, even in this process, waits its turn.
int lock_file(int fd, int how) {
  int taken = 0;
  do {
    taken = ::flock(fd, how);
  } while (taken != 0 && errno == EINTR);
  return taken == 0 ? 0 : errno;
}

// Whether the locked file is still the one at its name. A holder removes its lock file before
// it lets go (release_removing): an opening of the old file that gets the lock after that holds
// a file no one else will open again, while a new file of that name may have a holder already.
bool still_at_its_name(int fd, const std::filesystem::path& file) {
  struct stat held;
  struct stat named;
  return ::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

Result<std::optional<FolderLock>> FolderLock::try_take(const std::filesystem::path& folder,
                                                       std::string_view file_name) {
  const std::filesystem::path file = folder / file_name;
  auto fd = open_lock_file(file);
  if (!fd) return fail(fd.error());
  FolderLock lock(static_cast<Handle>(*fd));
  if (const int error = lock_file(*fd, LOCK_EX | LOCK_NB); error != 0) {
    if (error == EWOULDBLOCK) return std::optional<FolderLock>();
    return fail(os_error_text(error));
  }
  if (!still_at_its_name(*fd, file)) return std::optional<FolderLock>();
  return std::optional<FolderLock>(std::move(lock));
}

Result<FolderLock> FolderLock::take_waiting(const std::filesystem::path& folder,
                                            std::string_view file_name) {
  const std::filesystem::path file = folder / file_name;
  for (;;) {
    auto fd = open_lock_file(file);
    if (!fd) return fail(fd.error());
    FolderLock lock(static_cast<Handle>(*fd));
    // The system wakes this call when the holder lets go, however long that takes.
    if (const int error = lock_file(*fd, LOCK_EX); error != 0) return fail(os_error_text(error));
    // A holder that removed the file meanwhile: the file now at the name is the lock.
    if (still_at_its_name(*fd, file)) return lock;
  }
}

void FolderLock::release() {
  // Closing the file lets go of its lock.
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

void FolderLock::release_removing(const std::filesystem::path& folder,
                                  std::string_view file_name) {
  if (handle_ != kNoHandle) (void)::unlink((folder / file_name).c_str());
  release();
}

}  // namespace pm
