#include "platform/folder_lock.hpp"

#include "platform/file_calls.hpp"
#include "platform/windows/win_text.hpp"

namespace pm {

int FileCalls::open_lock_file(const std::filesystem::path& file, std::intptr_t& handle) {
  // Opened with no sharing at all: while one handle holds the file, every other opening, in
  // this process or another, fails with a sharing violation. The reparse point itself is
  // opened, so that a link at the name is seen as one and refused.
  HANDLE opened = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  handle = reinterpret_cast<std::intptr_t>(opened);
  return 0;
}

namespace {
HANDLE handle_of(FolderLock::Handle handle) { return reinterpret_cast<HANDLE>(handle); }
}  // namespace

Result<std::optional<FolderLock>> FolderLock::try_take(const std::filesystem::path& folder,
                                                       std::string_view file_name) {
  // The lock files have names of plain ASCII letters.
  const std::filesystem::path file = folder / std::filesystem::path(file_name);
  std::intptr_t opened = kNoHandle;
  if (const auto error = static_cast<DWORD>(file_calls().open_lock_file(file, opened));
      error != ERROR_SUCCESS) {
    if (error == ERROR_SHARING_VIOLATION) return std::optional<FolderLock>();
    return fail(windows::win_error_text(error));
  }
  FolderLock lock(opened);
  if (auto refusal = windows::link_refusal(handle_of(opened)); !refusal.empty()) {
    return fail(std::move(refusal));
  }
  return std::optional<FolderLock>(std::move(lock));
}

Result<FolderLock> FolderLock::take_waiting(const std::filesystem::path& folder,
                                            std::string_view file_name) {
  // An opening refused for sharing has nothing to wait on: it is tried again twice a second
  // until the holder has closed the file.
  for (;;) {
    auto taken = try_take(folder, file_name);
    if (!taken) return fail(taken.error());
    if (*taken) return std::move(**taken);
    ::Sleep(500);
  }
}

void FolderLock::release() {
  // Closing the only handle of the file lets the next holder open it.
  if (handle_ != kNoHandle) ::CloseHandle(handle_of(handle_));
  handle_ = kNoHandle;
}

void FolderLock::release_removing(const std::filesystem::path& folder,
                                  std::string_view file_name) {
  // A file held with no sharing cannot be deleted, by its holder either; an opening between
  // the two keeps it, for the next holder to remove.
  const bool held = handle_ != kNoHandle;
  release();
  if (held) (void)::DeleteFileW((folder / std::filesystem::path(file_name)).c_str());
}

}  // namespace pm
