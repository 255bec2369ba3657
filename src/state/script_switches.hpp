#pragma once
// What a version's start script can take, read from its text by marker substrings. The
// launcher keeps no list of what each engine version can do: the launch, the fingerprint,
// the state snapshot and the memory panel all ask these functions, which depend on the text
// alone (and on the preparation-route flag the caller passes in), so they always agree.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pm {

// The text that is searched: PLAY_AMD.ps1 of the version's scripts folder and, when that
// names ENV_AMD.ps1, a line feed and that file too (an ENV_AMD.ps1 that cannot be read is
// left out). Errors: the system's text, or the UTF-8 error, of PLAY_AMD.ps1.
Result<std::string> read_version_script_text(const std::filesystem::path& folder);

// The names listed in the script's first "$k -in @( ... )": each piece trimmed of white space
// and quotes, kept when it is made of A-Z, 0-9 and "_" only.
std::vector<std::string> script_switch_list(std::string_view script_text);

struct ScriptSwitches {
  bool self_contained = false;  // prepares its shaders through its own script (the caller's)
  bool launcher_switches = false;
  bool settings_in_game = false;
  bool texture_room_unused = false;
  bool texture_reserve_unused = false;
  bool gpu_vendor_switch = false;
  bool frame_generator_key = false;
  bool mfg_unlocker_supported = false;
  bool vehicle_auto_center_supported = false;
  bool amd_nitidez_supported = false;
  bool picture_modes = false;
  bool ultrawide_supported = false;
  bool f10_start = false;

  bool operator==(const ScriptSwitches&) const = default;
};

ScriptSwitches scan_script_switches(bool self_contained, std::string_view script_text);

// Which video-memory sizes the script passes on to the engine.
struct MemoryReach {
  bool card_budget = false;
  bool stream_budget = false;
  bool kept_mips = false;
  bool inflate_cache = false;

  bool operator==(const MemoryReach&) const = default;
};

MemoryReach script_memory_switches(std::string_view script_text);

}  // namespace pm
