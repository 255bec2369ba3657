/*
 * Builds the snapshot that the page shows and turns it into JSON. build_state first fixes one
 * reading of the configuration and of the version roots, then derives the feature flags, the GPU
 * block, the file checks and the settings from it, so the parts agree with each other. state_value
 * only formats a finished State, apart from a few constants and links it adds. Commands answer
 * through respond_state, which runs both steps anew.
 */
#include "state/state.hpp"

#include <algorithm>
#include <system_error>

#include "platform/files.hpp"
#include "state/gpu.hpp"
#include "state/links.hpp"
#include "state/state_facts.hpp"
#include "state/textures.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> fg_choices(std::string_view generation) {
  if (generation == "rtx50") return {"", "off", "dlss", "mfg"};
  if (generation == "rtx40") return {"", "off", "dlss"};
  // Any other generation ends here, an unknown or empty one included.
  return {"", "off", "fsr"};
}

// The script flags and the version folder are separate inputs: a version whose scripts cannot be
// read has a folder and no flags. The fields that depend on a missing input keep their defaults.
GpuInfo gpu_block(const Config& config, const std::optional<ScriptSwitches>& features,
                  const std::optional<fs::path>& version_folder) {
  const std::vector<GpuAdapter>& adapters = enumerate_gpus();
  GpuInfo gpu;
  gpu.detected = primary_gpu_vendor();
  gpu.vendor = config_gpu_vendor(config.gpu_vendor);
  const auto has_vendor = [&](std::uint32_t id) {
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const GpuAdapter& a) { return a.vendor_id == id; });
  };
  // A vendor is listed once however many of its cards there are, and AMD comes first whatever the
  // order of the adapters.
  if (has_vendor(kAmdVendorId)) gpu.present.emplace_back("AMD");
  if (has_vendor(kNvidiaVendorId)) gpu.present.emplace_back("NVIDIA");
  if (auto nvidia = largest_adapter_of(kNvidiaVendorId)) gpu.nvidia_name = nvidia->name;
  gpu.nv_generation = state_facts().nvidia_generation(adapters);
  gpu.nv_fg_choices = fg_choices(gpu.nv_generation);
  if (features) {
    gpu.supported = features->gpu_vendor_switch;
    gpu.frame_generator_key = features->frame_generator_key;
    gpu.mfg_unlocker_supported = features->mfg_unlocker_supported;
  }
  // Stands when there is no version folder to look into.
  gpu.dlss = "missing";
  if (version_folder) {
    gpu.mfg_unlocker_file = is_plain_file(*version_folder / "mfg" / "winmm.dll");
    gpu.dlss = state_facts().dlss_state(*version_folder);
    // The profile question is asked when the configured vendor comes out as NVIDIA and the script
    // takes the vendor switch; otherwise nv_profile keeps its default.
    if (gpu.vendor == "NVIDIA" && features && features->gpu_vendor_switch) {
      gpu.nv_profile = state_facts().nv_profile_supported(*version_folder / kPortExecutable);
    }
  }
  return gpu;
}

// The snapshot is written member by member with keys distinct by construction, each object
// sized beforehand: it is built on every refresh of the page.
Json strings(const std::vector<std::string>& list) {
  Json array = array_with_room(list.size());
  // get_ref needs the value to be an array already and throws on another type. Filling the array
  // through the reference also avoids a type check for each item.
  auto& items = array.get_ref<Json::array_t&>();
  for (const std::string& s : list) items.emplace_back(s);
  return array;
}

