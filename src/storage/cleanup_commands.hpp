#pragma once
// Commands of the clean-up of leftovers.
#include "tasks/call.hpp"

namespace pm {

// `cleanup_scan`: the items of a fresh scan, as an array.
Result<Json> cleanup_scan_command(const Args& args, const CallContext& call);
// `cleanup_delete` (ids): the bytes freed.
Result<Json> cleanup_delete_command(const Args& args, const CallContext& call);

}  // namespace pm
