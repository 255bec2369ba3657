/*
 * Deletes the shader caches in one pass and adds up the bytes freed. The busy check, the hold and
 * both folder lookups come before the first deletion, so a refusal there leaves the caches as they
 * were. After that a failed folder does not stop the others, and the marker is dropped only when
 * no error was recorded.
 */
#include "storage/purge.hpp"

#include <optional>
#include <string>
#include <system_error>

#include "platform/services.hpp"
#include "state/paths.hpp"
#include "storage/busy.hpp"
#include "storage/cache_places.hpp"
#include "storage/preparation_files.hpp"
#include "tasks/operation_flags.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

struct DriverCache {
  std::string_view parent;
  std::string_view name;  // empty: the parent folder itself
};
constexpr DriverCache kDriverCaches[] = {
    {"AMD", "DxCache"}, {"AMD", "DxcCache"}, {"AMD", "VkCache"}, {"D3DSCache", ""}};

}  // namespace

Result<std::uint64_t> storage_purge_blocking(bool driver) {
  if (auto busy = check_storage_busy()) return fail(*busy);
  // Another deletion that passed the guard at the same moment holds the flag: this one stops.
  auto hold = CachesDeletingHold::take();
  if (!hold) return fail(std::string(kCachesDeletingText));

  stop_background_preparation();

  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const Environment* env = services().env;
  const auto local = env ? env->known_folder(KnownFolder::LocalAppData) : std::nullopt;
  // Needed even when the driver caches are not asked for: without this folder nothing is deleted.
  if (!local) return fail(std::string(kNoLocalAppData));

  std::uint64_t freed = 0;
  // A later failure replaces an earlier one, and the bytes freed are then not reported.
  std::optional<std::string> error;
  for (const auto& cache : list_caches(*data_dir)) {
    auto deleted = delete_cache_folder(*data_dir, cache.id);
    if (deleted)
      freed += *deleted;
    else
      error = deleted.error();
  }
  for (const auto name : {kSharedCacheName, kOldSharedCacheName}) {
    const fs::path folder = *data_dir / name;
    if (!is_plain_folder(folder)) continue;
    // Measured first, since nothing is left to measure after the removal.
    const std::uint64_t bytes = measure_folder(folder).bytes;
    if (auto removed = remove_tree(folder); removed)
      freed += bytes;
    else
      error = removed.error();
  }
  if (driver) {
    for (const auto& cache : kDriverCaches) {
      fs::path folder = *local / cache.parent;
      if (!cache.name.empty()) folder /= cache.name;
      // What stays behind here only lowers the count; it sets no error.
      if (is_plain_folder(folder)) freed += delete_folder_contents(folder);
    }
  }
  if (error) return fail(*error);
  if (auto dropped = drop_prepared_marker(); !dropped) return fail(dropped.error());
  return freed;
}

}  // namespace pm