Json gpu_value(const GpuInfo& gpu) {
  // The number is the count of members appended below; keep the two in step when adding one.
  Json out = object_with_room(13);
  append_member(out, "supported", gpu.supported);
  append_member(out, "vendor", gpu.vendor);
  append_member(out, "detected", gpu.detected);
  append_member(out, "present", strings(gpu.present));
  append_member(out, "nvidia_name", gpu.nvidia_name);
  append_member(out, "nv_generation", gpu.nv_generation);
  append_member(out, "nv_fg_choices", strings(gpu.nv_fg_choices));
  append_member(out, "frame_generator_key", gpu.frame_generator_key);
  append_member(out, "mfg_unlocker_supported", gpu.mfg_unlocker_supported);
  append_member(out, "mfg_unlocker_file", gpu.mfg_unlocker_file);
  append_member(out, "dlss", gpu.dlss);
  append_member(out, "nv_profile", gpu.nv_profile);
  append_member(out, "dlss_version", kDlssPackVersion);
  return out;
}

}  // namespace

State build_state() {
  // Several parts of the snapshot look at the same files (the configuration, the scripts of
  // the version in use): each is read once, and all of them describe the same moment.
  const FileReadOnce read_once;
  State state;
  state.config = load_config();
  const Config& config = state.config;
  // One reading of the version roots serves every version question below, so that the
  // flags, the version files and the installed list all describe the same moment.
  const VersionPlaces places = VersionPlaces::read();
  // Gives the flags and the folder together when the selected version's scripts can be read. When
  // it gives nothing, the branch below still tries to find a folder.
  const std::optional<VersionInUse> in_use = places.version_in_use(config.selected);
  std::optional<ScriptSwitches> features;
  std::optional<fs::path> folder;
  if (in_use) {
    features = in_use->features;
    folder = in_use->folder;
  } else if (auto tag = places.find_version(config.selected)) {
    // Installed but its scripts cannot be read: no flags, yet its files are still looked at.
    if (auto dir = places.version_dir(*tag)) folder = std::move(*dir);
  }

  // Must come after `folder` is settled by either branch above, since the DLSS and profile checks
  // look at files in it.
  state.gpu = gpu_block(config, features, folder);
  const auto game_dir = usable_game_dir(config.game_dir);
  // Two conditions: the configured folder is usable, and the game's executable is a plain file in
  // it.
  state.game_ok = game_dir && is_plain_file(*game_dir / "game_scarlett_master.exe");
  if (auto tables = bcpack_tables_path(config.tables_path)) {
    state.tables_ok = bcpack_tables_file_ok(*tables);
  }
  // Without flags these members keep the defaults of State, so a version with unreadable scripts
  // claims no features here.
  if (features) {
    state.self_contained = features->self_contained;
    // The opposite of self_contained: a script that prepares its shaders itself needs no tables
    // from the player.
    state.tables_needed = !features->self_contained;
    state.launcher_switches = features->launcher_switches;
    state.settings_in_game = features->settings_in_game;
    state.texture_room_unused = features->texture_room_unused;
    state.texture_reserve_unused = features->texture_reserve_unused;
    state.vehicle_auto_center_supported = features->vehicle_auto_center_supported;
    state.amd_nitidez_supported = features->amd_nitidez_supported;
    state.picture_modes = features->picture_modes;
    state.ultrawide_supported = features->ultrawide_supported;
    // The F10 rows depend on the graphics card as well as on the script, so one GPU context serves
    // both the rows and the shadows switch.
    if (features->f10_start) {
      const GpuContext context = f10_gpu_context(config.gpu_vendor);
      state.f10 = f10_rows(context);
      state.local_shadows_switch = context.amd_rx9000;
    }
  }
  // False in one case: the settings are in the game and the script takes no launcher switches.
  // This reads the flags set above, so it has to follow them.
  state.profiles_useful = !(state.settings_in_game && !state.launcher_switches);
  state.windows_hdr = state_facts().displays_hdr_state();
  state.pwsh_ok = state_facts().pwsh_found();
  if (auto root = places.current_root()) state.versions_path = utf8_of(*root);
  // The selected version's own table serves both the check of the stored settings and the
  // allowed values; its folder comes from the same reading of the version roots.
  std::optional<MenuAllowed> version_table;
  // A selection that is not a release tag, or has no folder, leaves the table empty; the stored
  // settings are then checked against the built-in table alone.
  if (is_release_tag(config.selected)) {
    if (auto dir = places.version_dir(config.selected))
      version_table = script_menu_allowed_in(*dir);
  }
  state.settings = read_game_settings(version_table);
  // The rows are taken by reference so that their values can be moved out. If two rows had the
  // same key, the later one would replace the earlier.
  for (MenuRow& row : menu_table_for(features, version_table)) {
    state.allowed[row.key] = std::move(row.values);
  }
  state.installed = places.installed;
  return state;
}

