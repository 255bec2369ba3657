#pragma once
// The page's commands that install, remove and select engine versions and move their root.
#include "tasks/call.hpp"

namespace pm {

// Command `uninstall_release`: removes one installed version's folder, never following links
// out of it and never leaving part of it under its tag (remove_version_folder); answers the
// fresh State.
Result<Json> uninstall_release_command(const Args& args, const CallContext& call);

// Command `rollback_engine`: selects the given or the previous version; answers the State.
Result<Json> rollback_engine_command(const Args& args, const CallContext& call);

// Command `set_install_dir`: tests and stores the folder new versions go to; answers the
// State.
Result<Json> set_install_dir_command(const Args& args, const CallContext& call);

}  // namespace pm
