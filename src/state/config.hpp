#pragma once
// The launcher configuration, config.json in the launcher folder. No copy lives in memory:
// every user loads it, changes its own copy and writes the whole record back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "state/atomic_write.hpp"
#include "state/profiles.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm {

struct Config {
  std::string game_dir;
  std::string linux_proton;  // kept as read, never set; left out of the file when empty
  std::string tables_path;
  std::string selected;
  bool skip_preparation = false;
  std::uint32_t texture_room = 0;
  std::uint32_t texture_reserve_mb = 0;
  std::string experiment;
  bool ray_tracing = false;
  bool rt_chosen = false;
  std::string frame_generator;
  bool hdr_off = false;
  std::string quality;
  std::map<std::string, std::uint32_t> rt_prepared;
  ProfileMap profiles;
  std::string cpu_build;
  std::uint32_t defaults_round = 0;
  bool skip_intro = false;
  std::string own_picture;
  std::string gpu_vendor;
  std::string nv_frame_generation;
  bool mfg_unlocker = false;
  std::string vehicle_auto_center;
  std::string ultrawide;
  bool hdr_on = false;
  TextMap f10;
  std::string amd_profile;
  bool vram_manual = false;
  std::uint32_t kept_mips_mb = 0;
  std::uint32_t stream_budget_mb = 0;
  std::uint32_t inflate_cache_mb = 0;
  std::string previous_engine;
  std::string install_dir;
  bool clean_local_shadows_off = false;
  bool auto_update_off = false;

  bool operator==(const Config&) const = default;
};

inline constexpr std::size_t kConfigFieldCount = 35;
inline constexpr std::uint32_t kDefaultTextureRoom = 80;
inline constexpr std::uint32_t kDefaultTextureReserveMb = 3072;

// Every field empty but texture_room 80 and texture_reserve_mb 3072, and on a PC whose
// largest AMD or NVIDIA adapter is an AMD one also frame generation "fsr", ray tracing on
// and the picture "1080p-fsr".
Config default_config();

// Never fails: a missing, unreadable or malformed file gives the default configuration.
Config load_config();

// config.json and the page's configuration record nest a few levels; deeper nesting than any
// of them has is refused, which keeps hostile input from exhausting the stack.
inline constexpr std::size_t kConfigJsonDepth = 64;

// The file's record (object or array form) without the corrections of load_config; the
// error names what the reader found and what it expected.
Result<Config> parse_config_text(std::string_view text);
// The configuration sent by the page: keys visited in byte order, nothing corrected.
Result<Config> deserialize_config_value(const Json& value);

// The record as an object in file order; an empty linux_proton is left out.
Json config_to_json(const Config& config);
// The file's content: two-space indentation, no final line break.
Result<std::string> serialize_config(const Config& config);

// The configured game folder, when it is one a start can use: set and absolute. A relative
// folder would be judged against the launcher's own working folder and handed to the script
// as something else, so the saving of the configuration, the State, the pre-play checks and
// the launch plan all take the folder through this one test.
std::optional<std::filesystem::path> usable_game_dir(const std::string& game_dir);

Result<std::filesystem::path> config_file_path();
Status write_config(const Config& config);

// Taken around a load-change-write of config.json; write_config takes it too, so holding it
// is optional for a lone write but needed for the change not to be lost. A holder of both
// takes this one before the lock of amd-settings.txt (write_game_settings), never after.
FileUpdateLock lock_config_file();

// The one way to change config.json: under its lock, loads the configuration, hands it to
// `change` and writes the result durably. A change that fails writes nothing and its text is
// the answer.
Status update_config(const std::function<Status(Config&)>& change,
                     Rewrite rewrite = Rewrite::Always);

// What record_rt_start needs of a start's launch plan.
struct RtStart {
  std::string tag;
  bool rt_prepare = false;
  bool script_keeps_prepared_sets = false;
};
// Counts a start that prepared the ray-tracing shader set, for versions that keep no record
// of their own.
Status record_rt_start(const RtStart& start);

}  // namespace pm
