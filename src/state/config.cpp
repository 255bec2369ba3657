#include "state/config.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <system_error>

#include "state/gpu.hpp"
#include "state/paths.hpp"
#include "state/record_reading.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using reading::read_flag;
using reading::read_text;
using reading::read_text_map;
using reading::read_uint32;

using FieldReader = Status (*)(Config&, const JsonNode&);

template <auto Member>
Status text_field(Config& c, const JsonNode& n) {
  auto v = read_text(n);
  if (!v) return fail(v.error());
  c.*Member = std::move(*v);
  return {};
}

template <auto Member>
Status flag_field(Config& c, const JsonNode& n) {
  auto v = read_flag(n);
  if (!v) return fail(v.error());
  c.*Member = *v;
  return {};
}

template <auto Member>
Status u32_field(Config& c, const JsonNode& n) {
  auto v = read_uint32(n);
  if (!v) return fail(v.error());
  c.*Member = *v;
  return {};
}

Status rt_prepared_field(Config& c, const JsonNode& n) {
  if (n.kind != JsonNode::Kind::Object) return fail(type_error_text(n, "a map"));
  std::map<std::string, std::uint32_t> map;
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    auto v = read_uint32(n.items[i]);
    if (!v) return fail(v.error());
    map.insert_or_assign(n.keys[i], *v);  // a repeated tag keeps its later count
  }
  c.rt_prepared = std::move(map);
  return {};
}

Status profiles_field(Config& c, const JsonNode& n) {
  auto v = read_profile_map(n);
  if (!v) return fail(v.error());
  c.profiles = std::move(*v);
  return {};
}

Status f10_field(Config& c, const JsonNode& n) {
  auto v = read_text_map(n);
  if (!v) return fail(v.error());
  c.f10 = std::move(*v);
  return {};
}

struct Field {
  std::string_view key;
  FieldReader read;
};

// File order; the array form lists the values in this order too.
constexpr Field kFields[kConfigFieldCount] = {
    {"game_dir", &text_field<&Config::game_dir>},
    {"linux_proton", &text_field<&Config::linux_proton>},
    {"tables_path", &text_field<&Config::tables_path>},
    {"selected", &text_field<&Config::selected>},
    {"skip_preparation", &flag_field<&Config::skip_preparation>},
    {"texture_room", &u32_field<&Config::texture_room>},
    {"texture_reserve_mb", &u32_field<&Config::texture_reserve_mb>},
    {"experiment", &text_field<&Config::experiment>},
    {"ray_tracing", &flag_field<&Config::ray_tracing>},
    {"rt_chosen", &flag_field<&Config::rt_chosen>},
    {"frame_generator", &text_field<&Config::frame_generator>},
    {"hdr_off", &flag_field<&Config::hdr_off>},
    {"quality", &text_field<&Config::quality>},
    {"rt_prepared", &rt_prepared_field},
    {"profiles", &profiles_field},
    {"cpu_build", &text_field<&Config::cpu_build>},
    {"defaults_round", &u32_field<&Config::defaults_round>},
    {"skip_intro", &flag_field<&Config::skip_intro>},
    {"own_picture", &text_field<&Config::own_picture>},
    {"gpu_vendor", &text_field<&Config::gpu_vendor>},
    {"nv_frame_generation", &text_field<&Config::nv_frame_generation>},
    {"mfg_unlocker", &flag_field<&Config::mfg_unlocker>},
    {"vehicle_auto_center", &text_field<&Config::vehicle_auto_center>},
    {"ultrawide", &text_field<&Config::ultrawide>},
    {"hdr_on", &flag_field<&Config::hdr_on>},
    {"f10", &f10_field},
    {"amd_profile", &text_field<&Config::amd_profile>},
    {"vram_manual", &flag_field<&Config::vram_manual>},
    {"kept_mips_mb", &u32_field<&Config::kept_mips_mb>},
    {"stream_budget_mb", &u32_field<&Config::stream_budget_mb>},
    {"inflate_cache_mb", &u32_field<&Config::inflate_cache_mb>},
    {"previous_engine", &text_field<&Config::previous_engine>},
    {"install_dir", &text_field<&Config::install_dir>},
    {"clean_local_shadows_off", &flag_field<&Config::clean_local_shadows_off>},
    {"auto_update_off", &flag_field<&Config::auto_update_off>},
};

std::optional<std::size_t> field_index(std::string_view key) {
  for (std::size_t i = 0; i < kConfigFieldCount; ++i)
    if (kFields[i].key == key) return i;
  return std::nullopt;
}

// Members (indices into the object's items) are read in the order given; unknown keys are
// skipped, a known key read twice is refused.
Result<Config> read_config_members(const JsonNode& object,
                                   const std::vector<std::size_t>& members) {
  Config config;
  bool seen[kConfigFieldCount] = {};
  for (std::size_t member : members) {
    const std::string& key = object.keys[member];
    auto index = field_index(key);
    if (!index) continue;
    if (seen[*index]) return fail("duplicate field `" + key + "`");
    seen[*index] = true;
    if (auto read = kFields[*index].read(config, object.items[member]); !read)
      return fail(read.error());
  }
  return config;
}

