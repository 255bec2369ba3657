#include "state/state.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

#include "commands/links.hpp"
#include "releases/version_rules.hpp"
#include "releases/versions.hpp"
#include "runtime/pwsh.hpp"
#include "state/gpu.hpp"
#include "state/textures.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

// --- Facts of subsystems that are not in place yet. Each answers what the snapshot shows
// when the fact is unknown, until its own code takes over. ---

// Whether a display is in the HDR10 colour space; nothing when no display could be asked.
std::optional<bool> displays_hdr_state() { return std::nullopt; }

// Whether the port executable can install the NVIDIA driver profile.
bool port_supports_nv_profile(const fs::path& executable) {
  (void)executable;
  return false;
}

// The DLSS pack: the twelve files in their order. The pinned sizes come with the pack's
// table in the runtime code; until then no size is known and no file counts as present.
constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
constexpr std::array<DlssPackRow, 12> kDlssPackRows = {{
    {"streamline/sl.interposer.dll", kUnknownSize},
    {"streamline/sl.common.dll", kUnknownSize},
    {"streamline/sl.dlss.dll", kUnknownSize},
    {"streamline/sl.dlss_g.dll", kUnknownSize},
    {"streamline/sl.reflex.dll", kUnknownSize},
    {"streamline/sl.pcl.dll", kUnknownSize},
    {"streamline/nvngx_dlssg.dll", kUnknownSize},
    {"streamline/license.txt", kUnknownSize},
    {"streamline/reflex.license.txt", kUnknownSize},
    {"dlss/nvngx_dlss.dll", kUnknownSize},
    {"dlss/nvngx_dlssd.dll", kUnknownSize},
    {"dlss/nvngx_dlss.license.txt", kUnknownSize},
}};

// --- The snapshot itself. ---

// A file whose metadata can be read and that is neither a folder nor a link: a link in
// the place of a version's file does not count as the file.
std::optional<std::uintmax_t> plain_file_size(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status) || fs::is_symlink(status)) {
    return std::nullopt;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status) && !fs::is_symlink(status);
}

std::vector<std::string> fg_choices(std::string_view generation) {
  if (generation == "rtx50") return {"", "off", "dlss", "mfg"};
  if (generation == "rtx40") return {"", "off", "dlss"};
  return {"", "off", "fsr"};
}

GpuInfo gpu_block(const Config& config, const std::optional<VersionFeatures>& features,
                  const std::optional<fs::path>& version_folder) {
  const std::vector<GpuAdapter>& adapters = enumerate_gpus();
  GpuInfo gpu;
  gpu.detected = primary_gpu_vendor();
  gpu.vendor = config_gpu_vendor(config.gpu_vendor);
  const auto has_vendor = [&](std::uint32_t id) {
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const GpuAdapter& a) { return a.vendor_id == id; });
  };
  if (has_vendor(kAmdVendorId)) gpu.present.emplace_back("AMD");
  if (has_vendor(kNvidiaVendorId)) gpu.present.emplace_back("NVIDIA");
  if (auto nvidia = largest_adapter_of(kNvidiaVendorId)) gpu.nvidia_name = nvidia->name;
  gpu.nv_generation = nvidia_generation(adapters);
  gpu.nv_fg_choices = fg_choices(gpu.nv_generation);
  if (features) {
    gpu.supported = features->gpu_vendor_switch;
    gpu.frame_generator_key = features->frame_generator_switch;
    gpu.mfg_unlocker_supported = features->mfg_unlocker_switch;
  }
  gpu.dlss = "missing";
  if (version_folder) {
    gpu.mfg_unlocker_file = is_plain_file(*version_folder / "mfg" / "winmm.dll");
    gpu.dlss = dlss_files_state(*version_folder, kDlssPackRows);
    if (gpu.vendor == "NVIDIA" && features && features->gpu_vendor_switch) {
      gpu.nv_profile = port_supports_nv_profile(*version_folder / kPortExecutable);
    }
  }
  return gpu;
}

Json strings(const std::vector<std::string>& list) {
  Json array = Json::array();
  for (const std::string& s : list) array.push_back(s);
  return array;
}

Json gpu_value(const GpuInfo& gpu) {
  Json out = Json::object();
  out["supported"] = gpu.supported;
  out["vendor"] = gpu.vendor;
  out["detected"] = gpu.detected;
  out["present"] = strings(gpu.present);
  out["nvidia_name"] = gpu.nvidia_name;
  out["nv_generation"] = gpu.nv_generation;
  out["nv_fg_choices"] = strings(gpu.nv_fg_choices);
  out["frame_generator_key"] = gpu.frame_generator_key;
  out["mfg_unlocker_supported"] = gpu.mfg_unlocker_supported;
  out["mfg_unlocker_file"] = gpu.mfg_unlocker_file;
  out["dlss"] = gpu.dlss;
  out["nv_profile"] = gpu.nv_profile;
  out["dlss_version"] = kDlssPackVersion;
  return out;
}

}  // namespace

