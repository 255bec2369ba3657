#pragma once
// The update check of the page's menu add-on notice.
#include "tasks/call.hpp"

namespace pm {

// {} -> [newer release tag, installed tag] when the repository has a newer stable release of
// the installed maker's add-on, else null; never an error (task).
Result<Json> menu_update_command(const Args& args, const CallContext& call);

}  // namespace pm
