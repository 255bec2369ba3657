#pragma once
// The displays of this PC as the PC analysis sees them.
#include <optional>

namespace pm {

// Whether a display output is in the HDR10 colour space; nothing when no output could be
// asked.
std::optional<bool> displays_hdr_state();

}  // namespace pm
