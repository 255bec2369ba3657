#include "platform/held_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pm {

Result<HeldFile> HeldFile::open(const std::filesystem::path& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return HeldFile(fd);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

HeldFile::~HeldFile() { close(); }

void HeldFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<std::string> HeldFile::read_all() {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  std::string bytes;
  char buffer[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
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
