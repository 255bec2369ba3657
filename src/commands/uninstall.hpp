#pragma once
#include "commands/dispatcher.hpp"

namespace pm {

// Command `uninstall_release`: removes one installed version's folder, never following links
// out of it, and answers the fresh State.
Result<Json> uninstall_release_command(const Args& args, const CallContext& call);

// The refusal while a preparation or the game runs.
inline constexpr const char* kCloseGameFirstText =
    "close the game (or wait for the preparation) before installing or removing a version";

}  // namespace pm
