#include "storage/cleanup_commands.hpp"

#include "state/config.hpp"
#include "storage/cleanup.hpp"
#include "tasks/task_runner.hpp"

namespace pm {

// Both walk every engine version other than the selected one, and the deletion waits for the
// saved games' lock (for as long as another launcher's backup may take): they are tasks, so
// that the window goes on answering meanwhile.

Result<Json> cleanup_scan_command(const Args&, const CallContext&) {
  return run_blocking([]() -> Result<Json> {
    Json items = Json::array();
    for (const auto& item : scan_cleanup_items(load_config().selected)) {
      items.push_back(cleanup_item_json(item));
    }
    return items;
  });
}

Result<Json> cleanup_delete_command(const Args& args, const CallContext&) {
  const std::vector<std::string> ids = args.text_list(0);
  return run_blocking([&]() -> Result<Json> {
    auto freed = cleanup_delete(ids);
    if (!freed) return fail(freed.error());
    return Json(*freed);
  });
}

}  // namespace pm
