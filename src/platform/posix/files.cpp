#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pm {
namespace {
Status close_after(int fd, Status status) {
  if (::close(fd) != 0 && status) return fail(os_error_text(errno));
  return status;
}
}  // namespace

Status write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return close_after(fd, fail(os_error_text(errno)));
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return close_after(fd, fail(os_error_text(errno)));
  return close_after(fd, {});
}

Status sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  Status status;
  if (::fsync(fd) != 0 && errno != EINVAL) status = fail(os_error_text(errno));
  return close_after(fd, status);
}

}  // namespace pm
