#pragma once
// Where the game and the launcher keep their data and how much each place takes: the storage
// overview of the cache places, the saved games and the settings file, and the sizes of the
// launcher's data areas with what the clean-up does about each. Both only read.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/cache_places.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

struct StorageEntry {
  std::string id;
  std::string path;  // as the system shows it
  bool exists = false;
  std::optional<std::uint64_t> bytes;  // nothing when not measured
  std::optional<std::uint64_t> files;
  std::uint64_t modified = 0;
  std::vector<std::pair<std::string, std::uint64_t>> parts;  // first-level folders, largest first
};

struct StorageState {
  std::vector<StorageEntry> caches;
  StorageEntry saves;
  StorageEntry settings;
  std::string backups;
};

struct CacheSize {
  std::string id;
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::string rule;  // "shared", "list" or "never"
};

// One place; with `measure` its sizes, with `with_parts` (caches) also its first-level
// folders' sizes. `list` lists the folders the measure walks.
StorageEntry storage_entry(std::string_view id, const std::filesystem::path& path, bool measure,
                           bool with_parts, const FolderLister& list = list_folder);

// The overview of the data folder; `backups` is the backup folder's display text.
StorageState read_storage_state(const std::filesystem::path& data_dir, bool measure,
                                std::string backups);

// The body of `storage_state` up to the walk: the data folder and the backup folder, the page's
// when it is not blank. Errors: "LOCALAPPDATA is not set", "no Documents folder".
Result<std::pair<std::filesystem::path, std::string>> storage_state_places(
    const std::optional<std::string>& backups);

Json storage_state_json(const StorageState& state);

// The eight rows, always in the same order.
std::vector<CacheSize> cache_sizes(const std::filesystem::path& data_dir);
Json cache_sizes_json(const std::vector<CacheSize>& rows);

}  // namespace pm
