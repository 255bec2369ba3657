#pragma once
// What the launcher knows of an NVIDIA card and of the driver profile a version can set.
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/nvidia_pack.hpp"
#include "state/gpu.hpp"

namespace pm {

// The RTX generation of the NVIDIA adapter with the most video memory (the later one on a
// tie): "rtx50", "rtx40", "rtx30", "rtx20", or "other" without one or for a name that shows
// no generation.
std::string nvidia_generation(const std::vector<GpuAdapter>& adapters);

// Whether the port executable at this path can install the NVIDIA driver profile.
bool nv_profile_supported(const std::filesystem::path& port_executable);

}  // namespace pm
