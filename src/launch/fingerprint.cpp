/*
 * Builds the environment a launch would get and condenses it, with graphics settings and the cards
 * and their drivers, into a short comparable text. env_items and adapter_items drop what should
 * not count and sort the rest, so order alone changes nothing. The caller gets the environment
 * unfiltered; the filtering affects the hashed text.
 */
#include "launch/fingerprint.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/services.hpp"
#include "state/script_switches.hpp"
#include "state/versions.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

// Windows' Basic Render Driver reports this id; it is no card and stays out of the print.
constexpr std::uint32_t kMicrosoftVendorId = 0x1414;
// The F10 options that change the prepared shaders; the others are left out of the print.
constexpr std::string_view kShaderEffects[] = {"vignette", "heat_haze", "dark_edges",
                                               "depth_of_field"};

std::string tag_of_folder(const fs::path& folder) {
  fs::path named = folder;
  // A path ending in a separator has an empty filename: "v/1.0/" becomes "v/1.0" here and yields
  // "1.0".
  if (!named.has_filename() && named.has_parent_path()) named = named.parent_path();
  const fs::path name = named.filename();
  if (name.empty() || name == "." || name == "..") return "";
  return exact_utf8_of(name).value_or("");
}

// One item per distinct card: vendor and device id, and the driver version's four parts.
std::vector<std::string> adapter_items() {
  std::vector<std::string> items;
  const GpuAdapterSource* source = services().gpus;
  if (source == nullptr) return items;
  for (const GpuAdapterInfo& a : source->adapters()) {
    if (!a.description_read || a.vendor_id == kMicrosoftVendorId || a.software) continue;
    const std::uint64_t v = a.driver_version;
    char text[96];
    // The version packs four 16-bit parts, highest first: 0x0020000000030004 prints as 32.0.3.4.
    std::snprintf(text, sizeof text, "%04x:%04x=%u.%u.%u.%u", a.vendor_id, a.device_id,
                  static_cast<unsigned>(v >> 48 & 0xFFFF), static_cast<unsigned>(v >> 32 & 0xFFFF),
                  static_cast<unsigned>(v >> 16 & 0xFFFF), static_cast<unsigned>(v & 0xFFFF));
    items.emplace_back(text);
  }
  // std::unique drops equal neighbours only, so sorting comes first; two identical cards with one
  // driver count once.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

std::vector<std::string> env_items(const EnvList& env) {
  std::vector<std::string> items;
  for (const auto& [name, value] : env) {
    if (name == "PELLMAR_F10_START") {
      auto pieces = split_items(value);
      std::erase_if(pieces, [](std::string_view piece) {
        const auto key = item_key(piece);
        return !key || std::find(std::begin(kShaderEffects), std::end(kShaderEffects), *key) ==
                           std::end(kShaderEffects);
      });
      // With no shader effect left the variable is dropped and prints like one that is not set.
      if (!pieces.empty()) items.push_back(name + "=" + join_items(pieces));
    } else if (name == "PELLMAR_LAUNCHER_SWITCHES") {
      // The ultrawide switch changes no shader.
      auto pieces = split_items(value);
      std::erase_if(pieces, [](std::string_view piece) { return piece.starts_with("ULTRAWIDE="); });
      // This one stays even when no piece is left, so empty and unset print differently.
      items.push_back(name + "=" + join_items(pieces));
    } else {
      items.push_back(name + "=" + value);
    }
  }
  std::sort(items.begin(), items.end());
  return items;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text.append(separator);
    text += items[i];
  }
  return text;
}

const char* flag(bool value) { return value ? "true" : "false"; }

}  // namespace

LaunchFingerprint launch_settings_fingerprint(const Config& config, const fs::path& version_folder,
                                              std::string_view set_name) {
  LaunchFingerprint out;
  const std::string tag = tag_of_folder(version_folder);
  // Without a script text the environment stays empty and the print rests on the settings and the
  // cards.
  if (auto script = read_version_script_text(version_folder)) {
    const bool self_contained = uses_prepare_script(tag, version_folder, *script);
    ScriptArgs no_args;
    out.env = build_launch_env(config, tag, version_folder, *script, self_contained, no_args);
  }
  // Order and separators are hashed too, so changing them changes the fingerprint of unchanged
  // settings.
  std::string settings;
  settings += flag(config.hdr_off);
  settings += "|" + config.quality;
  settings += "|" + config.frame_generator;
  settings += std::string("|") + flag(config.vram_manual);
  settings += "|" + std::to_string(config.texture_room);
  settings += "|" + std::to_string(config.kept_mips_mb);
  settings += "|" + std::to_string(config.stream_budget_mb);
  settings += "|" + std::to_string(config.inflate_cache_mb);
  settings += "|env:" + joined(env_items(out.env), "\x1f");
  settings += "|driver:" + joined(adapter_items(), ";");
  // The set name stays readable in front and is not hashed; 12 hex digits keep 48 bits of the
  // hash.
  out.fingerprint = std::string(set_name) + "+" + sha256_hex(settings).substr(0, 12);
  return out;
}

}  // namespace pm
