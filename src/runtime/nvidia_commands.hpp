#pragma once
#include "tasks/call.hpp"

namespace pm {

// Puts the NVIDIA Streamline and DLSS files into the version, with "dlss-progress" events;
// answers the fresh State.
Result<Json> install_dlss_command(const Args& args, const CallContext& call);

// Sets ("install") or removes ("remove") the game's NVIDIA driver profile through the port
// executable's nv-profile verb, run elevated; answers null.
Result<Json> nv_profile_command(const Args& args, const CallContext& call);

}  // namespace pm
