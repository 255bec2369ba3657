#include "commands/uninstall.hpp"

#include <system_error>

#include "releases/version_busy.hpp"
#include "state/game_running.hpp"
#include "state/state.hpp"
#include "state/versions.hpp"
#include "tasks/operation_flags.hpp"
#include "util/remove_tree.hpp"

namespace pm {

Result<Json> uninstall_release_command(const Args& args, const CallContext&) {
  const std::string& tag = args.text(0);
  if (!is_release_tag(tag)) return fail("invalid version");
  // The flag first: the process list is asked only when no preparation runs.
  if (operation_flags().prepare_running.load() || game_is_running())
    return fail(kCloseGameFirstText);
  auto busy = VersionBusy::take(tag);
  if (!busy) return fail(kVersionBusyText);
  auto dir = version_dir(tag);
  if (!dir) return fail(dir.error());
  std::error_code ec;
  // A link in place of the version folder is removed as a link; its target stays.
  if (std::filesystem::is_directory(*dir, ec) ||
      std::filesystem::is_symlink(std::filesystem::symlink_status(*dir, ec))) {
    if (auto removed = remove_tree(*dir); !removed) return fail(removed.error());
  }
  return respond_state();
}

}  // namespace pm
