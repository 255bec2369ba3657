/*
 * Gathers where the data lies and how much room it takes, then turns that into JSON. For the
 * overview, storage_state_places settles the data folder and the backup text, read_storage_state
 * builds one entry per place through storage_entry, and storage_state_json writes them out. The
 * size rows go a separate way, from a fixed table in cache_sizes to cache_sizes_json. No state is
 * kept between calls, so each call looks at the disk again.
 */
#include "storage/storage_state.hpp"

#include <algorithm>
#include <system_error>

#include "prepare/markers.hpp"
#include "state/paths.hpp"
#include "storage/backup.hpp"
#include "storage/cache_places.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// make_preferred changes the path in place, hence the copy; on Windows it turns "C:/a/b" into
// "C:\a\b". The conversion is lossy, so the text is for showing, not for opening the path again.
std::string display_text(const fs::path& path) {
  fs::path shown = path;
  return lossy_utf8_of(shown.make_preferred());
}

Json entry_json(const StorageEntry& entry) {
  Json out = Json::object();
  out["id"] = entry.id;
  out["path"] = entry.path;
  out["exists"] = entry.exists;
  // Null means not measured, which differs from 0, a place measured and found empty.
  out["bytes"] = entry.bytes ? Json(*entry.bytes) : Json(nullptr);
  out["files"] = entry.files ? Json(*entry.files) : Json(nullptr);
  out["modified"] = entry.modified;
  Json parts = Json::array();
  // Each part is a [name, bytes] pair in an array, which keeps the order of largest first.
  for (const auto& [name, bytes] : entry.parts) parts.push_back(Json::array({name, bytes}));
  out["parts"] = std::move(parts);
  return out;
}

}  // namespace

StorageEntry storage_entry(std::string_view id, const fs::path& path, bool measure,
                           bool with_parts, const FolderLister& list) {
  StorageEntry entry;
  entry.id = std::string(id);
  entry.path = display_text(path);
  std::error_code ec;
  // status follows links, so a link to a folder counts as that folder, and a link whose target is
  // gone counts as not existing.
  const auto followed = fs::status(path, ec);
  entry.exists = !ec && fs::exists(followed);
  // Such an entry keeps bytes and files unset and modified at 0.
  if (!entry.exists || !measure) return entry;

  if (fs::is_regular_file(followed)) {
    entry.files = 1;
    const auto size = fs::file_size(path, ec);
    // Taken before the next call overwrites ec: a size that cannot be read counts as 0 and does
    // not spoil the time read after it.
    const auto bytes = ec ? 0 : size;
    const auto written = fs::last_write_time(path, ec);
    entry.bytes = bytes;
    entry.modified = ec ? 0 : unix_seconds_of(written);
    return entry;
  }
  // A cache can hold hundreds of thousands of files: its parts come from the same walk as its
  // total, not from a second walk of each first-level folder.
  const FolderParts measured = with_parts ? measure_folder_parts(path, list)
                                          : FolderParts{measure_folder(path, list), {}};
  entry.bytes = measured.whole.bytes;
  entry.files = measured.whole.files;
  entry.modified = measured.whole.newest;
  for (const auto& [name, part] : measured.parts) {
    entry.parts.emplace_back(lossy_utf8_of(name), part.bytes);
  }
  // Stable, so parts of equal size keep the order they were measured in: a 5, b 9, c 5 becomes b,
  // a, c.
  std::stable_sort(entry.parts.begin(), entry.parts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return entry;
}

StorageState read_storage_state(const fs::path& data_dir, bool measure, std::string backups) {
  StorageState state;
  for (const auto& cache : list_caches(data_dir)) {
    // Only the caches ask for parts; the saves and settings entries below leave them empty.
    state.caches.push_back(storage_entry(cache.id, cache.path, measure, true));
  }
  const fs::path game = game_data_dir(data_dir);
  state.saves = storage_entry("saves", game / "saves", measure, false);
  if (measure) {
    // The game's local storage belongs to its saved games; it has no row of its own.
    const FolderMeasure storage = measure_folder(game / "storage");
    // A missing saves folder has no sizes yet, so they start from 0: with 300 bytes in 2 files
    // under "storage", the entry says 300 and 2 while exists stays false.
    state.saves.bytes = state.saves.bytes.value_or(0) + storage.bytes;
    state.saves.files = state.saves.files.value_or(0) + storage.files;
    // The storage folder's time only stands in when the saves folder gave none.
    if (state.saves.modified == 0) state.saves.modified = storage.newest;
  }
  state.settings = storage_entry("settings", game / "settings.ini", measure, false);
  state.backups = std::move(backups);
  return state;
}

Result<std::pair<fs::path, std::string>> storage_state_places(
    const std::optional<std::string>& backups) {
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  // Trimming only decides whether the text is blank; a text that is not goes on exactly as given,
  // outer spaces included.
  if (backups && !trim_unicode(*backups).empty()) return std::pair(*data_dir, *backups);
  auto fallback = default_backup_dir();
  if (!fallback) return fail(std::string(kNoDocumentsText));
  return std::pair(*data_dir, display_text(*fallback));
}

Json storage_state_json(const StorageState& state) {
  Json caches = Json::array();
  for (const auto& cache : state.caches) caches.push_back(entry_json(cache));
  Json out = Json::object();
  out["caches"] = std::move(caches);
  out["saves"] = entry_json(state.saves);
  out["settings"] = entry_json(state.settings);
  out["backups"] = state.backups;
  return out;
}

// The table fixes the ids, the folders and the order of the rows. The rule is a label carried
// along with each row: it does not change how the folder is measured, and nothing here deletes by
// it.
std::vector<CacheSize> cache_sizes(const fs::path& data_dir) {
  const fs::path preload = data_dir / "amd-preload-v1";
  const struct Row {
    std::string_view id;
    fs::path folder;
    std::string_view rule;
  } rows[] = {
      {"shaders", preload / "cache" / "shaders", "shared"},
      {"pipelines", preload / "cache" / "pipelines", "shared"},
      {"images", preload / "cache" / "images", "shared"},
      {"engine", shared_cache_dir(data_dir), "shared"},
      {"logs", preload / "logs", "list"},
      {"versions", data_dir / "launcher" / "versions", "list"},
      {"saves", data_dir / "data", "never"},
      {"copies", data_dir / "launcher" / "saves", "never"},
  };
  std::vector<CacheSize> sizes;
  for (const auto& row : rows) {
    const FolderMeasure measured = measure_folder(row.folder);
    sizes.push_back({std::string(row.id), measured.bytes, measured.files, std::string(row.rule)});
  }
  return sizes;
}

Json cache_sizes_json(const std::vector<CacheSize>& rows) {
  Json out = Json::array();
  for (const auto& row : rows) {
    Json item = Json::object();
    item["id"] = row.id;
    item["bytes"] = row.bytes;
    item["files"] = row.files;
    item["rule"] = row.rule;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace pm
