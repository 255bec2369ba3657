#pragma once
// The command that starts the game.
#include "tasks/call.hpp"

namespace pm {

// Command `play` (tag, prepared, safe): answers whether this start prepares the ray-tracing
// shaders first; the end of the run comes later as "game-closed" or "game-failed".
Result<Json> play_command(const Args& args, const CallContext& call);

}  // namespace pm
