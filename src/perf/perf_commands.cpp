/*
 * Answers the launcher's performance commands: run history, version and run comparisons, PC
 * analysis, picture levels and memory figures. Most of them gather data through the perf modules
 * and return it as JSON. The two apply commands go further: they check what the selected version
 * supports, probe the PC, store the outcome and answer with the launcher's state. Errors from the
 * steps they depend on are passed back to the caller.
 */
#include "perf/perf_commands.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "perf/analysis.hpp"
#include "perf/compare.hpp"
#include "perf/history.hpp"
#include "perf/last_run.hpp"
#include "perf/levels.hpp"
#include "perf/memory.hpp"
#include "perf/pc.hpp"
#include "perf/recommend.hpp"
#include "state/config.hpp"
#include "state/gpu.hpp"
#include "state/paths.hpp"
#include "state/settings.hpp"
#include "state/state.hpp"
#include "state/versions.hpp"
#include "tasks/task_runner.hpp"

namespace pm {
namespace {

constexpr std::string_view kNoLevels =
    "the chosen version does not take these levels / la versión elegida no admite estos "
    "niveles";
constexpr std::string_view kSettingsInGame =
    "this version takes these settings only in the game's F1 menu";
// Bounds for the texture room that is stored from a recommendation: 40 would be saved as 50 and 99
// as 97.
constexpr std::uint32_t kRoomLowest = 50;
constexpr std::uint32_t kRoomHighest = 97;

// probe_pc blocks while it queries the system, so the commands go through run_blocking and do not
// call it directly.
PcInfo probe_on_pool() {
  return run_blocking([] { return probe_pc(); });
}

// The pairs the version's F1-menu table lists with the value allowed; the others are left
// out without a word.
std::map<std::string, std::string> allowed_pairs(const std::map<std::string, std::string>& pairs,
                                                 const MenuAllowed& table) {
  // A pair needs both a row for its key and its value in that row. An empty table therefore lets
  // nothing through.
  std::map<std::string, std::string> kept;
  for (const auto& [key, value] : pairs) {
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const MenuRow& r) { return r.key == key; });
    if (row == table.end()) continue;
    if (std::find(row->values.begin(), row->values.end(), value) == row->values.end()) continue;
    kept.emplace(key, value);
  }
  return kept;
}

}  // namespace

Result<Json> history_command(const Args&, const CallContext&) {
  Json list = Json::array();
  for (const Session& s : load_history()) list.push_back(serialize_session(s));
  return list;
}

Result<Json> compare_versions_command(const Args&, const CallContext&) {
  std::vector<VersionRow> rows = compare_versions_rows(load_history());
  // The rows are sorted before they are turned into JSON because the array carries their order to
  // the caller.
  sort_version_rows(rows);
  Json list = Json::array();
  for (const VersionRow& row : rows) list.push_back(version_row_json(row));
  return list;
}

Result<Json> last_run_command(const Args&, const CallContext&) {
  auto logs = preload_logs_dir();
  // The folder is settled first, so a failure there is returned before any log is looked at.
  if (!logs) return fail(logs.error());
  return run_comparison_json(run_blocking([&] { return compare_last_runs(*logs); }));
}

Result<Json> analyse_pc_command(const Args&, const CallContext&) {
  const PcInfo pc = probe_on_pool();
  const std::optional<bool> tables = selected_version_tables_state();
  // The report and the issue text read the facts back from pc.json; an analysis that cannot
  // keep them still answers in full.
  (void)write_pc_json(pc);
  return pc_report_json(pc, system_checks(pc, tables));
}

Result<Json> apply_recommendation_command(const Args&, const CallContext&) {
  const auto features = installed_version_features(load_config().selected);
  // Refused before the probe and before anything is written. A version whose features are not
  // known is let through here, whereas apply_level_command turns it away.
  if (features && features->settings_in_game) return fail(std::string(kSettingsInGame));
  const Recommendation rec = build_recommendation(probe_on_pool());
  const auto pairs = allowed_pairs(rec.settings, selected_version_menu_table());
  // The game's settings are written first; if that fails, the texture room in the configuration is
  // left alone.
  if (auto written = write_game_settings(pairs); !written) return fail(written.error());
  const std::uint32_t room = std::clamp(rec.texture_room, kRoomLowest, kRoomHighest);
  auto saved = update_config([&](Config& config) -> Status {
    config.texture_room = room;
    return {};
  });
  if (!saved) return fail(saved.error());
  return respond_state();
}

Result<Json> preset_levels_command(const Args&, const CallContext&) {
  const PcInfo pc = probe_on_pool();
  const Config config = load_config();
  const GpuContext context = f10_gpu_context(config.gpu_vendor);
  Json list = Json::array();
  for (const std::string_view name : kLevelNames) {
    // The preset is dereferenced without a test, so every name in kLevelNames must be one that
    // level_options accepts. The shadow switch is stored as "off" and is inverted for the call.
    list.push_back(
        level_preset_json(*level_options(name, pc, context, !config.clean_local_shadows_off)));
  }
  return list;
}

Result<Json> apply_level_command(const Args& args, const CallContext&) {
  const std::string& level = args.text(0);
  const auto features = installed_version_features(load_config().selected);
  // Unknown features count as no support, since the options stored below are of use only to a
  // version that takes them at its start.
  if (!features || !features->f10_start) return fail(std::string(kNoLevels));
  // Probed before update_config is entered, so the slow part does not run while the configuration
  // file is locked.
  const PcInfo pc = probe_on_pool();
  // The level is worked out from the configuration as it stands under the file's lock, so a
  // change made while the PC was probed is kept.
  auto saved = update_config([&](Config& config) -> Status {
    const auto preset = level_options(level, pc, f10_gpu_context(config.gpu_vendor),
                                      !config.clean_local_shadows_off);
    // Tested before the first assignment, so an unknown level leaves every field of the
    // configuration as it was.
    if (!preset) return fail("unknown level");
    config.own_picture = preset->picture;
    config.quality.clear();
    config.ray_tracing = preset->ray_tracing;
    config.rt_chosen = true;
    // All the keys a level may set are removed before the new ones go in; otherwise an option set
    // by the previous level but absent from this one would linger. Keys outside kLevelKeys are
    // kept unless the preset sets them.
    for (const std::string_view key : kLevelKeys) config.f10.erase(std::string(key));
    for (const auto& [key, value] : preset->options) config.f10[key] = value;
    return {};
  });
  if (!saved) return fail(saved.error());
  return respond_state();
}

Result<Json> vram_tier_info_command(const Args&, const CallContext&) {
  return vram_tier_json(read_vram_tier());
}

Result<Json> memory_advice_command(const Args&, const CallContext&) {
  return memory_advice_json(read_memory_advice());
}

}  // namespace pm
