/*
 * Turns the positional arguments of the storage commands into calls of the storage functions and
 * their results into JSON. A command reads its arguments first and then hands the disk work to
 * run_blocking, except the folder opener, which is called directly. A failure is passed on with
 * its own text, and success answers a path, a byte count, an overview or null.
 */
#include "storage/storage_commands.hpp"

#include "state/paths.hpp"
#include "storage/backup.hpp"
#include "storage/cache_dir.hpp"
#include "storage/folder_opener.hpp"
#include "storage/purge.hpp"
#include "storage/restore.hpp"
#include "storage/storage_state.hpp"
#include "tasks/task_runner.hpp"

namespace pm {

Result<Json> storage_backup_command(const Args& args, const CallContext&) {
  const auto folder = args.optional_text(0);
  return run_blocking([&]() -> Result<Json> {
    // The lambda may capture the local arguments by reference because the command returns
    // run_blocking's result, so they outlive the work.
    auto path = storage_backup(folder);
    if (!path) return fail(path.error());
    return Json(std::move(*path));
  });
}

Result<Json> storage_restore_command(const Args& args, const CallContext&) {
  const std::string zip = args.text(0);
  const auto folder = args.optional_text(1);
  // The result of storage_restore goes through as it is, unlike the backup's path, which has to be
  // wrapped in Json.
  return run_blocking([&] { return storage_restore(zip, folder); });
}

Result<Json> storage_purge_command(const Args& args, const CallContext&) {
  const bool driver = args.boolean(0);
  return run_blocking([&]() -> Result<Json> {
    auto freed = storage_purge_blocking(driver);
    if (!freed) return fail(freed.error());
    return Json(*freed);
  });
}

Result<Json> open_folder_command(const Args& args, const CallContext&) {
  if (auto opened = open_folder(args.text(0), args.optional_text(1)); !opened) {
    return fail(opened.error());
  }
  return Json(nullptr);
}

Result<Json> storage_state_command(const Args& args, const CallContext&) {
  const bool measure = args.boolean(0);
  // Settled before the blocking work starts, so a missing data or Documents folder fails without
  // any walk.
  auto places = storage_state_places(args.optional_text(1));
  if (!places) return fail(places.error());
  return run_blocking([&]() -> Result<Json> {
    return storage_state_json(read_storage_state(places->first, measure, places->second));
  });
}

Result<Json> cache_sizes_command(const Args&, const CallContext&) {
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  return run_blocking([&]() -> Result<Json> { return cache_sizes_json(cache_sizes(*data_dir)); });
}

Result<Json> storage_set_cache_dir_command(const Args& args, const CallContext&) {
  const auto folder = args.optional_text(0);
  return run_blocking([&]() -> Result<Json> {
    if (auto changed = storage_set_cache_dir_blocking(folder); !changed) {
      return fail(changed.error());
    }
    // The change itself yields no value, so success is told by null and failure by the error.
    return Json(nullptr);
  });
}

Result<Json> storage_delete_cache_command(const Args& args, const CallContext&) {
  const std::string id = args.text(0);
  return run_blocking([&]() -> Result<Json> {
    auto freed = storage_delete_cache_blocking(id);
    if (!freed) return fail(freed.error());
    return Json(*freed);
  });
}

}  // namespace pm
