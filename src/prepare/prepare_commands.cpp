/*
 * Answers the preparation commands, sending each version down one of two routes: its own script,
 * or the "preload" verb of its executable. uses_prepare_script makes that choice in the prepare,
 * status and cache commands alike, so they agree on the route of a version. The mode comes from
 * the saved configuration and the script text through choose_experiment. The long runs and scans
 * go through run_blocking, and a cancel reaches a preload run through a shared flag or the call's
 * token.
 */
#include "prepare/prepare_commands.hpp"

#include "platform/services.hpp"
#include "prepare/cachestate.hpp"
#include "prepare/engineprep.hpp"
#include "prepare/launch_facts.hpp"
#include "prepare/markers.hpp"
#include "prepare/preload.hpp"
#include "prepare/prepare.hpp"
#include "state/versions.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "tasks/operation_flags.hpp"
#include "tasks/task_runner.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

Result<Json> answer(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

// Both routes fill the same keys, so a reader needs no separate case for either; `in_game` is true
// for the script route. Figures that a route does not measure keep the defaults of CacheScan.
Json cache_state_json(const CacheScan& scan, bool prepared, std::uint64_t prepared_when,
                      const std::string& mode, bool in_game) {
  Json out = Json::object();
  out["last"] = scan.last ? last_preparation_json(*scan.last) : Json(nullptr);
  out["last_when"] = scan.last_when;
  out["library_bytes"] = scan.library_bytes;
  out["library_when"] = scan.library_when;
  out["shaders_kept"] = scan.shaders_kept;
  out["prepared"] = prepared;
  out["prepared_when"] = prepared_when;
  out["mode"] = mode;
  out["in_game"] = in_game;
  return out;
}

// The configuration is loaded once, so the folder that is checked, the folder that is used and the
// chosen set belong to the same saved state.
Status prepare_through_preload(const CallContext& call, const std::string& tag,
                               const InstalledVersion& version) {
  const Config config = load_config();
  if (!game_folder_has_exe(config.game_dir)) {
    return fail("choose the folder that holds game_scarlett_master.exe first");
  }
  const std::string set = choose_experiment(config, version.script_text);
  auto pairs = script_env_set(version.script_text, set);
  if (!pairs) return fail("this version's script does not name that set");
  PreloadRun run;
  run.tag = tag;
  run.version_dir = version.folder;
  run.game_dir = path_from_utf8(config.game_dir);
  run.set = set;
  run.set_pairs = std::move(*pairs);
  run.on_progress = prepare_progress_emitter(*call.events);
  run.cancel = call.cancel;
  // The lambda refers to the local `run`, which works because run_blocking hands back its result
  // and so ends before this function does.
  return run_blocking([&] { return run_engine_preload(run); });
}

}  // namespace

Status run_script_preparation(const CallContext& call, const std::string& tag,
                              const fs::path& version_dir, const std::string& experiment,
                              const fs::path& log_dir) {
  // Taken before the script starts and recorded after it succeeds, so the record describes the
  // settings the run began with, even if the configuration is changed meanwhile.
  const PrepareFingerprint launch =
      prepare_launch_fingerprint(load_config(), version_dir, experiment);
  ScriptRun run;
  run.tag = tag;
  run.version_dir = version_dir;
  run.experiment = experiment;
  run.log_dir = log_dir;
  run.launch_env = launch.env;
  run.on_progress = prepare_progress_emitter(*call.events);
  run.cancel = call.cancel;
  if (auto result = start_prepare_script(run); !result) {
    const PrepareFailed& failed = result.error();
    // A stop on request returns before the event is sent, so listeners do not see it as a failure.
    if (failed.why == "cancelled") return fail("cancelled");
    try {
      call.events->emit(std::string(kPrepareFailedEvent), prepare_failed_json(failed));
    } catch (...) {
      // The answer carries the reason as well.
    }
    return fail(failed.why);
  }
  auto cache_dir = user_shared_cache_dir();
  if (!cache_dir) return fail(cache_dir.error());
  // The record is tied to the contents of the executable. Without a digest the call fails and
  // nothing is recorded, although the script itself succeeded.
  const auto digest = cached_file_sha256(version_dir / "pellmar-amd.exe");
  if (!digest) return fail("this version is not installed");
  return record_launcher_prepared(*cache_dir, *digest, launch.fingerprint, unix_now_seconds());
}

