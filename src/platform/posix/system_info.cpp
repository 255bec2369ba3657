/*
 * Answers memory queries from files under the proc root and disk queries from statvfs.
 */
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/posix/parsers.hpp"
#include "platform/posix/posix_platform.hpp"
#include "platform/posix/proc_files.hpp"

namespace pm::posix {

ProcMemoryInfo::ProcMemoryInfo(std::filesystem::path proc_root) : root_(std::move(proc_root)) {}

Result<MemoryStatus> ProcMemoryInfo::memory() const {
  const auto text = read_whole_file(root_ / "meminfo");
  if (!text) return fail(os_error_text(errno));
  const auto mode = read_whole_file(root_ / "sys" / "vm" / "overcommit_memory");
  // An unreadable overcommit_memory counts as not mode 2.
  return parse_meminfo(*text, mode && mode->starts_with('2'));
}

Result<std::uint64_t> ProcMemoryInfo::free_disk_bytes(const std::filesystem::path& path) const {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return fail(os_error_text(errno));
  // f_bavail counts the f_frsize-byte blocks open to unprivileged users: 1000 blocks of 4096 give
  // 4096000 bytes.
  return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace pm::posix
