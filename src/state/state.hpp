#pragma once
// The State snapshot the page renders: the whole configuration, the game settings and their
// allowed values, the installed versions, what the version in use supports, the F10 rows and
// the GPU block. Rebuilt from the stored files on every call; nothing of it is kept.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/config.hpp"
#include "state/f10.hpp"
#include "state/settings.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kDlssPackVersion = "v2.14.16";

struct GpuInfo {
  bool supported = false;  // the version takes the GPU vendor choice
  std::string vendor;      // "AMD" or "NVIDIA"
  std::string detected;    // vendor of the primary adapter, or empty
  std::vector<std::string> present;
  std::string nvidia_name;
  std::string nv_generation;
  std::vector<std::string> nv_fg_choices;
  bool frame_generator_key = false;
  bool mfg_unlocker_supported = false;
  bool mfg_unlocker_file = false;
  std::string dlss;  // "ok", "partial" or "missing"
  bool nv_profile = false;

  bool operator==(const GpuInfo&) const = default;
};

struct State {
  Config config;
  GameSettings settings;
  std::map<std::string, std::vector<std::string>> allowed;
  std::vector<std::string> installed;
  bool game_ok = false;
  bool tables_ok = false;
  bool tables_needed = false;
  bool self_contained = false;
  bool launcher_switches = false;
  bool vehicle_auto_center_supported = false;
  bool ultrawide_supported = false;
  bool local_shadows_switch = false;
  std::vector<F10Row> f10;
  std::optional<bool> windows_hdr;
  bool picture_modes = false;
  bool amd_nitidez_supported = false;
  bool settings_in_game = false;
  bool texture_room_unused = false;
  bool texture_reserve_unused = false;
  bool profiles_useful = true;
  GpuInfo gpu;
  bool pwsh_ok = false;
  std::string versions_path;
};

// Never fails: every source that cannot be read gives its fallback. PowerShell 7, the NVIDIA
// card, DLSS and the displays are asked through state_facts() (state/state_facts.hpp).
State build_state();

// The snapshot as one JSON object in the page's field order.
Json state_value(const State& state);

// The compact JSON text of the snapshot, or the writer's message.
Result<std::string> state_to_json(State state);

// The answer of every command that answers with a fresh snapshot.
Result<Json> respond_state();

}  // namespace pm