// The order matters: a background preparation is stopped before the version is made ready, and the
// version is looked up only afterwards, so the route and script text reflect what that step left.
Result<Json> prepare_version_command(const Args& args, const CallContext& call) {
  const std::string& tag = args.text(0);
  run_blocking([] { stop_background_preparation(); });
  if (auto ready = prepare_version_ready(tag); !ready) return fail(ready.error());
  auto version = installed_version(tag);
  if (!version) return fail(version.error());
  if (!uses_prepare_script(tag, version->folder, version->script_text)) {
    // No run_blocking here, since prepare_through_preload already wraps its long part in it.
    return answer(prepare_through_preload(call, tag, *version));
  }
  const std::string experiment = choose_experiment(load_config(), version->script_text);
  auto log_dir = preload_logs_dir();
  if (!log_dir) return fail(log_dir.error());
  return answer(run_blocking(
      [&] { return run_script_preparation(call, tag, version->folder, experiment, *log_dir); }));
}

Result<Json> prepare_status_command(const Args& args, const CallContext&) {
  const std::string& tag = args.text(0);
  auto version = installed_version(tag);
  if (!version) return fail(version.error());
  const std::string mode = choose_experiment(load_config(), version->script_text);
  bool prepared = false;
  if (uses_prepare_script(tag, version->folder, version->script_text)) {
    // The script route compares with the current configuration, while the preload route looks for
    // a record of this mode. Choosing another experiment can therefore turn the answer to false.
    prepared = !preparation_needed(load_config(), version->folder, mode);
  } else {
    prepared = prepared_for_set(version->folder, mode).has_value();
  }
  Json out = Json::object();
  out["mode"] = mode;
  out["prepared"] = prepared;
  return out;
}

// Unlike prepare_status_command, a version that cannot be found is no error here: it takes the
// lower route and is answered with an empty mode, not prepared, and time 0.
Result<Json> cache_state_command(const Args& args, const CallContext&) {
  const std::string& tag = args.text(0);
  auto version = installed_version(tag);
  if (version && uses_prepare_script(tag, version->folder, version->script_text)) {
    auto cache_dir = user_shared_cache_dir();
    if (!cache_dir) return fail(cache_dir.error());
    const Config config = load_config();
    const std::string mode = choose_experiment(config, version->script_text);
    const auto [state, needed] = run_blocking([&] {
      const CreatedPipelinesState created = created_pipelines_state(*cache_dir);
      return std::pair(created, preparation_needed(config, version->folder, mode));
    });
    CacheScan scan;
    scan.library_bytes = state.size;
    scan.library_when = state.modified;
    scan.shaders_kept = state.has_shaders;
    // An empty library counts as not prepared even when no preparation is needed. The time given
    // is the library's own modification time, whatever `prepared` says.
    return cache_state_json(scan, !needed && state.size != 0, state.modified, mode, true);
  }

  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  // The path contains no tag, so the scan gives the same figures whichever version on this route
  // is asked about.
  const fs::path area = *data_dir / "amd-preload-v1";
  const CacheScan scan = run_blocking([&] { return scan_preload_area(area); });
  std::string mode;
  std::optional<std::uint64_t> when;
  // Looked up afresh because the scan can take a while and the version may have changed or gone
  // since the first lookup.
  if (auto again = installed_version(tag)) {
    mode = choose_experiment(load_config(), again->script_text);
    when = prepared_for_set(again->folder, mode);
  }
  return cache_state_json(scan, when.has_value(), when.value_or(0), mode, false);
}

Result<Json> stop_background_prepare_command(const Args&, const CallContext&) {
  run_blocking([] { stop_background_preparation(); });
  return Json(nullptr);
}

// Only sets the flag and answers at once, before the run has ended. The preload loop sees it on
// its next pass, normally within one 300 ms wait for lines.
Result<Json> cancel_prepare_command(const Args&, const CallContext&) {
  operation_flags().cancel_requested.store(true);
  return Json(nullptr);
}

}  // namespace pm