Result<Config> read_config_array(const JsonNode& node) {
  if (node.items.size() > kConfigFieldCount)
    return fail("invalid length " + std::to_string(node.items.size()) +
                ", expected fewer elements in array");
  Config config;
  for (std::size_t i = 0; i < node.items.size(); ++i)
    if (auto read = kFields[i].read(config, node.items[i]); !read) return fail(read.error());
  return config;
}

Result<Config> read_config_node(const JsonNode& node, bool members_in_key_order) {
  if (node.kind == JsonNode::Kind::Array) return read_config_array(node);
  if (node.kind != JsonNode::Kind::Object) return fail(type_error_text(node, "struct Config"));
  std::vector<std::size_t> members(node.items.size());
  for (std::size_t i = 0; i < members.size(); ++i) members[i] = i;
  if (members_in_key_order)
    std::stable_sort(members.begin(), members.end(),
                     [&node](std::size_t a, std::size_t b) { return node.keys[a] < node.keys[b]; });
  return read_config_members(node, members);
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // read() turns a failed system read (a folder in the file's place) into badbit; reading
  // through the buffer directly would throw instead.
  std::string content;
  char buffer[16 * 1024];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return content;
}

Json u32_map_to_json(const std::map<std::string, std::uint32_t>& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

Json text_map_to_json(const TextMap& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

}  // namespace

Config default_config() {
  Config config;
  config.texture_room = kDefaultTextureRoom;
  config.texture_reserve_mb = kDefaultTextureReserveMb;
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
  return read_config_node(*tree, false);
}

Result<Config> deserialize_config_value(const Json& value) {
  auto tree = json_node_from_value(value, kConfigJsonDepth);
  if (!tree) return fail(tree.error());
  return read_config_node(*tree, true);
}

Result<fs::path> config_file_path() {
  auto dir = launcher_dir();
  if (!dir) return dir;
  return *dir / "config.json";
}

Config load_config() {
  auto path = config_file_path();
  if (!path) return default_config();
  auto text = read_whole_file(*path);
  if (!text) return default_config();
  auto config = parse_config_text(*text);
  if (!config) return default_config();
  if (config->texture_room == 0) config->texture_room = kDefaultTextureRoom;
  if (config->texture_reserve_mb == 0) config->texture_reserve_mb = kDefaultTextureReserveMb;
  return std::move(*config);
}

Json config_to_json(const Config& c) {
  Json out = Json::object();
  out["game_dir"] = c.game_dir;
  if (!c.linux_proton.empty()) out["linux_proton"] = c.linux_proton;
  out["tables_path"] = c.tables_path;
  out["selected"] = c.selected;
  out["skip_preparation"] = c.skip_preparation;
  out["texture_room"] = c.texture_room;
  out["texture_reserve_mb"] = c.texture_reserve_mb;
  out["experiment"] = c.experiment;
  out["ray_tracing"] = c.ray_tracing;
  out["rt_chosen"] = c.rt_chosen;
  out["frame_generator"] = c.frame_generator;
  out["hdr_off"] = c.hdr_off;
  out["quality"] = c.quality;
  out["rt_prepared"] = u32_map_to_json(c.rt_prepared);
  out["profiles"] = profiles_to_json(c.profiles);
  out["cpu_build"] = c.cpu_build;
  out["defaults_round"] = c.defaults_round;
  out["skip_intro"] = c.skip_intro;
  out["own_picture"] = c.own_picture;
  out["gpu_vendor"] = c.gpu_vendor;
  out["nv_frame_generation"] = c.nv_frame_generation;
  out["mfg_unlocker"] = c.mfg_unlocker;
  out["vehicle_auto_center"] = c.vehicle_auto_center;
  out["ultrawide"] = c.ultrawide;
  out["hdr_on"] = c.hdr_on;
  out["f10"] = text_map_to_json(c.f10);
  out["amd_profile"] = c.amd_profile;
  out["vram_manual"] = c.vram_manual;
  out["kept_mips_mb"] = c.kept_mips_mb;
  out["stream_budget_mb"] = c.stream_budget_mb;
  out["inflate_cache_mb"] = c.inflate_cache_mb;
  out["previous_engine"] = c.previous_engine;
  out["install_dir"] = c.install_dir;
  out["clean_local_shadows_off"] = c.clean_local_shadows_off;
  out["auto_update_off"] = c.auto_update_off;
  return out;
}

Result<std::string> serialize_config(const Config& config) {
  try {
    return config_to_json(config).dump(2);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

FileUpdateLock lock_config_file() {
  auto path = config_file_path();
  return FileUpdateLock(path ? *path : fs::path("config.json"));
}

Status write_config(const Config& config) {
  auto path = config_file_path();
  if (!path) return fail(path.error());
  auto text = serialize_config(config);
  if (!text) return fail(text.error());
  FileUpdateLock turn(*path);
  return atomic_write_file(*path, *text);
}

Status record_rt_start(const RtStart& start) {
  if (!start.rt_prepare || start.script_keeps_prepared_sets) return {};
  return update_config([&](Config& config) -> Status {
    ++config.rt_prepared[start.tag];  // wraps like the stored u32; no start ever gets there
    return {};
  });
}

Status update_config(const std::function<Status(Config&)>& change) {
  auto turn = lock_config_file();
  Config config = load_config();
  if (auto changed = change(config); !changed) return changed;
  return write_config(config);
}

}  // namespace pm
