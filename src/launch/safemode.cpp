/*
 * Rewrites a start's environment list in place so that the run uses gentle settings. XeSS frame
 * generation is taken out of its own variable and out of the switches list. Then the F10 start
 * list is removed, stripped of the overridden keys and put back with the fixed values behind the
 * remaining items.
 */
#include "launch/safemode.hpp"

#include <algorithm>
#include <array>

namespace pm {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kSafeOverrides = {{
    {"frame_generation", "off"},
    {"frame_generator", "fsr"},
    {"upscaler", "fsr"},
    {"fsr_version", "3.1"},
    {"upscaler_mode", "performance"},
    {"ray_tracing", "off"},
    {"ray_reconstruction", "off"},
    {"texture_detail", "1 level down"},
    {"antilag2", "off"},
    {"reflex", "off"},
}};

bool is_override_key(std::string_view key) {
  return std::any_of(kSafeOverrides.begin(), kSafeOverrides.end(),
                     [&](const auto& o) { return o.first == key; });
}

}  // namespace

void apply_safe_mode(EnvList& env) {
  std::erase_if(env, [](const auto& pair) { return pair.first == "MORVA_XESS_FG"; });
  for (auto& [name, value] : env) {
    if (name != "PELLMAR_LAUNCHER_SWITCHES") continue;
    auto items = split_items(value);
    std::erase_if(items, [](std::string_view item) { return item.starts_with("XESS_FG="); });
    value = join_items(items);
  }

  std::string start;
  const auto first = std::find_if(
      env.begin(), env.end(), [](const auto& pair) { return pair.first == "PELLMAR_F10_START"; });
  if (first != env.end()) {
    start = std::move(first->second);
    env.erase(first);
  }
  // Owned strings, since the overrides below are built as temporaries and join_items is given only
  // views of them.
  std::vector<std::string> items;
  for (std::string_view item : split_items(start)) {
    // Items without a readable key are dropped too; "reflex=on" goes because its key is
    // overridden, and comes back below as "reflex=off".
    const auto key = item_key(item);
    if (key && !is_override_key(*key)) items.emplace_back(item);
  }
  for (const auto& [key, value] : kSafeOverrides) {
    items.push_back(std::string(key) + "=" + std::string(value));
  }
  env.emplace_back("PELLMAR_F10_START",
                   join_items(std::vector<std::string_view>(items.begin(), items.end())));
}

}  // namespace pm
