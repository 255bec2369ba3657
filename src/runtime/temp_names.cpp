/*
 * Temporary files and folders get names that carry their process id, so that later runs can tell
 * which leftovers have no living owner. Both create functions go through fresh_path, which sweeps
 * the folder and then takes the next number from a process-wide counter. temp_name writes the name
 * form that owner_of reads, so the two must change together. The sweep is best effort, while a
 * failed creation is reported.
 */
#include "runtime/temp_names.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>
#include <set>
#include <system_error>

#include "platform/self.hpp"
#include "platform/services.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

// Atomic, so that two threads never get the same number. It starts at 0 in each process.
std::atomic<std::uint64_t> temp_counter{0};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process id of a name of the form prefix + "<pid>.<n>" + suffix.
std::optional<std::uint32_t> owner_of(std::string_view name, std::string_view prefix,
                                      std::string_view suffix) {
  // The length test keeps prefix and suffix from overlapping: with "ab" and "b", the name "ab"
  // would pass both other tests and the subtraction below would wrap around.
  if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return std::nullopt;
  }
  const std::string_view middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  // "4120.7" gives process 4120; "4120.7.1" is refused because "7.1" is not all digits.
  const std::size_t dot = middle.find('.');
  if (dot == std::string_view::npos || !all_digits(middle.substr(0, dot)) ||
      !all_digits(middle.substr(dot + 1))) {
    return std::nullopt;
  }
  std::uint32_t pid = 0;
  const auto parsed = std::from_chars(middle.data(), middle.data() + dot, pid);
  // Digits alone can still exceed 32 bits, as 4294967296 does; such a name has no owner and is
  // left alone.
  if (parsed.ec != std::errc()) return std::nullopt;
  return pid;
}

fs::path fresh_path(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
  clear_dead_leftovers(folder, prefix, suffix);
  return folder / path_from_utf8(temp_name(prefix, temp_counter++, suffix));
}

}  // namespace

// Builds text only and reserves nothing on disk. With prefix "x." and suffix ".tmp", process 4120
// and number 7 give "x.4120.7.tmp".
std::string temp_name(std::string_view prefix, std::uint64_t number, std::string_view suffix) {
  return std::string(prefix) + std::to_string(current_process_id()) + "." + std::to_string(number) +
         std::string(suffix);
}

void clear_dead_leftovers(const fs::path& folder, std::string_view prefix,
                          std::string_view suffix) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Matches are collected first, so nothing is removed while the folder is being walked, and the
  // process list is not requested when there are none.
  std::vector<std::pair<fs::path, std::uint32_t>> found;
  for (const auto& entry : it) {
    if (auto owner = owner_of(lossy_utf8_of(entry.path().filename()), prefix, suffix)) {
      found.emplace_back(entry.path(), *owner);
    }
  }
  if (found.empty()) return;
  auto processes = services().processes->list();
  // Without the process list a living owner cannot be told from a dead one, so nothing is removed.
  if (!processes) return;
  std::set<std::uint32_t> running;
  for (const ProcessInfo& process : *processes) running.insert(process.pid);
  const std::uint32_t self = current_process_id();
  for (const auto& [path, owner] : found) {
    // This process's own names are spared, since another thread may be using them. A leftover
    // whose id now belongs to a different running process also stays.
    if (owner != self && !running.contains(owner)) (void)remove_tree(path);
  }
}

Result<std::pair<fs::path, OutputFile>> create_temp_file(const fs::path& folder,
                                                         std::string_view prefix,
                                                         std::string_view suffix) {
  const fs::path path = fresh_path(folder, prefix, suffix);
  auto file = OutputFile::create_fresh(path);
  if (!file) return fail(file.error());
  return std::pair<fs::path, OutputFile>(path, std::move(*file));
}

Result<fs::path> create_temp_folder(const fs::path& folder, std::string_view prefix,
                                    std::string_view suffix) {
  const fs::path path = fresh_path(folder, prefix, suffix);
  // The sweep spares names with this process's id, so a leftover from an earlier process with the
  // same id and number has to be cleared here.
  if (auto cleared = remove_tree(path); !cleared) return fail(cleared.error());
  std::error_code ec;
  // False without an error means that something took the name after the clearing; it is refused,
  // so the caller always gets a newly created folder.
  if (!fs::create_directory(path, ec)) {
    return fail(ec ? os_error_text(ec) : os_error_text(std::errc::file_exists));
  }
  return path;
}

}  // namespace pm
