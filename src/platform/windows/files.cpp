#include "platform/files.hpp"

#include <algorithm>
#include <utility>

#include "platform/file_calls.hpp"
#include "platform/windows/win_text.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

using windows::last_error_text;
using windows::OwnedHandle;
using windows::win_error_text;

HANDLE handle_of(OutputFile::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr)) return fail(last_error_text());
    bytes.remove_prefix(written);
  }
  return {};
}

Result<OutputFile::Handle> open_for_writing(const std::filesystem::path& path, DWORD creation) {
  // FILE_FLAG_OPEN_REPARSE_POINT: a link at the path is the file opened (and so refused by
  // CREATE_NEW), never its target.
  HANDLE file = ::CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, creation,
      FILE_ATTRIBUTE_NORMAL | (creation == CREATE_NEW ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(last_error_text());
  return reinterpret_cast<OutputFile::Handle>(file);
}

// The last error open_for_reading leaves for something that opened but is not a file on a disk.
constexpr DWORD kNotPlainError = ERROR_BAD_FILE_TYPE;

// Opens for reading, sharing the file every way so that the program writing it may go on,
// rename or delete it. A folder is refused by the system (no backup semantics asked for); a
// device or a pipe is closed again and refused with kNotPlainError.
HANDLE open_for_reading(const std::filesystem::path& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file != INVALID_HANDLE_VALUE && ::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(kNotPlainError);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

std::string open_failure_text(DWORD error) {
  return error == kNotPlainError ? std::string(kNotPlainFileText) : win_error_text(error);
}

DWORD read_to_end(HANDLE file, char* buffer, std::size_t size,
                  const std::function<void(std::string_view)>& take) {
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &got,
                    nullptr)) {
      return ::GetLastError();
    }
    if (got == 0) return ERROR_SUCCESS;
    take(std::string_view(buffer, got));
  }
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY || error == ERROR_BAD_NETPATH;
}

}  // namespace

Status write_file_durably(const std::filesystem::path& path, std::string_view bytes) {
  OwnedHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fail(last_error_text());
  if (auto written = write_all(file.get(), bytes); !written) return written;
  if (!::FlushFileBuffers(file.get())) return fail(last_error_text());
  if (!::CloseHandle(file.release())) return fail(last_error_text());
  return {};
}

// Windows keeps a folder's entries durable with the rename itself (MoveFileExW with
// write-through); there is no folder handle to flush.
Status sync_folder(const std::filesystem::path&) { return {}; }

Result<OutputFile> OutputFile::create_new(const std::filesystem::path& path) {
  auto handle = open_for_writing(path, CREATE_NEW);
  if (!handle) return fail(handle.error());
  return OutputFile(*handle);
}

Result<OutputFile> OutputFile::create_fresh(const std::filesystem::path& path) {
  std::error_code ec;
  const auto type = entry_type(path, ec);
  if (type == std::filesystem::file_type::directory ||
      type == std::filesystem::file_type::symlink) {
    // A link or junction to a folder is removed as the link; a link to a file likewise.
    if (!::RemoveDirectoryW(path.c_str()) && !::DeleteFileW(path.c_str())) {
      return fail(last_error_text());
    }
  } else if (type != std::filesystem::file_type::not_found &&
             type != std::filesystem::file_type::none) {
    if (!::DeleteFileW(path.c_str())) {
      const DWORD error = ::GetLastError();
      if (!is_missing(error)) return fail(win_error_text(error));
    }
  }
  return create_new(path);
}

Result<OutputFile> OutputFile::create_or_truncate(const std::filesystem::path& path) {
  auto handle = open_for_writing(path, CREATE_ALWAYS);
  if (!handle) return fail(handle.error());
  return OutputFile(*handle);
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
}

Status OutputFile::write(std::string_view bytes) {
  if (handle_ == kNoHandle) return fail(win_error_text(ERROR_INVALID_HANDLE));
  return write_all(handle_of(handle_), bytes);
}

Status OutputFile::sync() {
  if (handle_ == kNoHandle) return fail(win_error_text(ERROR_INVALID_HANDLE));
  if (!::FlushFileBuffers(handle_of(handle_))) return fail(last_error_text());
  return {};
}

