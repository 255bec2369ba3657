/*
 * Runs the release install and passes it the add-on step as a function.
 */
#include "mods/menus_install_commands.hpp"

#include "mods/menus_install.hpp"
#include "releases/install.hpp"

namespace pm {

Result<Json> install_release_command(const Args& args, const CallContext& call) {
  return install_release(args.text(0), *call.events, install_menu_with_engine);
}

}  // namespace pm
