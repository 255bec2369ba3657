/*
 * Reads processes and their parents out of a proc folder. process_folders lists the numeric
 * entries, and parent_links reads the stat file of each through read_whole_file and hands the text
 * to parse_stat_parent. Failures come back as nullopt, except in parent_links, which answers with
 * an empty or shorter map.
 */
#include "platform/posix/proc_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>

#include "platform/posix/parsers.hpp"

namespace pm::posix {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal arrived before any data was read, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

std::optional<std::string> read_link(const std::filesystem::path& path) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  // readlink writes no terminating zero, so the length comes from n.
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::map<std::uint32_t, std::filesystem::path>> process_folders(
    const std::filesystem::path& proc_root) {
  DIR* dir = ::opendir(proc_root.c_str());
  if (dir == nullptr) return std::nullopt;
  std::map<std::uint32_t, std::filesystem::path> folders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    std::uint32_t pid = 0;
    const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number: "12ab" stops from_chars at the 'a', short of the end, and
    // is skipped, as are "self" and "0".
    if (ec != std::errc() || ptr != name.data() + name.size() || pid == 0) continue;
    folders.emplace(pid, proc_root / name);
  }
  ::closedir(dir);
  return folders;
}

std::map<std::uint32_t, std::uint32_t> parent_links(const std::filesystem::path& proc_root) {
  std::map<std::uint32_t, std::uint32_t> links;
  const auto folders = process_folders(proc_root);
  if (!folders) return links;
  for (const auto& [pid, folder] : *folders) {
    const auto stat = read_whole_file(folder / "stat");
    if (!stat) continue;  // ended meanwhile
    if (const auto parent = parse_stat_parent(*stat)) links.emplace(pid, *parent);
  }
  return links;
}

}  // namespace pm::posix