// Makes the page's form of a State without reading the configuration or the version files again.
// The member names are what the page looks up, so renaming one here means changing the page too.
Json state_value(const State& state) {
  // Room for the 29 members appended below, the nested objects counting as one each.
  Json out = object_with_room(29);
  append_member(out, "launcher_version", kLauncherVersionText);
  append_member(out, "config", config_to_json(state.config));
  Json settings = object_with_room(state.settings.size());
  for (const auto& [key, value] : state.settings) append_member(settings, key, value);
  append_member(out, "settings", std::move(settings));
  Json allowed = object_with_room(state.allowed.size());
  for (const auto& [key, values] : state.allowed) append_member(allowed, key, strings(values));
  append_member(out, "allowed", std::move(allowed));
  append_member(out, "installed", strings(state.installed));
  append_member(out, "game_ok", state.game_ok);
  append_member(out, "tables_ok", state.tables_ok);
  append_member(out, "tables_needed", state.tables_needed);
  append_member(out, "self_contained", state.self_contained);
  append_member(out, "launcher_switches", state.launcher_switches);
  append_member(out, "vehicle_auto_center_supported", state.vehicle_auto_center_supported);
  append_member(out, "ultrawide_supported", state.ultrawide_supported);
  append_member(out, "local_shadows_switch", state.local_shadows_switch);
  Json rows = array_with_room(state.f10.size());
  for (const F10Row& row : state.f10) {
    // Each row becomes an object of its own and is then moved into the array, so its list of
    // values is not copied a second time.
    Json value = object_with_room(3);
    append_member(value, "key", row.key);
    append_member(value, "group", row.group);
    append_member(value, "values", strings(row.values));
    rows.get_ref<Json::array_t&>().push_back(std::move(value));
  }
  append_member(out, "f10", std::move(rows));
  // Three answers: true, false, or null when the display state could not be told. The page can
  // tell null from "off".
  append_member(out, "windows_hdr", state.windows_hdr ? Json(*state.windows_hdr) : Json(nullptr));
  append_member(out, "picture_modes", state.picture_modes);
  append_member(out, "amd_nitidez_supported", state.amd_nitidez_supported);
  append_member(out, "settings_in_game", state.settings_in_game);
  append_member(out, "texture_room_unused", state.texture_room_unused);
  append_member(out, "texture_reserve_unused", state.texture_reserve_unused);
  append_member(out, "profiles_useful", state.profiles_useful);
  append_member(out, "gpu", gpu_value(state.gpu));
  append_member(out, "pwsh_ok", state.pwsh_ok);
  append_member(out, "versions_path", state.versions_path);
  append_member(out, "platform", "windows");
  append_member(out, "proton", "");
  append_member(out, "proton_old", false);
  // Both links are dereferenced without a test, so link_address must go on knowing the names
  // "discord" and "web".
  append_member(out, "discord", *link_address("discord"));
  append_member(out, "web", *link_address("web"));
  return out;
}

// Takes the State by value and formats it as compact text; a failure can come from to_compact_json
// alone, as state_value has no error result.
Result<std::string> state_to_json(State state) { return to_compact_json(state_value(state)); }

// Builds the state from scratch, so a command that calls this after its write answers with what is
// now stored, not with what was sent.
Result<Json> respond_state() { return state_value(build_state()); }

}  // namespace pm
