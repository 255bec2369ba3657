#pragma once
// The outside world of a preparation for tests: a temporary data folder, the fake PowerShell 7
// found on PATH, fake versions whose preparation scripts are scenarios of the fake (see
// tests/tools/fake_scenario.hpp), real processes and time where a run needs them, and a log of
// every event sent.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "prepare/engineprep.hpp"
#include "prepare/launch_facts.hpp"
#include "support/data_folder.hpp"
#include "tasks/events.hpp"
#include "tasks/operation_flags.hpp"

namespace pm::test {

inline const std::filesystem::path kToolsDir = PM_TEST_TOOLS_DIR;

// Every event sent through it, or to the page in use while it lives.
class EventLog : public EventSink {
 public:
  using Hook = std::function<void(const std::string& name, const Json& payload)>;

  EventLog() { set_app_event_sink(this); }
  ~EventLog() override { set_app_event_sink(nullptr); }

  void emit(const std::string& name, const Json& payload) override {
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(name, payload);
      hook = hook_;
      changed_.notify_all();
    }
    if (hook) hook(name, payload);
  }

  // Called on the sending thread for every later event.
  void on_event(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

  std::vector<std::pair<std::string, Json>> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Json> payloads(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& [n, p] : all()) {
      if (n == name) out.push_back(p);
    }
    return out;
  }
  // The stages of the progress events of that name, in order.
  std::vector<std::string> stages(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& p : payloads(name)) out.push_back(p["stage"].get<std::string>());
    return out;
  }
  // Waits (at most a minute, so a fault fails instead of hanging) until an event of the name
  // was sent.
  bool wait_for(const std::string& name) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
      for (const auto& event : events_) {
        if (event.first == name) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
  Hook hook_;
};

inline void reset_operation_flags() {
  auto& flags = operation_flags();
  flags.background_prepare_running = false;
  flags.prepare_running = 0;
  flags.cancel_requested = false;
  flags.caches_deleting = false;
}

class PrepareWorld {
 public:
  // With real processes the runs start the fake programs and time is the system's; without,
  // the fake launcher records the starts and the fake clock moves only when told.
  explicit PrepareWorld(bool real_processes = true) {
    reset_operation_flags();
    set_launch_facts({});
    std::filesystem::create_directories(bin());
    // Under both names a search for PowerShell 7 may look for.
    for (const char* name : {"pwsh", "pwsh.exe"}) {
      std::filesystem::copy_file(kToolsDir / "pm_fake_pwsh", bin() / name);
    }
    data.fakes.env.vars["PATH"] = bin().string();
    Services replaced = data.fakes.services();
    if (real_processes) {
      replaced.launcher = native_services().launcher;
      replaced.clock = native_services().clock;
    }
    scope_.emplace(replaced);
  }
  ~PrepareWorld() {
    scope_.reset();
    set_launch_facts({});
    reset_operation_flags();
  }

  DataFolder data;
  EventLog events;

  std::filesystem::path bin() const { return data.temp.path() / "bin"; }
  // A file of the test's own (signals between the test and a scenario).
  std::filesystem::path file(const std::string& name) const { return data.temp.path() / name; }
  std::filesystem::path cache_dir() const { return data.data_dir() / "morva-cache"; }
  std::filesystem::path logs_dir() const { return data.data_dir() / "amd-preload-v1" / "logs"; }

  // An installed version that prepares through its own script, whose preparation script is
  // the given scenario. Its executable is its own (versions share no digest).
  std::filesystem::path script_version(const std::string& tag, const std::string& scenario,
                                       const std::string& play_script = "MORVA_DATA_DIR") const {
    const auto folder = data.install_version(tag, play_script);
    DataFolder::write_file(folder / "scripts" / "PREPARE_AMD.ps1", scenario);
    DataFolder::write_file(folder / "pellmar-amd.exe", "MZ " + tag);
    return folder;
  }

  // The port's record of pipelines it made, as a non-empty file in the shared cache folder.
  void port_made_pipelines() const {
    DataFolder::write_file(cache_dir() / "pipelines" / "created-pipelines.bin", "pipelines");
  }

  // A run of the version's preparation script as a caller sets it up: set "normal", the
  // preload logs folder.
  ScriptRun script_run(const std::filesystem::path& folder, const std::string& tag) const {
    ScriptRun run;
    run.tag = tag;
    run.version_dir = folder;
    run.experiment = "normal";
    run.log_dir = logs_dir();
    return run;
  }

  void remove_pwsh() const {
    for (const char* name : {"pwsh", "pwsh.exe"}) std::filesystem::remove(bin() / name);
  }

  void game_runs() { data.fakes.processes.set({{77, "pellmar-amd.exe"}}); }

 private:
  std::optional<ScopedServices> scope_;
};

}  // namespace pm::test
