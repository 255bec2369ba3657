#include "runtime/nvidia.hpp"

namespace pm {

// The generation is read from the card's name by the NVIDIA runtime code; until that is in
// place every card counts as "other", the answer for a card of unknown generation.
std::string nvidia_generation(const std::vector<GpuAdapter>& adapters) {
  (void)adapters;
  return "other";
}

// The marker test of the executable comes with the NVIDIA runtime code; until then no
// version offers the profile.
bool nv_profile_supported(const std::filesystem::path& port_executable) {
  (void)port_executable;
  return false;
}

}  // namespace pm
