#include "storage/cleanup_commands.hpp"

#include "state/config.hpp"
#include "storage/cleanup.hpp"

namespace pm {

Result<Json> cleanup_scan_command(const Args&, const CallContext&) {
  Json items = Json::array();
  for (const auto& item : scan_cleanup_items(load_config().selected)) {
    items.push_back(cleanup_item_json(item));
  }
  return items;
}

Result<Json> cleanup_delete_command(const Args& args, const CallContext&) {
  auto freed = cleanup_delete(args.text_list(0));
  if (!freed) return fail(freed.error());
  return Json(*freed);
}

}  // namespace pm
