#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/file_calls.hpp"
#include "platform/folder_lock.hpp"
#include "platform/posix/posix_platform.hpp"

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

// What open_for_reading answers for an entry that opened but is not a plain file.
constexpr int kNotPlain = -2;

// Opens a plain file for reading and fills `info` from the open file, so that what is checked
// is what is read. O_NONBLOCK: the open of a FIFO returns at once instead of waiting for a
// writer (and is then refused); O_NOCTTY: a terminal never becomes the launcher's. -1 with errno
// when the open fails (a folder: EISDIR), kNotPlain for a FIFO, a device or a socket.
int open_for_reading(const std::filesystem::path& path, struct stat& info) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (S_ISREG(info.st_mode)) {
    // A plain file's reads never wait; the flag goes so that nothing else learns of it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  ::close(fd);
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  return kNotPlain;
}

// The failure of an open_for_reading that answered `fd`.
std::string open_failure_text(int fd) {
  return fd == kNotPlain ? std::string(kNotPlainFileText) : os_error_text(errno);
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

int FileCalls::rename_no_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                          : errno;
}

int FileCalls::link(const std::filesystem::path& existing, const std::filesystem::path& to) {
  return ::link(existing.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<bool> rename_file_if_free(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  const int error = file_calls().rename_no_replace(from, to);
  if (error == 0) return true;
  if (error == EEXIST) return false;
  // A file system without the flag.
  if (error != EINVAL && error != ENOSYS) return fail(os_error_text(error));
  return posix::rename_file_by_link(from, to);
}

Result<bool> posix::rename_file_by_link(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  const int error = file_calls().link(from, to);
  if (error == EEXIST) return false;
  // A file system without hard links (exFAT or FAT through FUSE: link(2) says EPERM).
  if (error == EPERM || error == ENOSYS || error == EOPNOTSUPP) {
    return posix::rename_file_under_lock(from, to);
  }
  if (error != 0) return fail(os_error_text(error));
  if (::unlink(from.c_str()) != 0) return fail(os_error_text(errno));
  return true;
}

Result<bool> posix::rename_file_under_lock(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
  const std::filesystem::path folder = to.parent_path();
  const std::string lock_name = to.filename().native() + std::string(kPlacementLockSuffix);
  auto lock = FolderLock::try_take(folder, lock_name);
  if (!lock) return fail(lock.error());
  // Another writer is placing a file under that name: it is taken.
  if (!*lock) return false;
  Result<bool> placed = true;
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) {
    placed = false;
  } else if (errno != ENOENT) {
    placed = fail(os_error_text(errno));
  } else if (::rename(from.c_str(), to.c_str()) != 0) {
    placed = fail(os_error_text(errno));
  }
  (*lock)->release_removing(folder, lock_name);
  return placed;
}

namespace {

Result<std::optional<std::string>> read_file_from_disk(const std::filesystem::path& path) {
  struct stat info;
  const int fd = open_for_reading(path, info);
  if (fd < 0) {
    if (fd != kNotPlain && (errno == ENOENT || errno == ENOTDIR)) {
      return std::optional<std::string>();
    }
    return fail(open_failure_text(fd));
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
  struct stat info;
  const int fd = open_for_reading(path, info);
  if (fd < 0) return fail(open_failure_text(fd));
  std::string buffer(piece_bytes == 0 ? 1 : piece_bytes, '\0');
  const int error = read_to_end(fd, buffer.data(), buffer.size(), take);
  ::close(fd);
  if (error != 0) return fail(os_error_text(error));
  return {};
}

namespace {

// Reads into `into` from `offset` on until it is full or the file ends; errno when a read fails.
int read_at(int fd, std::uint64_t offset, std::span<char> into, std::size_t& got) {
  got = 0;
  while (got < into.size()) {
    const ssize_t n =
        ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;  // the end of the file, which may have become shorter meanwhile
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

Result<FileTail> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes) {
  struct stat info;
  const int fd = open_for_reading(path, info);
  if (fd < 0) return fail(open_failure_text(fd));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  FileTail tail;
  tail.cut = size > max_bytes;
  tail.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, max_bytes)));
  std::size_t got = 0;
  const int error = read_at(fd, tail.cut ? size - max_bytes : 0, tail.bytes, got);
  ::close(fd);
  if (error != 0) return fail(os_error_text(error));
  tail.bytes.resize(got);
  return tail;
}

Result<std::size_t> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                    std::span<char> into) {
  struct stat info;
  const int fd = open_for_reading(path, info);
  if (fd < 0) return fail(open_failure_text(fd));
  std::size_t got = 0;
  const int error = read_at(fd, offset, into, got);
  ::close(fd);
  if (error != 0) return fail(os_error_text(error));
  return got;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto read = read_file_if_present(path);
  if (!read) return fail(read.error());
  if (!*read) return fail(os_error_text(ENOENT));
  return std::move(**read);
}

}  // namespace pm
