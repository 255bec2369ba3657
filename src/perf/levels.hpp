#pragma once
// The three ready-made quality levels (low, medium, high): each a few in-game F10 options
// and a picture mode, limited to what the player's card is offered, one of them recommended
// by the PC's memory.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "perf/pc.hpp"
#include "state/f10.hpp"
#include "util/json.hpp"

namespace pm {

inline constexpr std::array<std::string_view, 3> kLevelNames = {"low", "medium", "high"};

// The F10 keys a level may set; applying a level clears all of them first.
inline constexpr std::array<std::string_view, 7> kLevelKeys = {
    "anisotropy",     "ray_tracing",     "upscaler_mode",    "crowd_density",
    "texture_detail", "traffic_density", "rt_local_shadows",
};

struct LevelPreset {
  std::string level;
  bool recommended = false;
  std::string picture;
  bool ray_tracing = false;
  std::vector<std::pair<std::string, std::string>> options;  // [key, value], in level order

  bool operator==(const LevelPreset&) const = default;
};

// "low", "medium" or "high" by the video memory and the installed memory.
std::string_view recommended_level(const PcInfo& pc);

// Nothing for a name other than exactly "low", "medium" or "high". `local_shadows`: the
// clean local shadows may be added (the player has not turned them off).
std::optional<LevelPreset> level_options(std::string_view name, const PcInfo& pc,
                                         const GpuContext& context, bool local_shadows);

Json level_preset_json(const LevelPreset& preset);

}  // namespace pm
