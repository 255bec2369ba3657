#pragma once
// The twelve NVIDIA Streamline and DLSS files a version needs on an NVIDIA card, with the
// size and digest each must have (the table lives with the other pins).
#include <span>
#include <string_view>

#include "runtime/pins.hpp"

namespace pm {

// In their fixed order: the nine Streamline files, then the three DLSS files.
std::span<const NvidiaPackFile> nvidia_pack_files();

// A library rather than a licence text: longer than three bytes and ending in ".dll" exactly.
bool is_library_target(std::string_view target);

}  // namespace pm
