#pragma once
// The menu add-on commands of the page's Mods view and its update notice.
#include "tasks/call.hpp"

namespace pm {

// {} -> the menus state.
Result<Json> mods_state_command(const Args& args, const CallContext& call);
// {choice: "off" | "morva"} -> the menus state.
Result<Json> mods_choose_command(const Args& args, const CallContext& call);
// {id} -> the menus state; the add-on's files go from every version where the launcher put
// them, its store folder and its record go.
Result<Json> mods_uninstall_command(const Args& args, const CallContext& call);
// {id} -> null; opens the add-on's licences folder.
Result<Json> mods_licences_command(const Args& args, const CallContext& call);
// {id: "morva"} -> the menus state (task).
Result<Json> mods_install_command(const Args& args, const CallContext& call);

}  // namespace pm