Status OutputFile::close() {
  if (handle_ == kNoHandle) return {};
  if (!::CloseHandle(handle_of(std::exchange(handle_, kNoHandle)))) {
    return fail(last_error_text());
  }
  return {};
}

Status rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(last_error_text());
  }
  return {};
}

int FileCalls::rename_no_replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails where anything stands at the new name.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return static_cast<int>(::GetLastError());
}

int FileCalls::link(const std::filesystem::path& existing, const std::filesystem::path& to) {
  if (::CreateHardLinkW(to.c_str(), existing.c_str(), nullptr)) return 0;
  return static_cast<int>(::GetLastError());
}

// Every Windows file system renames without replacing, so no placement lock is ever needed.
Result<bool> rename_file_if_free(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  const auto error = static_cast<DWORD>(file_calls().rename_no_replace(from, to));
  if (error == ERROR_SUCCESS) return true;
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
  return fail(win_error_text(error));
}

namespace {

Result<std::optional<std::string>> read_file_from_disk(const std::filesystem::path& path) {
  OwnedHandle file(open_for_reading(path));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (is_missing(error)) return std::optional<std::string>();
    return fail(open_failure_text(error));
  }
  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  static thread_local char buffer[64 * 1024];
  const DWORD error = read_to_end(file.get(), buffer, sizeof buffer,
                                  [&](std::string_view piece) { bytes.append(piece); });
  if (error != ERROR_SUCCESS) return fail(win_error_text(error));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

// Inside a FileReadOnce scope (one snapshot of the state) each file is read from disk once.
Result<std::optional<std::string>> read_file_if_present(const std::filesystem::path& path) {
  if (const auto* known = FileReadOnce::recalled(path)) return *known;
  auto read = read_file_from_disk(path);
  FileReadOnce::remember(path, read);
  return read;
}

Status read_file_pieces(const std::filesystem::path& path, std::size_t piece_bytes,
                        const std::function<void(std::string_view piece)>& take) {
  OwnedHandle file(open_for_reading(path));
  if (!file) return fail(open_failure_text(::GetLastError()));
  std::string buffer(piece_bytes == 0 ? 1 : piece_bytes, '\0');
  const DWORD error = read_to_end(file.get(), buffer.data(), buffer.size(), take);
  if (error != ERROR_SUCCESS) return fail(win_error_text(error));
  return {};
}

namespace {

// Reads into `into` from `offset` on until it is full or the file ends; the error of a failed
// read or seek.
DWORD read_at(HANDLE file, std::uint64_t offset, std::span<char> into, std::size_t& got) {
  got = 0;
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) return ::GetLastError();
  while (got < into.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size() - got, 1u << 30));
    if (!::ReadFile(file, into.data() + got, want, &n, nullptr)) return ::GetLastError();
    if (n == 0) break;  // the end of the file, which may have become shorter meanwhile
    got += n;
  }
  return ERROR_SUCCESS;
}

}  // namespace

Result<FileTail> read_file_tail(const std::filesystem::path& path, std::size_t max_bytes) {
  OwnedHandle file(open_for_reading(path));
  if (!file) return fail(open_failure_text(::GetLastError()));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return fail(last_error_text());
  const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
  FileTail tail;
  tail.cut = bytes > max_bytes;
  tail.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, max_bytes)));
  std::size_t got = 0;
  const DWORD error = read_at(file.get(), tail.cut ? bytes - max_bytes : 0, tail.bytes, got);
  if (error != ERROR_SUCCESS) return fail(win_error_text(error));
  tail.bytes.resize(got);
  return tail;
}

Result<std::size_t> read_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                    std::span<char> into) {
  OwnedHandle file(open_for_reading(path));
  if (!file) return fail(open_failure_text(::GetLastError()));
  std::size_t got = 0;
  const DWORD error = read_at(file.get(), offset, into, got);
  if (error != ERROR_SUCCESS) return fail(win_error_text(error));
  return got;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  auto read = read_file_if_present(path);
  if (!read) return fail(read.error());
  if (!*read) return fail(win_error_text(ERROR_FILE_NOT_FOUND));
  return std::move(**read);
}

}  // namespace pm
