/*
 * Holds the fixed table of menu options and answers two separate questions from it. Whether a
 * stored choice is valid depends on the table alone, through f10_entry_allowed, which both entry
 * walkers use. What a player is offered depends on the card too: f10_rows filters whole rows by
 * availability code and then single values by GpuContext. A choice can therefore be valid yet not
 * offered on the present card. The context also converts to and from a 64-bit number.
 */
#include "state/f10.hpp"

#include <algorithm>

namespace pm {

std::span<const F10Option> f10_options() {
  // Built on the first call and not changed afterwards, so the returned span and the pointers from
  // find_f10_option stay good between calls. The views inside refer to string literals.
  static const std::vector<F10Option> table = {
      {"resolution",
       "picture",
       {"1280x720", "1920x1080", "1920x1200", "2560x1080", "2560x1440", "2560x1600", "3440x1440",
        "3840x1600", "3840x2160", "3840x2400", "5120x1440"},
       0},
      {"display_mode", "picture", {"borderless", "windowed"}, 0},
      {"vsync", "picture", {"off", "on"}, 0},
      {"frame_rate", "picture", {"20", "30", "40", "60", "120", "unlimited"}, 0},
      {"exposure", "picture", {"-1.0", "-0.5", "-0.25", "0.0", "+0.25", "+0.5", "+1.0"}, 0},
      {"gamma", "picture", {"9", "11", "13", "15", "17", "19", "21"}, 0},
      {"upscaler", "upscaling", {"off", "fsr", "xess", "dlss"}, 0},
      {"upscaler_mode",
       "upscaling",
       {"native", "ultra quality", "quality", "balanced", "performance", "ultra performance"},
       0},
      {"upscaler_sharpening", "upscaling", {"off", "0.2", "0.4", "0.6", "0.8", "1"}, 0},
      {"fsr_version", "upscaling", {"4", "3.1"}, 2},
      {"upscaler_sharpener", "upscaling", {"rcas", "cas"}, 5},
      {"ray_reconstruction", "upscaling", {"off", "on"}, 5},
      {"dlss_preset", "upscaling", {"J", "K", "L", "M"}, 5},
      {"antilag2", "latency", {"off", "on"}, 3},
      {"antilag2_max_fps", "latency", {"off", "30", "40", "60", "90", "120", "144"}, 3},
      {"reflex", "latency", {"off", "on", "boost"}, 4},
      {"fps_mode", "performance", {"off", "on", "max"}, 0},
      {"crowd_density", "performance", {"25%", "50%", "75%", "100%", "125%", "150%"}, 0},
      {"traffic_density", "performance", {"25%", "50%", "75%", "100%", "125%", "150%"}, 0},
      {"draw_scale", "performance", {"40%", "60%", "80%", "100%", "125%", "150%"}, 0},
      {"texture_detail", "detail", {"full", "1 level down", "2 levels down"}, 0},
      {"anisotropy", "detail", {"2x", "4x", "8x", "16x"}, 0},
      {"lod_scale", "detail", {"0.5", "0.75", "1", "1.5", "2", "4"}, 0},
      {"ray_tracing", "rt", {"off", "lite", "full"}, 1},
      {"rt_directional_shadows", "rt", {"low", "medium", "high", "ultra"}, 1},
      {"rt_local_shadows", "rt", {"low", "medium", "high", "ultra"}, 1},
      {"motion_blur", "effects", {"off", "on"}, 0},
      {"depth_of_field", "effects", {"off", "on"}, 0},
      {"vignette", "effects", {"off", "on"}, 0},
      {"aim_vignette", "effects", {"off", "on"}, 0},
      {"dark_edges", "effects", {"off", "on"}, 0},
      {"heat_haze", "effects", {"off", "on"}, 0},
      {"first_person", "game", {"off", "on"}, 0},
      {"first_person_fov", "game", {"80", "90", "100", "110", "120"}, 0},
      {"weather_fix", "game", {"off", "on"}, 0},
      {"language", "other", {"en", "es"}, 0},
      {"discord_presence", "other", {"off", "on"}, 0},
      {"panel_scale", "other", {"75%", "100%", "125%", "150%", "200%"}, 0},
      {"ds_triggers", "controller", {"on", "off", "auto"}, 0},
      {"ds_haptics", "controller", {"auto", "on", "off"}, 0},
      {"ds_lightbar", "controller", {"blue", "red", "amber", "magenta", "white", "off"}, 0},
      {"ds_strength_left", "controller", {"strong", "medium", "weak", "off"}, 0},
      {"ds_strength_right", "controller", {"strong", "medium", "weak", "off"}, 0},
  };
  return table;
}

const F10Option* find_f10_option(std::string_view key) {
  for (const F10Option& option : f10_options()) {
    if (option.key == key) return &option;
  }
  return nullptr;
}

bool f10_entry_allowed(std::string_view key, std::string_view value) {
  const F10Option* option = find_f10_option(key);
  // The key test must come first, as an unknown key gives a null option. Values match as whole
  // text: crowd_density accepts "25%" but not "25".
  return option != nullptr &&
         std::find(option->values.begin(), option->values.end(), value) != option->values.end();
}

std::optional<std::pair<std::string, std::string>> next_valid_f10_entry(
    F10Choices::const_iterator& it, F10Choices::const_iterator end) {
  while (it != end) {
    // The iterator moves on before the entry is judged, so after an answer it already stands
    // behind that entry and the next call continues from there. The map must not lose the entry it
    // points at between calls.
    const auto& [key, value] = *it++;
    if (f10_entry_allowed(key, value)) return std::pair{key, value};
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> first_invalid_f10_entry(
    const F10Choices& choices) {
  for (const auto& [key, value] : choices) {
    // Copies are returned, so the answer outlives the map; checked_config uses the key in its
    // refusal.
    if (!f10_entry_allowed(key, value)) return std::pair{key, value};
  }
  return std::nullopt;
}

std::uint64_t gpu_context_bits(const GpuContext& c) {
  std::uint64_t bits = 0;
  const bool flags[] = {c.amd, c.amd_old, c.amd_no_rt, c.amd_rx9000, c.nvidia, c.nvidia_rtx};
  for (int i = 0; i < 6; ++i) {
    // Each flag gets its own byte. With amd and amd_rx9000 set, indexes 0 and 3 give 1 + 16777216
    // = 16777217. The cast matters from index 4 on, where the shift is 32 and would not fit a
    // 32-bit int.
    if (flags[i]) bits |= std::uint64_t{1} << (8 * i);
  }
  return bits;
}

GpuContext gpu_context_from_bits(std::uint64_t bits) {
  // Only the lowest bit of each byte is looked at and the others are ignored. The indexes follow
  // the member order of GpuContext, so reordering its flags means changing both conversions
  // together.
  const auto bit = [&](int i) { return (bits >> (8 * i) & 1) != 0; };
  return GpuContext{bit(0), bit(1), bit(2), bit(3), bit(4), bit(5)};
}

bool f10_row_offered(int availability, const GpuContext& c) {
  switch (availability) {
    case 0:
      return true;
    case 1:
      // An NVIDIA card needs a known RTX generation here, while an AMD card qualifies unless it is
      // marked as lacking ray tracing.
      return c.nvidia_rtx || (c.amd && !c.amd_no_rt);
    case 2:
      return c.amd;
    case 3:
      return c.amd && !c.amd_old;
    case 4:
      return c.nvidia;
    case 5:
      return c.nvidia_rtx;
    // An unknown code hides the row, so a new code in the table needs its own case here.
    default:
      return false;
  }
}

std::vector<F10Row> f10_rows(const GpuContext& context) {
  std::vector<F10Row> rows;
  for (const F10Option& option : f10_options()) {
    if (!f10_row_offered(option.availability, context)) continue;
    F10Row row{std::string(option.key), std::string(option.group), {}};
    for (std::string_view value : option.values) {
      // An AMD card outside the RX 9000 models still gets the fsr_version row, but with "3.1" as
      // its only value.
      if (option.key == "fsr_version" && value == "4" && !context.amd_rx9000) continue;
      // The upscaler row is offered on every card, so "dlss" is removed by value; without RTX the
      // list is off, fsr, xess.
      if (option.key == "upscaler" && value == "dlss" && !context.nvidia_rtx) continue;
      row.values.emplace_back(value);
    }
    // Guards against a row with nothing to choose. With the present table both filtered rows keep
    // at least one value.
    if (!row.values.empty()) rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace pm
