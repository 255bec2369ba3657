#pragma once
// Commands of the saved games: their listing, the changes and the import.
#include "tasks/call.hpp"

namespace pm {

// `list_saves`: the saves state.
Result<Json> list_saves_command(const Args& args, const CallContext& call);
// `change_saves` (action, id): the saves state after the change.
Result<Json> change_saves_command(const Args& args, const CallContext& call);
// `import_saves` (path): [the saves state, the new copy's id].
Result<Json> import_saves_command(const Args& args, const CallContext& call);

}  // namespace pm
