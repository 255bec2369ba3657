/*
 * Serves NVIDIA rows as a view into the pins in force, not a copy.
 */
#include "runtime/nvidia_pack.hpp"

namespace pm {

std::span<const NvidiaPackFile> nvidia_pack_files() { return runtime_pins().nvidia_pack_files; }

bool is_library_target(std::string_view target) {
  return target.size() > 3 && target.ends_with(".dll");
}

}  // namespace pm
