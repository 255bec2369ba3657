#pragma once
// The community-mods commands. The page no longer calls them; the catalog is retired, so the
// list is always empty and nothing can be installed, but mods downloaded earlier can still be
// listed, opened and removed.
#include "tasks/call.hpp"

namespace pm {

Result<Json> webmods_list_command(const Args& args, const CallContext& call);     // task
Result<Json> webmods_install_command(const Args& args, const CallContext& call);  // task
Result<Json> webmods_installed_command(const Args& args, const CallContext& call);
Result<Json> webmods_remove_command(const Args& args, const CallContext& call);
Result<Json> webmods_open_command(const Args& args, const CallContext& call);

}  // namespace pm
