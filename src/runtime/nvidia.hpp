#pragma once
// What the launcher knows of an NVIDIA card and of the driver profile a version can set.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/nvidia_pack.hpp"
#include "state/gpu.hpp"

namespace pm {

// The RTX generation of the NVIDIA adapter with the most video memory (the later one on a
// tie): "rtx50", "rtx40", "rtx30", "rtx20", or "other" without one or for a name that shows
// no generation.
std::string nvidia_generation(const std::vector<GpuAdapter>& adapters);

// The port executable's bytes carry both texts of its nv-profile verb.
bool has_nv_profile_markers(std::string_view content);

// Whether the port executable at this path can install the NVIDIA driver profile. The answer
// for the last path tested is kept while its size and last-write time stay the same.
bool nv_profile_supported(const std::filesystem::path& port_executable);
// Tests: empties the kept answer.
void forget_nv_profile_memo();

}  // namespace pm
