/*
 * Carries config.json between its bytes on disk and a Config, with one field table driving both
 * the readers and the writer. Loading reads the whole file, parses it through that table and falls
 * back to defaults. A change runs through update_config, which takes the file's lock, loads,
 * applies the caller's function and hands the result to write_config. The state shared between
 * calls is the last parsed text with its result, and the lock that belongs to the file's path.
 */
#include "state/config.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include "platform/files.hpp"
#include "state/gpu.hpp"
#include "state/paths.hpp"
#include "state/record_reading.hpp"
#include "util/path_text.hpp"
#include "util/record_fields.hpp"
#include "util/remembered.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using reading::read_flag;
using reading::read_text;
using reading::read_text_map;
using reading::read_uint32;

// The member pointer is a template argument, so an entry is settled at compile time and kFields
// can stay constexpr. The reader named beside it decides which JSON types the key accepts.
template <auto Member>
constexpr RecordField<Config> text(std::string_view key) {
  return member_field<Member, read_text>(key);
}
template <auto Member>
constexpr RecordField<Config> flag(std::string_view key) {
  return member_field<Member, read_flag>(key);
}
template <auto Member>
constexpr RecordField<Config> u32(std::string_view key) {
  return member_field<Member, read_uint32>(key);
}

Status read_rt_prepared(Config& c, const JsonNode& n) {
  if (n.kind != JsonNode::Kind::Object) return fail(type_error_text(n, "a map"));
  // Filled on the side and moved into the record only after the last count has been read, so one
  // bad value leaves c.rt_prepared as it was.
  std::map<std::string, std::uint32_t> map;
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    auto v = read_uint32(n.items[i]);
    if (!v) return fail(v.error());
    map.insert_or_assign(n.keys[i], *v);  // a repeated tag keeps its later count
  }
  c.rt_prepared = std::move(map);
  return {};
}

void write_profiles(const Config& c, std::string_view key, Json& object) {
  append_member(object, key, profiles_to_json(c.profiles));
}

// Kept as read and never set, so it is left out of the file when empty.
void write_linux_proton(const Config& c, std::string_view key, Json& object) {
  if (!c.linux_proton.empty()) append_member(object, key, c.linux_proton);
}

// File order; the array form lists the values in this order too.
constexpr RecordField<Config> kFields[kConfigFieldCount] = {
    text<&Config::game_dir>("game_dir"),
    {"linux_proton", &read_member<&Config::linux_proton, read_text>, &write_linux_proton},
    text<&Config::tables_path>("tables_path"),
    text<&Config::selected>("selected"),
    flag<&Config::skip_preparation>("skip_preparation"),
    u32<&Config::texture_room>("texture_room"),
    u32<&Config::texture_reserve_mb>("texture_reserve_mb"),
    text<&Config::experiment>("experiment"),
    flag<&Config::ray_tracing>("ray_tracing"),
    flag<&Config::rt_chosen>("rt_chosen"),
    text<&Config::frame_generator>("frame_generator"),
    flag<&Config::hdr_off>("hdr_off"),
    text<&Config::quality>("quality"),
    {"rt_prepared", &read_rt_prepared, &write_map<&Config::rt_prepared>},
    {"profiles", &read_member<&Config::profiles, read_profile_map>, &write_profiles},
    text<&Config::cpu_build>("cpu_build"),
    u32<&Config::defaults_round>("defaults_round"),
    flag<&Config::skip_intro>("skip_intro"),
    text<&Config::own_picture>("own_picture"),
    text<&Config::gpu_vendor>("gpu_vendor"),
    text<&Config::nv_frame_generation>("nv_frame_generation"),
    flag<&Config::mfg_unlocker>("mfg_unlocker"),
    text<&Config::vehicle_auto_center>("vehicle_auto_center"),
    text<&Config::ultrawide>("ultrawide"),
    flag<&Config::hdr_on>("hdr_on"),
    {"f10", &read_member<&Config::f10, read_text_map>, &write_map<&Config::f10>},
    text<&Config::amd_profile>("amd_profile"),
    flag<&Config::vram_manual>("vram_manual"),
    u32<&Config::kept_mips_mb>("kept_mips_mb"),
    u32<&Config::stream_budget_mb>("stream_budget_mb"),
    u32<&Config::inflate_cache_mb>("inflate_cache_mb"),
    text<&Config::previous_engine>("previous_engine"),
    text<&Config::install_dir>("install_dir"),
    flag<&Config::clean_local_shadows_off>("clean_local_shadows_off"),
    flag<&Config::auto_update_off>("auto_update_off"),
};

}  // namespace

