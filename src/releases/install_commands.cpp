#include "releases/install_commands.hpp"

#include <system_error>

#include "releases/install.hpp"
#include "releases/version_busy.hpp"
#include "state/state.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"
#include "tasks/task_runner.hpp"
#include "util/path_text.hpp"

namespace pm {

// A task: the deletion of a whole engine version would hold the window for as long as it takes.
Result<Json> uninstall_release_command(const Args& args, const CallContext&) {
  const std::string tag = args.text(0);
  if (!is_release_tag(tag)) return fail("invalid version");
  return run_blocking([&]() -> Result<Json> {
    if (auto guard = version_change_check(); !guard) return fail(guard.error());
    auto busy = VersionBusy::take(tag);
    if (!busy) return fail(kVersionBusyText);
    auto dir = version_dir(tag);
    if (!dir) return fail(dir.error());
    std::error_code ec;
    // A link in place of the version folder is removed as a link; its target stays.
    if (std::filesystem::is_directory(*dir, ec) ||
        entry_type(*dir, ec) == std::filesystem::file_type::symlink) {
      if (auto removed = remove_version_folder(*dir); !removed) return fail(removed.error());
    }
    return respond_state();
  });
}

Result<Json> rollback_engine_command(const Args& args, const CallContext&) {
  return rollback_engine(args.optional_text(0));
}

Result<Json> set_install_dir_command(const Args& args, const CallContext&) {
  return set_install_dir(args.text(0));
}

}  // namespace pm
