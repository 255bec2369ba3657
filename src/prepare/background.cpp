#include "prepare/background.hpp"

#include "platform/services.hpp"
#include "prepare/cachestate.hpp"
#include "prepare/engineprep.hpp"
#include "prepare/launch_facts.hpp"
#include "prepare/markers.hpp"
#include "prepare/prepare.hpp"
#include "state/versions.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "tasks/operation_flags.hpp"

namespace pm {

namespace {

void prepare_in_background(const std::string& tag) {
  const auto version = installed_version(tag);
  if (!version) return;
  if (!uses_prepare_script(tag, version->folder, version->script_text)) return;
  const std::string experiment = choose_experiment(load_config(), version->script_text);
  if (!preparation_needed(load_config(), version->folder, experiment)) return;
  const auto log_dir = preload_logs_dir();
  if (!log_dir) return;

  BackgroundPrepareHold hold;
  if (!hold.held()) return;
  std::optional<std::string> why;
  try {
    const PrepareFingerprint launch =
        prepare_launch_fingerprint(load_config(), version->folder, experiment);
    ScriptRun run;
    run.tag = tag;
    run.version_dir = version->folder;
    run.experiment = experiment;
    run.log_dir = *log_dir;
    run.launch_env = launch.env;
    run.on_progress = emit_bg_prepare_progress;
    // A stop asked for since the flag was taken is meant for this job: it is kept.
    run.drop_old_request = false;
    if (auto result = start_prepare_script(run); !result) {
      why = result.error().why;
    } else {
      const auto cache_dir = user_shared_cache_dir();
      const auto digest = cached_file_sha256(version->folder / "pellmar-amd.exe");
      if (cache_dir && digest) {
        (void)record_launcher_prepared(*cache_dir, *digest, launch.fingerprint, unix_now_seconds());
      }
    }
  } catch (const std::exception& error) {
    why = error.what();
  }
  hold.release();
  emit_event(std::string(kBgPrepareEndEvent), why ? Json(*why) : Json(nullptr));
}

}  // namespace

void run_background_preparation(const std::string& tag) {
  // The job has a thread of its own, where nothing else would catch an error: one before it
  // took its flag ends it silently, like any other reason not to run.
  try {
    prepare_in_background(tag);
  } catch (const std::exception&) {
  }
}

void install_background_preparation() { set_background_prepare_job(run_background_preparation); }

}  // namespace pm
