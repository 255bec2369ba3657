#include "perf/displays.hpp"

namespace pm {

// The displays are asked through the platform once the PC analysis is in place; until then
// no output can be asked.
std::optional<bool> displays_hdr_state() { return std::nullopt; }

}  // namespace pm
