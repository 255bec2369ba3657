/*
 * Builds a quality level in two stages: a fixed list of wishes for the named level, adjusted to
 * the PC, then a filter that keeps only what f10_rows offers for this card. recommended_level
 * depends on memory alone and merely marks the preset; it does not change its options.
 */
#include "perf/levels.hpp"

#include <algorithm>

namespace pm {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint64_t kLowTexturesBelowMb = 7168;
constexpr std::uint32_t kHighPictureHeight = 1440;

bool row_offers(const std::vector<F10Row>& rows, std::string_view key, std::string_view value) {
  return std::any_of(rows.begin(), rows.end(), [&](const F10Row& row) {
    return row.key == key &&
           std::find(row.values.begin(), row.values.end(), value) != row.values.end();
  });
}

}  // namespace

std::string_view recommended_level(const PcInfo& pc) {
  // Rounds to the nearest GB, so a card reporting 8188 MB counts as 8 where plain division would
  // give 7.
  const std::uint64_t v = (pc.vram_mb + 512) / 1024;
  const std::uint64_t r = (pc.ram_mb + 512) / 1024;
  if (v == 0) return "medium";
  if (v >= 12 && r >= 16) return "high";
  // Memory that rounds to 0 does not rule out "medium", though it does rule out "high". A 12 GB
  // card with 8 GB of RAM gets "low".
  if (v >= 8 && (r == 0 || r >= 12)) return "medium";
  return "low";
}

std::optional<LevelPreset> level_options(std::string_view name, const PcInfo& pc,
                                         const GpuContext& context, bool local_shadows) {
  Pairs pairs;
  std::string picture = "series-s-fsr";
  if (name == "low") {
    // A video memory of 0 is not treated as small, so the textures stay "full".
    const bool small_card = pc.vram_mb >= 1 && pc.vram_mb < kLowTexturesBelowMb;
    pairs = {{"upscaler_mode", "performance"},
             {"anisotropy", "4x"},
             {"texture_detail", small_card ? "1 level down" : "full"},
             {"crowd_density", "75%"},
             {"traffic_density", "75%"}};
  } else if (name == "medium" || name == "high") {
    const bool high = name == "high";
    pairs = {
        {"anisotropy", "16x"}, {"texture_detail", "full"}, {"ray_tracing", high ? "full" : "lite"}};
    if (high && pc.height >= kHighPictureHeight) picture = "1080p-fsr";
    if (context.amd_rx9000 && local_shadows) pairs.emplace_back("rt_local_shadows", "low");
  } else {
    return std::nullopt;
  }

  const std::vector<F10Row> rows = f10_rows(context);
  LevelPreset preset;
  preset.level = std::string(name);
  preset.recommended = name == recommended_level(pc);
  preset.picture = std::move(picture);
  // Tests for "full" even at the medium level, whose own option is "lite".
  preset.ray_tracing = name != "low" && row_offers(rows, "ray_tracing", "full");
  for (auto& [key, value] : pairs) {
    // An option that is not offered is dropped silently, so a preset may hold fewer options than
    // its level lists.
    if (row_offers(rows, key, value)) preset.options.emplace_back(std::move(key), std::move(value));
  }
  return preset;
}

Json level_preset_json(const LevelPreset& preset) {
  Json options = Json::array();
  for (const auto& [key, value] : preset.options) options.push_back(Json::array({key, value}));
  Json j = Json::object();
  j["level"] = preset.level;
  j["recommended"] = preset.recommended;
  j["picture"] = preset.picture;
  j["ray_tracing"] = preset.ray_tracing;
  j["options"] = std::move(options);
  return j;
}

}  // namespace pm
