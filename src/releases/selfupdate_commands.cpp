/*
 * Connects the page's commands to the launcher update; a missing first argument means an update by
 * hand, not an automatic one.
 */
#include "releases/selfupdate_commands.hpp"

#include "releases/forge.hpp"
#include "releases/selfupdate.hpp"

namespace pm {

Result<Json> update_launcher_command(const Args& args, const CallContext& call) {
  return update_running_launcher(args.optional_boolean(0).value_or(false), call.shell);
}

Result<Json> launcher_update_command(const Args&, const CallContext&) {
  return launcher_update_answer(forge_release_source());
}

}  // namespace pm
