/*
 * Unpacks the page's positional arguments for the catalog commands and passes them on; a missing
 * `force` counts as false.
 */
#include "releases/release_list_commands.hpp"

#include "releases/release_list.hpp"

namespace pm {

Result<Json> list_releases_command(const Args& args, const CallContext&) {
  return list_releases(args.optional_text(0), args.optional_boolean(1).value_or(false));
}

Result<Json> engine_update_command(const Args& args, const CallContext&) {
  return engine_update(args.optional_text(0));
}

}  // namespace pm
