/*
 * Translates the player's configuration into the environment of the start script. build_launch_env
 * scans what the script supports, collects items in one switch list through the helpers, and holds
 * other variables in separate lists until the end. From 2.2.0 on it reads the finished switch list
 * back to decide how frame generation travels, so every append must come before that pass. It also
 * edits the argument list in place, which therefore has to be filled by launch_arguments first.
 */
#include "launch/launch_env.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "state/script_switches.hpp"
#include "state/versions.hpp"
#include "state/f10.hpp"
#include "runtime/nvidia.hpp"
#include "state/gpu.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

bool one_of(std::string_view value, std::initializer_list<std::string_view> choices) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

std::string two_digits(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u", value);
  return text;
}

// The launcher switch list being built: items joined by ";". An item appended to an empty
// list still gets its separator, as the scripts have always received it.
class SwitchList {
 public:
  explicit SwitchList(std::string head) : text_(std::move(head)) {}
  // With an empty head, appending "GPU_VENDOR=AMD" gives ";GPU_VENDOR=AMD".
  void append(std::string_view item) {
    text_.push_back(';');
    text_.append(item);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The F10 start value and the resolution, from the configured F10 choices that the card
// can use.
struct F10Start {
  // Remaining choices as "key=value" joined by ";"; unset, not empty, when none is left.
  std::optional<std::string> value;
  // Kept apart because it travels as RESOLUTION= in the switch list and not with the other F10
  // choices.
  std::optional<std::string> resolution;
};

// Walks the option table and not the player's map, so the output has the table's order and a
// configured key the table lacks never gets through.
F10Start f10_start_value(const Config& config) {
  const GpuContext card = f10_gpu_context(config.gpu_vendor);
  // Only an explicit choice against ray tracing drops the "rt" group; while nothing was chosen,
  // its options stay.
  const bool skip_rt = config.rt_chosen && !config.ray_tracing;
  F10Start start;
  std::vector<std::string> items;
  for (const F10Option& row : f10_options()) {
    if (!f10_row_offered(row.availability, card)) continue;
    if (skip_rt && row.group == "rt") continue;
    const auto chosen = config.f10.find(std::string(row.key));
    if (chosen == config.f10.end()) continue;
    const std::string& value = chosen->second;
    // A stored value the row does not list is ignored, and the next two tests drop listed values
    // that this particular card cannot run.
    if (std::find(row.values.begin(), row.values.end(), value) == row.values.end()) continue;
    if (row.key == "upscaler" && value == "dlss" && !card.nvidia_rtx) continue;
    if (row.key == "fsr_version" && value == "4" && !card.amd_rx9000) continue;
    if (row.key == "resolution") {
      start.resolution = value;
      continue;
    }
    items.push_back(std::string(row.key) + "=" + value);
  }
  if (!items.empty()) {
    std::string joined;
    for (const std::string& item : items) {
      if (!joined.empty()) joined.push_back(';');
      joined += item;
    }
    start.value = std::move(joined);
  }
  return start;
}

// Any vendor other than NVIDIA is looked up as AMD.
std::uint32_t vendor_id_of(std::string_view vendor) {
  return vendor == "NVIDIA" ? kNvidiaVendorId : kAmdVendorId;
}

// Sends the memory limits through three channels: the script argument, the switch list and
// separate variables. A limit of 0 MB means no choice and sends nothing.
void memory_items(const Config& config, std::string_view vendor, std::string_view script_text,
                  ScriptArgs& args, SwitchList& switches, EnvList& pairs) {
  const std::uint64_t vram = vendor_vram_mb(vendor_id_of(vendor));
  const std::uint32_t room = std::clamp<std::uint32_t>(config.texture_room, 50, 95);
  const MemoryReach reach = script_memory_switches(script_text);
  std::uint32_t target = 80;
  // When the script takes a card budget and the memory size is known, the percentage stays at 80
  // and the manual choice is left to CARD_BUDGET_MB below. Otherwise the manual percentage itself
  // is used.
  if (config.vram_manual && !(reach.card_budget && vram != 0)) target = room;
  const auto at = std::find(args.begin(), args.end(), ScriptArg("-TextureRoomPercent"));
  // Replaces the value launch_arguments wrote, so that the argument and
  // PELLMAR_TEXTURE_ROOM_PERCENT agree.
  if (at != args.end() && at + 1 != args.end()) *(at + 1) = two_digits(target);
  pairs.emplace_back("PELLMAR_TEXTURE_ROOM_PERCENT", two_digits(target));
  // Comparing before the division admits budgets from 1024 MB up. With 8192 MB and 90 percent the
  // product is 737280 and the item says 7372.
  if (config.vram_manual && reach.card_budget && vram * room >= 102'400) {
    switches.append("CARD_BUDGET_MB=" + std::to_string(vram * room / 100));
  }
  if (reach.stream_budget && config.stream_budget_mb != 0) {
    switches.append("STREAM_BUDGET_MB=" + std::to_string(config.stream_budget_mb));
  }
  if (reach.kept_mips && config.kept_mips_mb != 0) {
    pairs.emplace_back("MORVA_KEPT_MIPS_MB", std::to_string(config.kept_mips_mb));
  }
  if (reach.inflate_cache && config.inflate_cache_mb != 0) {
    pairs.emplace_back("MORVA_INFLATE_CACHE_MB", std::to_string(config.inflate_cache_mb));
  }
}

// Links are followed, and an error while looking counts as absent.
bool unlocker_file_present(const fs::path& version_folder) {
  std::error_code ec;
  const auto status = fs::status(version_folder / "mfg" / "winmm.dll", ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

void gpu_items(const Config& config, std::string_view vendor, const ScriptSwitches& f,
               const fs::path& version_folder, SwitchList& switches) {
  switches.append("GPU_VENDOR=" + std::string(vendor));
  if (vendor != "NVIDIA") return;
  const std::string generation = nvidia_generation(enumerate_gpus());
  // Which frame generation may be asked for depends on the card's generation. The empty choice is
  // valid but sends no item, and a wish outside the list is dropped.
  std::vector<std::string_view> choices = {"", "off", "fsr"};
  if (generation == "rtx50") choices = {"", "off", "dlss", "mfg"};
  if (generation == "rtx40") choices = {"", "off", "dlss"};
  const std::string& wanted = config.nv_frame_generation;
  if (std::find(choices.begin(), choices.end(), wanted) != choices.end()) {
    if (wanted == "off") switches.append("FRAME_GENERATION=off");
    if (wanted == "dlss") switches.append("FRAME_GENERATION=2x");
    if (wanted == "mfg") switches.append("FRAME_GENERATION=4x");
    if (wanted == "fsr") {
      switches.append("FRAME_GENERATION=2x");
      if (f.frame_generator_key) switches.append("FRAME_GENERATOR=fsr");
    }
  }
  if (config.mfg_unlocker && unlocker_file_present(version_folder) && f.mfg_unlocker_supported &&
      one_of(generation, {"rtx20", "rtx30"})) {
    switches.append("MFG_UNLOCKER=1");
  }
}

}  // namespace

// The pieces are views into the given text, which must outlive them and stay unchanged while they
// are used.
std::vector<std::string_view> split_items(std::string_view value) {
  std::vector<std::string_view> items;
  while (true) {
    const std::size_t sep = value.find(';');
    items.push_back(value.substr(0, sep));
    if (sep == std::string_view::npos) break;
    value.remove_prefix(sep + 1);
  }
  return items;
}

// An item that starts with "=" has an empty key, which differs from having none.
std::optional<std::string_view> item_key(std::string_view item) {
  const std::size_t eq = item.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return item.substr(0, eq);
}

// The inverse of split_items: empty pieces keep their separators.
std::string join_items(const std::vector<std::string_view>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined.push_back(';');
    joined.append(items[i]);
  }
  return joined;
}

EnvList build_launch_env(const Config& config, std::string_view tag, const fs::path& version_folder,
                         std::string_view script_text, bool self_contained, ScriptArgs& args) {
  const ScriptSwitches f = scan_script_switches(self_contained, script_text);
  const bool from22 = tag_at_least(tag, 2, 2, 0);
  const bool from25 = tag_at_least(tag, 2, 5, 0);
  const std::string vendor = config_gpu_vendor(config.gpu_vendor);
  const std::string& generator = config.frame_generator;

  // The frame-generator pair. NVIDIA frame generation goes through the GPU items instead.
  EnvList generator_pair;
  const bool fg_switch = !(vendor == "NVIDIA" && f.gpu_vendor_switch);
  if (fg_switch && generator == "off") {
    generator_pair.emplace_back("MORVA_FRAME_GENERATION", "off");
  } else if (fg_switch && generator == "xess" && f.launcher_switches) {
    // Takes back the FSR arguments a console preset may have added, since XeSS generates the
    // frames instead.
    std::erase_if(args, [](const ScriptArg& a) {
      return a.text == "-FrameGenerationStartOff" || a.text == "-FsrFrameGeneration";
    });
    generator_pair.emplace_back("MORVA_XESS_FG", "2");
  }

  std::vector<std::string> head;
  // The prefix is six characters long, so MORVA_XESS_FG with value 2 becomes "XESS_FG=2".
  for (const auto& [name, value] : generator_pair) {
    if (name.starts_with("MORVA_")) head.push_back(name.substr(6) + "=" + value);
  }
  // Older versions are always told HDR explicitly. From 2.2.0 on, HDR=1 is added further down only
  // if the player turned it on, and with neither choice no item is sent.
  if (config.hdr_off) {
    head.emplace_back("HDR=0");
  } else if (!from22) {
    head.emplace_back("HDR=1");
  }
  if (!from22 && config.quality == "quality") head.emplace_back("UPSCALER_SCALE=1");
  std::string head_text;
  for (const std::string& item : head) {
    if (!head_text.empty()) head_text.push_back(';');
    head_text += item;
  }
  SwitchList switches(std::move(head_text));

  if (f.vehicle_auto_center_supported && one_of(config.vehicle_auto_center, {"auto", "off", "on"}))
    switches.append("VEHICLE_AUTO_CENTER=" + config.vehicle_auto_center);
  if (f.ultrawide_supported && one_of(config.ultrawide, {"off", "on"}))
    switches.append("ULTRAWIDE=" + config.ultrawide);
  if (vendor == "AMD" && f.amd_nitidez_supported && config.amd_profile == "nitidez") {
    args.insert(args.end(), {"-TextureProfile", "detail"});
    switches.append("REVERB_BYPASS=1");
  }
  if (from22 && config.hdr_on && !config.hdr_off) switches.append("HDR=1");
  F10Start f10;
  if (f.f10_start) {
    f10 = f10_start_value(config);
    if (f10.resolution) switches.append("RESOLUTION=" + *f10.resolution);
  }
  // Without a choice no RT item is sent.
  if (from22 && config.rt_chosen) switches.append(config.ray_tracing ? "RT=hardware" : "RT=off");
  // This and gpu_items never both add FRAME_GENERATION: that function does so only for NVIDIA with
  // the vendor switch, exactly when fg_switch is false.
  if (from22 && fg_switch && one_of(generator, {"fsr", "xess"})) {
    switches.append("FRAME_GENERATOR=" + generator);
    switches.append("FRAME_GENERATION=2x");
  }
  EnvList memory;
  if (from22) memory_items(config, vendor, script_text, args, switches, memory);
  if (f.gpu_vendor_switch) gpu_items(config, vendor, f, version_folder, switches);

  EnvList late;  // the frame-generation and scale pairs decided from the finished list
  if (from22) {
    static constexpr std::string_view kFrameGeneration = "FRAME_GENERATION=";
    // Carries the switch over to where each version reads it. With "off", 2.5.0 and later get
    // MORVA_FRAME_GENERATION=off, earlier ones with an F10 start get "frame_generation=off" there,
    // and the rest get the variable. From 2.5.0 on, other values stay in the switch list alone.
    for (std::string_view item : split_items(switches.text())) {
      if (!item.starts_with(kFrameGeneration)) continue;
      const std::string g(item.substr(kFrameGeneration.size()));
      if (from25) {
        if (g == "off") late.emplace_back("MORVA_FRAME_GENERATION", "off");
      } else if (f.f10_start) {
        if (!f10.value) {
          f10.value = "frame_generation=" + g;
        } else {
          const auto items = split_items(*f10.value);
          // A frame_generation the player set among the F10 options wins. The views must not be
          // used after the append below, which may move the text.
          const bool has_key = std::any_of(items.begin(), items.end(), [](std::string_view i) {
            return item_key(i) == "frame_generation";
          });
          if (!has_key) *f10.value += ";frame_generation=" + g;
        }
      } else {
        late.emplace_back("MORVA_FRAME_GENERATION", g);
      }
      break;
    }
    const char* scale = config.quality == "quality"       ? "0.667"
                        : config.quality == "performance" ? "0.5"
                                                          : nullptr;
    const bool f10_sets_mode = f.f10_start && config.f10.contains("upscaler_mode");
    const bool picture_sets_mode = f.picture_modes && is_allowed_picture(config.own_picture);
    // The quality setting gives a scale only if neither the F10 options nor a picture mode decides
    // it.
    if (scale && !f10_sets_mode && !picture_sets_mode) {
      late.emplace_back("MORVA_UPSCALER_SCALE", scale);
    }
  }

  EnvList env;
  env.emplace_back("PELLMAR_LAUNCHER_SWITCHES", switches.text());
  env.emplace_back("PELLMAR_NO_AUTO_DEPS", "1");
  if (f.picture_modes && is_allowed_picture(config.own_picture)) {
    env.emplace_back("PELLMAR_PICTURE_MODE", config.own_picture);
    // The picture also picks the console: "series-s-fsr" gives series-s, "1080p-fsr" gives
    // series-x.
    args.insert(args.end(),
                {"-Console", config.own_picture.starts_with("series-s") ? "series-s" : "series-x"});
  }
  for (const auto& pair : generator_pair) {
    // From 2.2.0 on the pass over the switch list has already placed this value, so the raw pair
    // would be a second source.
    if (from22 && pair.first == "MORVA_FRAME_GENERATION") continue;
    env.push_back(pair);
  }
  env.insert(env.end(), late.begin(), late.end());
  env.insert(env.end(), memory.begin(), memory.end());
  if (f10.value) env.emplace_back("PELLMAR_F10_START", *f10.value);
  return env;
}

}  // namespace pm
