#include "storage/cleanup.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "releases/install.hpp"
#include "releases/version_busy.hpp"
#include "state/atomic_write.hpp"
#include "state/config.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "state/versions.hpp"
#include "storage/busy.hpp"
#include "storage/cache_places.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_leftovers.hpp"
#include "tasks/operation_flags.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kOldLogSeconds = 2'592'000;
constexpr std::size_t kMostIds = 200;

bool is_folder_followed(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::status(path, ec));
}

// The release tag a leftover of an install or a removal names: "<tag>.zip.part",
// "<tag>.staging", or an old version folder on its way out ("<tag>.replaced-old").
std::optional<std::string_view> partial_stem(std::string_view name) {
  for (const std::string_view suffix :
       {std::string_view(".zip.part"), std::string_view(".staging"), kOldVersionSuffix}) {
    if (name.size() >= suffix.size() && name.ends_with(suffix)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return std::nullopt;
}

// The tags whose install or removal an entry of the versions root may belong to: its own name
// when that is a tag, and the tag its leftover name is made from ("v2.4.0-rc.staging" is both).
std::vector<std::string> owner_tags(std::string_view name) {
  std::vector<std::string> tags;
  if (is_release_tag(name)) tags.emplace_back(name);
  if (const auto stem = partial_stem(name); stem && is_release_tag(*stem)) tags.emplace_back(*stem);
  return tags;
}

// Whether an install or a removal running now owns the entry: the clean-up leaves it alone.
bool is_busy_entry(std::string_view name) {
  const auto tags = owner_tags(name);
  return std::any_of(tags.begin(), tags.end(),
                     [](const std::string& tag) { return VersionBusy::held(tag); });
}

// The entry's tags held for the time of its deletion, so that no install or removal of them
// starts meanwhile; nothing when one of them is busy.
std::optional<std::vector<VersionBusy>> hold_entry(std::string_view name) {
  std::vector<VersionBusy> held;
  for (const auto& tag : owner_tags(name)) {
    auto busy = VersionBusy::take(tag);
    if (!busy) return std::nullopt;
    held.push_back(std::move(*busy));
  }
  return held;
}

// The versions-root entry an id of the page names ("version:<tag>", "partial:<name>"), for
// an id that the fresh scan left out.
std::optional<std::string_view> entry_of_id(std::string_view id) {
  for (const std::string_view prefix :
       {std::string_view("version:"), std::string_view("partial:")}) {
    if (id.starts_with(prefix)) return id.substr(prefix.size());
  }
  return std::nullopt;
}

Status delete_marks(const fs::path& versions_root) {
  auto path = prepared_sets_path();
  if (!path) return fail(path.error());
  FileUpdateLock lock(*path);
  PreparedMarks marks = read_prepared_sets();
  const auto orphans = orphan_marks(marks, current_build_digests(versions_root));
  if (orphans.empty()) return {};
  for (const auto& key : orphans) marks.erase(key);
  return atomic_write_file(*path, serialize_prepared_marks(marks));
}

}  // namespace

Json cleanup_item_json(const CleanupItem& item) {
  Json out = Json::object();
  out["id"] = item.id;
  out["kind"] = item.kind;
  out["label"] = item.label;
  out["bytes"] = item.bytes;
  return out;
}

std::uint64_t folder_size(const fs::path& folder) { return measure_folder(folder).bytes; }

std::vector<OldLogFile> old_log_files(const fs::path& folder, std::int64_t now) {
  std::vector<OldLogFile> old;
  auto entries = list_folder(folder);
  if (!entries) return old;
  for (const auto& entry : *entries) {
    if (entry.kind != FolderEntry::Kind::File) continue;
    const std::string name = to_ascii_lower(lossy_utf8_of(entry.name));
    if (!name.ends_with(".log") && !name.ends_with(".json") && !name.ends_with(".txt")) continue;
    if (entry.modified > now || now - entry.modified <= kOldLogSeconds) continue;
    old.push_back({folder / entry.name, entry.size});
  }
  return old;
}

std::vector<std::string> current_build_digests(const fs::path& versions_root) {
  std::vector<std::string> digests;
  auto entries = list_folder(versions_root);
  if (!entries) return digests;
  for (const auto& entry : *entries) {
    if (auto digest = build_manifest_text(versions_root / entry.name)) {
      digests.push_back(std::move(*digest));
    }
  }
  return digests;
}

std::vector<std::string> orphan_marks(const PreparedMarks& marks,
                                      const std::vector<std::string>& digests) {
  std::vector<std::string> orphans;
  for (const auto& [key, seconds] : marks) {
    const auto colon = key.find(':');
    if (colon == std::string::npos || digests.empty() ||
        std::find(digests.begin(), digests.end(), key.substr(0, colon)) == digests.end()) {
      orphans.push_back(key);
    }
  }
  return orphans;
}

std::vector<CleanupItem> scan_cleanup_items(std::string_view selected_tag) {
  std::vector<CleanupItem> items;
  const auto root = versions_root();
  if (root) {
    if (auto entries = list_folder(*root)) {
      for (const auto& entry : *entries) {
        const std::string name = lossy_utf8_of(entry.name);
        const fs::path path = *root / entry.name;
        // An install or a removal running now needs every file of its own.
        if (is_busy_entry(name)) continue;
        if (is_release_tag(name) && name != selected_tag && is_folder_followed(path)) {
          items.push_back({"version:" + name, "version", name, folder_size(path)});
          continue;
        }
        const auto stem = partial_stem(name);
        if (!stem || !is_release_tag(*stem)) continue;
        const std::uint64_t bytes = is_folder_followed(path) ? folder_size(path) : entry.size;
        items.push_back({"partial:" + name, "partial", name, bytes});
      }
    }
  }
  if (auto data_dir = launcher_data_dir()) {
    for (const auto& leftover : find_saves_leftovers(*data_dir, default_backup_dir())) {
      const std::uint64_t bytes = leftover.folder ? folder_size(leftover.path) : leftover.size;
      items.push_back({"partial:" + leftover.place + "/" + leftover.name, "partial", leftover.name,
                       bytes, leftover.path, leftover.lock});
    }
  }
  if (auto logs = preload_logs_dir()) {
    const auto old = old_log_files(*logs, services().clock->unix_now());
    if (!old.empty()) {
      std::uint64_t bytes = 0;
      for (const auto& file : old) bytes += file.size;
      items.push_back({"logs:old", "logs", std::to_string(old.size()), bytes});
    }
  }
  if (root) {
    const auto orphans = orphan_marks(read_prepared_sets(), current_build_digests(*root));
    if (!orphans.empty()) {
      items.push_back({"marks:orphan", "marks", std::to_string(orphans.size()), 0});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const CleanupItem& a, const CleanupItem& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return installed_tag_less(a.label, b.label);
  });
  return items;
}

Result<std::uint64_t> delete_cleanup_items(const std::vector<std::string>& ids,
                                           const std::vector<CleanupItem>& fresh,
                                           const fs::path& data_dir) {
  std::uint64_t freed = 0;
  std::size_t asked = 0;
  std::size_t busy = 0;
  const std::size_t count = std::min(ids.size(), kMostIds);
  for (std::size_t i = 0; i < count; ++i) {
    // An id the page sent twice is one item: its bytes are freed once.
    if (std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
        ids.begin() + static_cast<std::ptrdiff_t>(i)) {
      continue;
    }
    ++asked;
    const auto item = std::find_if(fresh.begin(), fresh.end(),
                                   [&](const CleanupItem& it) { return it.id == ids[i]; });
    if (item == fresh.end()) {
      // The scan leaves out what an install or a removal running now owns.
      if (const auto name = entry_of_id(ids[i]); name && is_busy_entry(*name)) ++busy;
      continue;
    }
    if (item->kind == "partial" && !item->path.empty()) {
      // A leftover of saved-games work, at the place where the fresh scan found it.
      if (item->lock) {
        // Another launcher's backup may have taken the lock file since the scan.
        remove_saves_leftovers({SavesLeftover{
            .place = "backups", .name = item->label, .path = item->path, .lock = true}});
      } else if (auto removed = remove_tree(item->path); !removed) {
        return fail(removed.error());
      }
      freed += item->bytes;
    } else if (item->kind == "version" || item->kind == "partial") {
      auto root = versions_root();
      if (!root) return fail(root.error());
      const fs::path path = *root / path_from_utf8(item->label);
      if (!path_within(path, data_dir)) continue;
      // An install or a removal of the tag may have started since the scan.
      const auto held = hold_entry(item->label);
      if (!held) {
        ++busy;
        continue;
      }
      // A link named like a version goes as a link; what it points at stays. A version goes
      // as a removal does, never leaving part of it under its tag.
      const Status removed =
          item->kind == "version" ? remove_version_folder(path) : remove_tree(path);
      if (!removed) return fail(removed.error());
      freed += item->bytes;
    } else if (item->kind == "logs") {
      auto logs = preload_logs_dir();
      if (!logs) return fail(logs.error());
      for (const auto& file : old_log_files(*logs, services().clock->unix_now())) {
        if (!path_within(file.path, data_dir)) continue;
        std::error_code ec;
        fs::remove(file.path, ec);
      }
      freed += item->bytes;
    } else if (item->kind == "marks") {
      auto root = versions_root();
      if (!root) return fail(root.error());
      if (auto deleted = delete_marks(*root); !deleted) return fail(deleted.error());
      freed += item->bytes;
    }
  }
  // Only what an install or a removal owns was asked for: the page says why nothing went.
  if (busy > 0 && busy == asked) return fail(std::string(kVersionBusyText));
  return freed;
}

Result<std::uint64_t> cleanup_delete(const std::vector<std::string>& ids) {
  if (operation_flags().prepare_running.load() || game_is_running()) {
    return fail(std::string(kCloseTheGameText));
  }
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  // Never beside a backup, an import or a change of the saved games: the staging file or
  // folder that work is filling looks like a leftover of an interrupted one.
  const auto held = SavesChangeLock::take(*data_dir);
  if (!held) return fail(held.error());
  const auto fresh = scan_cleanup_items(load_config().selected);
  return delete_cleanup_items(ids, fresh, *data_dir);
}

}  // namespace pm
