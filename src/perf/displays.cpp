#include "perf/displays.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/services.hpp"

namespace pm {

namespace {
// DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020: full-range RGB with the PQ curve and the BT.2020
// primaries, the colour space of an output that Windows drives in HDR.
constexpr std::uint32_t kHdr10ColourSpace = 12;
}  // namespace

std::optional<bool> displays_hdr_state() {
  const GpuAdapterSource* gpus = services().gpus;
  if (gpus == nullptr) return std::nullopt;
  const auto spaces = gpus->output_colour_spaces();
  if (spaces.empty()) return std::nullopt;
  return std::find(spaces.begin(), spaces.end(), kHdr10ColourSpace) != spaces.end();
}

}  // namespace pm