Config default_config() {
  Config config;
  config.texture_room = kDefaultTextureRoom;
  config.texture_reserve_mb = kDefaultTextureReserveMb;
  // The vendor adds choices on top of the two texture numbers. Every other card keeps the empty
  // strings and false flags of a fresh Config.
  if (primary_gpu_vendor() == "AMD") {
    config.frame_generator = "fsr";
    config.ray_tracing = true;
    config.own_picture = "1080p-fsr";
  }
  return config;
}

Result<Config> parse_config_text(std::string_view text) {
  auto tree = read_json_document(text, kConfigJsonDepth);
  if (!tree) return fail(tree.error());
  return read_record<Config>(*tree, "Config", kFields);
}

// The value is turned into the same node tree that the file reader produces, under the same depth
// limit, so both sources pass through one set of field readers.
Result<Config> deserialize_config_value(const Json& value) {
  auto tree = json_node_from_value(value, kConfigJsonDepth);
  if (!tree) return fail(tree.error());
  return read_record<Config>(*tree, "Config", kFields, MemberOrder::ByKey);
}

std::optional<fs::path> usable_game_dir(const std::string& game_dir) {
  if (game_dir.empty()) return std::nullopt;
  fs::path folder = path_from_utf8(game_dir);
  // On Windows this refuses both `\games` and `C:games`, because an absolute path there needs a
  // drive as well as a root directory.
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

Result<fs::path> config_file_path() {
  auto dir = launcher_dir();
  if (!dir) return dir;
  return *dir / "config.json";
}

namespace {

// Zero in these two fields counts as not set: a file with texture_room 0 loads as 80, and
// texture_reserve_mb 0 loads as 3072. Other fields keep their zeros. Text that does not parse
// yields the complete defaults, with nothing salvaged from it.
Config config_of_text(std::string_view text) {
  auto config = parse_config_text(text);
  if (!config) return default_config();
  if (config->texture_room == 0) config->texture_room = kDefaultTextureRoom;
  if (config->texture_reserve_mb == 0) config->texture_reserve_mb = kDefaultTextureReserveMb;
  return std::move(*config);
}

}  // namespace

Config load_config() {
  auto path = config_file_path();
  if (!path) return default_config();
  auto text = read_whole_file(*path);
  if (!text) return default_config();
  // The configuration is a function of the file's bytes alone: the same bytes, read again by
  // another reader of the same moment, are not parsed again.
  static auto& memo = *new RememberedLast<std::string, Config>;
  // The text is the key, so a file changed by another program is noticed at the next load. The
  // object is allocated once and never destroyed, which keeps it usable while other statics are
  // torn down at exit.
  return memo.get(*text, [&] { return config_of_text(*text); });
}

Json config_to_json(const Config& config) { return write_record<Config>(config, kFields); }

Result<std::string> serialize_config(const Config& config) {
  // An exception from building or dumping the JSON becomes a failed result here, so write_config
  // can stop before it touches the file.
  try {
    return config_to_json(config).dump(2);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

FileUpdateLock lock_config_file() {
  auto path = config_file_path();
  // A lock has to be returned even when the launcher folder is unknown, so a bare file name stands
  // in as the key. The path error itself surfaces in write_config, which asks for the path again.
  return FileUpdateLock(path ? *path : fs::path("config.json"));
}

Status write_config(const Config& config) {
  auto path = config_file_path();
  if (!path) return fail(path.error());
  auto text = serialize_config(config);
  if (!text) return fail(text.error());
  // The text is complete before the lock is taken. update_config may already hold this lock and
  // atomic_write_file takes it once more, which works only because the mutex is recursive.
  FileUpdateLock turn(*path);
  return atomic_write_file(*path, *text);
}

Status record_rt_start(const RtStart& start) {
  // A start with nothing to count is a success and leaves the file alone. Otherwise a tag seen for
  // the first time is created at 0 and becomes 1.
  if (!start.rt_prepare || start.script_keeps_prepared_sets) return {};
  return update_config([&](Config& config) -> Status {
    ++config.rt_prepared[start.tag];  // wraps like the stored u32; no start ever gets there
    return {};
  });
}

Status update_config(const std::function<Status(Config&)>& change, Rewrite rewrite) {
  // Taken before the load and held until return. Loading first would let another writer's change
  // land in between and be overwritten by this older copy.
  auto turn = lock_config_file();
  Config config = load_config();
  // The comparison copy holds what load_config returned, corrections included. A stored
  // texture_room of 0 that loads as 80 is therefore no change by itself and causes no write.
  const Config as_read = rewrite == Rewrite::WhenChanged ? config : Config();
  if (auto changed = change(config); !changed) return changed;
  if (rewrite == Rewrite::WhenChanged && config == as_read) return {};
  return write_config(config);
}

}  // namespace pm
