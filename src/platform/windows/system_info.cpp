/*
 * Reports memory and free disk space, each from a single Win32 call. When the call fails, the
 * caller gets the system's error text in the Result instead of figures.
 */
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {

Result<MemoryStatus> WinSystemInfo::memory() const {
  MEMORYSTATUSEX status{};
  // GlobalMemoryStatusEx fails unless dwLength holds the structure's size beforehand.
  status.dwLength = sizeof status;
  if (!::GlobalMemoryStatusEx(&status)) return fail(last_error_text());
  MemoryStatus out;
  out.total_physical = status.ullTotalPhys;
  out.available_physical = status.ullAvailPhys;
  // The "page file" figures are the commit limit and what is left of it.
  out.commit_limit = status.ullTotalPageFile;
  out.commit_used = status.ullTotalPageFile - status.ullAvailPageFile;
  return out;
}

Result<std::uint64_t> WinSystemInfo::free_disk_bytes(const std::filesystem::path& path) const {
  ULARGE_INTEGER available{};
  // The first figure is what the calling user may still use, so a disk quota can make it smaller
  // than the volume's free space.
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
    return fail(last_error_text());
  }
  return static_cast<std::uint64_t>(available.QuadPart);
}

}  // namespace pm::windows