std::string dlss_files_state(const fs::path& version_folder, std::span<const DlssPackRow> rows) {
  const auto present = [&](const DlssPackRow& row) {
    const auto size = plain_file_size(version_folder / fs::path(row.target));
    return size && *size == row.size;
  };
  if (std::all_of(rows.begin(), rows.end(), present)) return "ok";
  return std::any_of(rows.begin(), rows.end(), present) ? "partial" : "missing";
}

State build_state() {
  State state;
  state.config = load_config();
  const Config& config = state.config;
  // One reading of the version roots serves every version question below, so that the
  // flags, the version files and the installed list all describe the same moment.
  const VersionPlaces places = VersionPlaces::read();
  const std::optional<VersionInUse> in_use = places.version_in_use(config.selected);
  std::optional<VersionFeatures> features;
  std::optional<fs::path> folder;
  if (in_use) {
    features = in_use->features;
    folder = in_use->folder;
  } else if (auto tag = places.find_version(config.selected)) {
    // Installed but its scripts cannot be read: no flags, yet its files are still looked at.
    if (auto dir = places.version_dir(*tag)) folder = std::move(*dir);
  }

  state.gpu = gpu_block(config, features, folder);
  state.game_ok = !config.game_dir.empty() &&
                  is_plain_file(fs::path(config.game_dir) / "game_scarlett_master.exe");
  if (auto tables = bcpack_tables_path(config.tables_path)) {
    state.tables_ok = bcpack_tables_file_ok(*tables);
  }
  if (features) {
    state.self_contained = features->self_contained;
    state.tables_needed = !features->self_contained;
    state.launcher_switches = features->launcher_switches;
    state.settings_in_game = features->settings_in_game;
    state.texture_room_unused = features->texture_room_unused;
    state.texture_reserve_unused = features->texture_reserve_unused;
    state.vehicle_auto_center_supported = features->vehicle_auto_center_supported;
    state.amd_nitidez_supported = features->amd_nitidez_supported;
    state.picture_modes = features->picture_modes;
    state.ultrawide_supported = features->ultrawide_supported;
    if (features->f10_start) {
      const GpuContext context = f10_gpu_context(config.gpu_vendor);
      state.f10 = f10_rows(context);
      state.local_shadows_switch = context.amd_rx9000;
    }
  }
  state.profiles_useful = !(state.settings_in_game && !state.launcher_switches);
  state.windows_hdr = displays_hdr_state();
  state.pwsh_ok = find_pwsh().has_value();
  if (auto root = places.current_root()) state.versions_path = root->string();
  state.settings = read_game_settings();
  for (MenuRow& row : menu_table_for(features)) {
    state.allowed[row.key] = std::move(row.values);
  }
  state.installed = places.installed;
  return state;
}

Json state_value(const State& state) {
  Json out = Json::object();
  out["launcher_version"] = kLauncherVersionText;
  out["config"] = config_to_json(state.config);
  Json settings = Json::object();
  for (const auto& [key, value] : state.settings) settings[key] = value;
  out["settings"] = std::move(settings);
  Json allowed = Json::object();
  for (const auto& [key, values] : state.allowed) allowed[key] = strings(values);
  out["allowed"] = std::move(allowed);
  out["installed"] = strings(state.installed);
  out["game_ok"] = state.game_ok;
  out["tables_ok"] = state.tables_ok;
  out["tables_needed"] = state.tables_needed;
  out["self_contained"] = state.self_contained;
  out["launcher_switches"] = state.launcher_switches;
  out["vehicle_auto_center_supported"] = state.vehicle_auto_center_supported;
  out["ultrawide_supported"] = state.ultrawide_supported;
  out["local_shadows_switch"] = state.local_shadows_switch;
  Json rows = Json::array();
  for (const F10Row& row : state.f10) {
    Json value = Json::object();
    value["key"] = row.key;
    value["group"] = row.group;
    value["values"] = strings(row.values);
    rows.push_back(std::move(value));
  }
  out["f10"] = std::move(rows);
  out["windows_hdr"] = state.windows_hdr ? Json(*state.windows_hdr) : Json(nullptr);
  out["picture_modes"] = state.picture_modes;
  out["amd_nitidez_supported"] = state.amd_nitidez_supported;
  out["settings_in_game"] = state.settings_in_game;
  out["texture_room_unused"] = state.texture_room_unused;
  out["texture_reserve_unused"] = state.texture_reserve_unused;
  out["profiles_useful"] = state.profiles_useful;
  out["gpu"] = gpu_value(state.gpu);
  out["pwsh_ok"] = state.pwsh_ok;
  out["versions_path"] = state.versions_path;
  out["platform"] = "windows";
  out["proton"] = "";
  out["proton_old"] = false;
  out["discord"] = *link_address("discord");
  out["web"] = *link_address("web");
  return out;
}

Result<std::string> state_to_json(State state) { return to_compact_json(state_value(state)); }

Result<Json> respond_state() { return state_value(build_state()); }

}  // namespace pm
