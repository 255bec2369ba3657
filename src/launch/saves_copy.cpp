#include "launch/saves_copy.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/files.hpp"
#include "state/atomic_write.hpp"
#include "state/paths.hpp"
#include "storage/folder_copy.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_leftovers.hpp"
#include "storage/saves_lock.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopiesKept = 5;
constexpr std::string_view kCopyFailed =
    "Saves backup failed, the game was not started / La copia de seguridad de tus partidas "
    "falló, el juego no se inició: ";

Status os_failure(const std::error_code& ec) { return fail(os_error_text(ec)); }

// Whether any file below the folder holds a byte; links are neither followed nor counted.
bool holds_data(const fs::path& folder) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return false;
    const fs::file_type type = entry_type(*it, ec);
    if (ec) continue;
    // The walk itself would go into a junction on Windows, where the library takes it for a
    // folder.
    if (type == fs::file_type::symlink) it.disable_recursion_pending();
    if (type == fs::file_type::regular && it->file_size(ec) > 0 && !ec) return true;
  }
  return false;
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return entry_type(path, ec) == fs::file_type::directory;
}

// Keeps the five newest copies: names sort by their zero-padded start time. Markers and
// unfinished copies are neither counted nor removed; a removal that fails is left.
void prune_copies(const fs::path& backups) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(backups, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    // The names are joined to the folder again below: one that text cannot spell is left.
    auto name = exact_utf8_of(it->path().filename());
    if (!name || name->ends_with(".part") || name->starts_with("done-")) continue;
    names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = kCopiesKept; i < names.size(); ++i) {
    (void)remove_tree(backups / path_from_utf8(names[i]));
  }
}

}  // namespace

std::string saves_copy_tag_name(std::string_view tag) {
  std::string name;
  std::size_t i = 0;
  for (std::size_t n = 0; n < 40 && i < tag.size(); ++n) {
    const CodePoint cp = decode_utf8_at(tag, i);
    const char32_t c = cp.value;
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
    name.push_back(kept ? static_cast<char>(c) : '_');
    i += cp.length;
  }
  return name;
}

Result<std::optional<fs::path>> backup_saves_before_start(
    const std::pair<fs::path, fs::path>& saves, std::string_view tag, std::uint64_t now) {
  const fs::path& source = saves.first;
  const fs::path backups = saves.second.parent_path() / "save-backups";
  const std::string name = saves_copy_tag_name(tag);
  const fs::path marker = backups / ("done-" + name);

  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(std::string(kCopyFailed) + data_dir.error());
  // Not beside another launcher's change of the same saves, nor beside its copy of them.
  const auto held = SavesChangeLock::take(*data_dir);
  if (!held) return fail(std::string(kCopyFailed) + held.error());
  // A swap cut short may have left the saves aside, and the start-up that puts them back need
  // not have run (another launcher held the data folder): without them in place the game would
  // start on a new, empty saves folder.
  if (auto put_right = finish_interrupted_swaps(saves, *data_dir); !put_right) {
    return fail(std::string(kCopyFailed) + put_right.error());
  }
  std::error_code ec;
  if (fs::is_regular_file(marker, ec)) return std::optional<fs::path>();
  fs::create_directories(backups, ec);
  if (ec) return fail(os_failure(ec).error());
  // No saved data yet: no marker either, so that a later start tries again.
  if (!is_real_folder(source) || !holds_data(source)) return std::optional<fs::path>();

  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%011llu", static_cast<unsigned long long>(now));
  const fs::path copy = backups / (std::string(stamp) + "-" + name);
  fs::path staging = copy;
  staging += ".part";
  // Copies that earlier starts were making when they were cut short, of any second and any
  // version: no start comes back to finish one, and each may hold as much as the saves.
  remove_saves_leftovers(find_start_copy_leftovers(backups));
  (void)remove_tree(staging);
  Status copied = copy_folder_no_links(source, staging / "saves");
  if (copied) copied = rename_path(staging, copy);
  if (!copied) {
    (void)remove_tree(staging);
    return fail(std::string(kCopyFailed) + copied.error());
  }
  prune_copies(backups);
  if (auto written = atomic_write_file(marker, std::to_string(now)); !written)
    return fail(written.error());
  return std::optional<fs::path>(copy);
}

}  // namespace pm
