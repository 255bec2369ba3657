#include "platform/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pm {
namespace {
// The descriptor inside an OutputFile's handle.
int descriptor(OutputFile::Handle handle) { return static_cast<int>(handle); }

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

namespace {
Result<int> open_for_writing(const std::filesystem::path& path, int extra_flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, 0644);
    if (fd >= 0) return fd;
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

int open_for_reading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads until the end of the file, handing every piece to `take`; errno when a read fails.
int read_to_end(int fd, char* buffer, std::size_t size,
                const std::function<void(std::string_view)>& take) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    take(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace

Result<OutputFile> OutputFile::create_new(const std::filesystem::path& path) {
  // O_EXCL together with O_CREAT also refuses a dangling link at the path.
  auto fd = open_for_writing(path, O_EXCL | O_NOFOLLOW);
  if (!fd) return fail(fd.error());
  return OutputFile(Handle{*fd});
}

Result<OutputFile> OutputFile::create_fresh(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);  // a link goes as a link; nothing there is no error
  if (ec) return fail(os_error_text(ec.value()));
  return create_new(path);
}

Result<OutputFile> OutputFile::create_or_truncate(const std::filesystem::path& path) {
  auto fd = open_for_writing(path, O_TRUNC);
  if (!fd) return fail(fd.error());
  return OutputFile(Handle{*fd});
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(descriptor(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) ::close(descriptor(handle_));
}

Status OutputFile::write(std::string_view bytes) {
  if (handle_ == kNoHandle) return fail(os_error_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor(handle_), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status OutputFile::sync() {
  if (handle_ == kNoHandle) return fail(os_error_text(EBADF));
  if (::fsync(descriptor(handle_)) != 0) return fail(os_error_text(errno));
  return {};
}

Status OutputFile::close() {
  if (handle_ == kNoHandle) return {};
  const int fd = descriptor(std::exchange(handle_, kNoHandle));
  if (::close(fd) != 0 && errno != EINTR) return fail(os_error_text(errno));
  return {};
}

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(os_error_text(errno));
  return {};
}

namespace {

Result<std::optional<std::string>> read_file_from_disk(const std::filesystem::path& path) {
  const int fd = open_for_reading(path);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::string>();
    return fail(os_error_text(errno));
  }
  std::string bytes;
  char buffer[64 * 1024];
  const int error =
      read_to_end(fd, buffer, sizeof buffer, [&](std::string_view piece) { bytes.append(piece); });
  ::close(fd);
  if (error != 0) return fail(os_error_text(error));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  if (const auto* known = FileReadOnce::recalled(path)) return *known;
  auto read = read_file_from_disk(path);
  FileReadOnce::remember(path, read);
  return read;
}

Status read_file_pieces(const std::filesystem::path& path, std::size_t piece_bytes,
                        const std::function<void(std::string_view piece)>& take) {
  // A folder opens for reading here; its first read fails with EISDIR, the answer wanted.
  const int fd = open_for_reading(path);
  if (fd < 0) return fail(os_error_text(errno));
  std::string buffer(piece_bytes == 0 ? 1 : piece_bytes, '\0');
  const int error = read_to_end(fd, buffer.data(), buffer.size(), take);
  ::close(fd);
  if (error != 0) return fail(os_error_text(error));
  return {};
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto read = read_file_if_present(path);
  if (!read) return fail(read.error());
  if (!*read) return fail(os_error_text(ENOENT));
  return std::move(**read);
}

}  // namespace pm
