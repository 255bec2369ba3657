#include "storage/storage_commands.hpp"

#include "storage/backup.hpp"
#include "storage/folder_opener.hpp"
#include "storage/purge.hpp"
#include "storage/restore.hpp"
#include "tasks/task_runner.hpp"

namespace pm {

Result<Json> storage_backup_command(const Args& args, const CallContext&) {
  const auto folder = args.optional_text(0);
  return run_blocking([&]() -> Result<Json> {
    auto path = storage_backup(folder);
    if (!path) return fail(path.error());
    return Json(std::move(*path));
  });
}

Result<Json> storage_restore_command(const Args& args, const CallContext&) {
  const std::string zip = args.text(0);
  const auto folder = args.optional_text(1);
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

}  // namespace pm
