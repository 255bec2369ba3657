/*
 * Opens a regular file for reading and keeps its descriptor as the sole owner until close,
 * destruction or a move. Because reads go through that descriptor, they stay with the file that
 * was opened even if another takes its path.
 */
#include "platform/held_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.hpp"

namespace pm {

Result<HeldFile> HeldFile::open(const std::filesystem::path& path) {
  for (;;) {
    // O_NONBLOCK: a FIFO at the path is refused at once rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
      // Ownership starts before the checks, so each early return below closes the descriptor
      // through the destructor.
      HeldFile held(static_cast<Handle>(fd));
      struct stat info;
      if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
      if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
      if (!S_ISREG(info.st_mode)) return fail(std::string(kNotPlainFileText));
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      return held;
    }
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    close();
    // The source is left with kNoHandle, so its destructor does not close the descriptor now held
    // here.
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

HeldFile::~HeldFile() { close(); }

void HeldFile::close() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

Result<std::string> HeldFile::read_all() {
  if (handle_ == kNoHandle) return fail(os_error_text(EBADF));
  const int fd = static_cast<int>(handle_);
  std::string bytes;
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    // The offset is passed explicitly, so each read_all starts at byte 0 and an interrupted read
    // repeats at the same place.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace pm
