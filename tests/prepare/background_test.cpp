// The background preparation after an install, and how it meets the foreground one and the
// stop protocol. Runs start the fake PowerShell 7; the version's preparation script is its
// scenario.
#include "prepare/background.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "prepare/engineprep.hpp"
#include "prepare/markers.hpp"
#include "prepare/prepare_world.hpp"
#include "releases/install.hpp"
#include "state/versions.hpp"
#include "support/zip_builder.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

const std::string kTag = "v2.1.0";

class Background : public ::testing::Test {
 protected:
  test::PrepareWorld world;

  // An installed older version that still needs its preparation.
  fs::path needing(const std::string& scenario) {
    // An older version counts as needing a preparation just when the port has made pipelines.
    // Without this line the job would return with no event and no script started.
    world.port_made_pipelines();
    return world.script_version(kTag, scenario);
  }
  // go() and touch() build the path from the same name, so a test lets a waiting script go on by
  // touching the name it passed here.
  std::string go(const std::string& name) { return "@wait-file " + world.file(name).string(); }
  void touch(const std::string& name) { DataFolder::write_file(world.file(name), ""); }
  // The payload is null after a success and the reason as text otherwise. Comparing the whole list
  // also shows that the end was told exactly once.
  std::vector<Json> ends() { return world.events.payloads("bg-prepare-end"); }
  // The job on a thread of its own, as the install starts it.
  std::future<void> start_job() {
    // launch::async forces a real thread. Under the default policy the job could be put off until
    // get(), and a test that first waits for an event would wait in vain. The future's destructor
    // waits for the job, so it cannot outlive the fixture's world.
    return std::async(std::launch::async, [] { run_background_preparation(kTag); });
  }
};

TEST_F(Background, PreparesRecordsAndEnds) {
  const fs::path folder = needing("@log run.log\n@progress PROGRESS 1/4\n" + go("go") + "\n");
  // The script prints its progress and then waits; this handler frees it once "translating" has
  // been reported. Otherwise the script could end before its line was read, and the list of stages
  // below would depend on timing.
  world.events.on_event([&](const std::string& name, const Json& payload) {
    if (name == "bg-prepare-progress" && payload["stage"] == "translating") touch("go");
  });
  run_background_preparation(kTag);
  EXPECT_EQ(world.events.stages("bg-prepare-progress"),
            (std::vector<std::string>{"start", "translating", "done"}));
  EXPECT_EQ(ends(), std::vector<Json>{Json(nullptr)});
  EXPECT_TRUE(world.events.payloads("prepare-progress").empty());
  EXPECT_EQ(read_launcher_prepared(world.cache_dir()).size(), 1u);
  EXPECT_FALSE(operation_flags().background_prepare_running.load());
  // Prepared now: a second job has nothing to do and says nothing.
  const auto before = world.events.all().size();
  run_background_preparation(kTag);
  EXPECT_EQ(world.events.all().size(), before);
  (void)folder;
}

TEST_F(Background, EndsSilentlyWhenThereIsNothingToDo) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  // The cases run in this order on one world and build on each other. Pipelines made for earlier
  // cases have to be removed for the fourth, and the last one takes the flag and keeps it, so a
  // case added after it would stay silent for that reason alone.
  const Case cases[] = {
      {"not installed", [] {}},
      {"no start script", [&] { fs::remove(needing("@exit 0") / "scripts" / "PLAY_AMD.ps1"); }},
      {"the preload route",
       [&] {
         world.port_made_pipelines();
         world.data.install_version("v0.1.0", "");
       }},
      {"the port made no pipelines yet",
       [&] {
         fs::remove_all(world.cache_dir());
         world.script_version(kTag, "@exit 0");
       }},
      {"another job holds the flag",
       [&] {
         needing("@exit 0");
         ASSERT_TRUE(take_background_prepare());
       }},
  };
  for (const Case& c : cases) {
    c.arrange();
    const auto before = world.events.all().size();
    run_background_preparation(std::string(c.name) == "the preload route" ? "v0.1.0" : kTag);
    EXPECT_EQ(world.events.all().size(), before) << c.name;
    EXPECT_EQ(operation_flags().prepare_running.load(), 0) << c.name;
  }
  EXPECT_TRUE(operation_flags().background_prepare_running.load());  // still the other job's
  // The test took the flag itself and so gives it back; the job does not clear a flag it failed to
  // take.
  release_background_prepare();
}

TEST_F(Background, ACancelEndsItWithCancelledAndNoFailureEvent) {
  // The script hangs after its progress line, so the cancel alone can end the run, and it comes
  // while the script is at work.
  needing("@log run.log\n@progress PROGRESS 1/4\n@hang\n");
  world.events.on_event([&](const std::string& name, const Json& payload) {
    if (name == "bg-prepare-progress" && payload["stage"] == "translating") {
      operation_flags().cancel_requested = true;  // what cancel_prepare does
    }
  });
  run_background_preparation(kTag);
  EXPECT_EQ(ends(), std::vector<Json>{Json("cancelled")});
  EXPECT_TRUE(world.events.payloads("prepare-failed").empty());
  // A cancelled run leaves no record, so it does not pass for a finished preparation later.
  EXPECT_TRUE(read_launcher_prepared(world.cache_dir()).empty());
}

TEST_F(Background, AFailureEndsWithItsReasonOnly) {
  needing("@out something broke\n@exit 2\n");
  run_background_preparation(kTag);
  EXPECT_EQ(ends(), std::vector<Json>{Json(preparation_failure_text(2))});
  EXPECT_TRUE(world.events.payloads("prepare-failed").empty());
}

TEST_F(Background, AStopAskedWhileTheJobGetsReadyIsKept) {
  // The stop arrives after the job took its flag and before its run starts; the run used to
  // drop it and prepare to the end.
  needing("@sleep 2000\n@exit 0\n");
  // The job asks for these facts before it takes its flag and again afterwards. Each call asks for
  // the stop, so one request falls between the taking of the flag and the start of the run.
  set_launch_facts({nullptr, [](const Config&, const fs::path&, std::string_view experiment) {
                      operation_flags().cancel_requested = true;
                      return PrepareFingerprint{{}, std::string(experiment) + "+000000000000"};
                    }});
  run_background_preparation(kTag);
  EXPECT_EQ(ends(), std::vector<Json>{Json("cancelled")});
}

TEST_F(Background, AThrownErrorStillGivesTheFlagBack) {
  needing("@exit 0\n");
  // The first reading (is a preparation needed?) works, the one after the flag is taken not.
  auto calls = std::make_shared<std::atomic<int>>(0);
  // The counter is shared through a pointer, so copies of the lambda count together: call 1
  // returns a fingerprint, call 2 throws, and the text of the exception becomes the reason in the
  // end event.
  set_launch_facts({nullptr, [calls](const Config&, const fs::path&, std::string_view e) {
                      if (++*calls > 1) throw std::runtime_error("the settings could not be read");
                      return PrepareFingerprint{{}, std::string(e) + "+000000000000"};
                    }});
  run_background_preparation(kTag);
  EXPECT_EQ(ends(), std::vector<Json>{Json("the settings could not be read")});
  EXPECT_FALSE(operation_flags().background_prepare_running.load());
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
}

TEST_F(Background, TheStopProtocolEndsTheJobAndWaitsForIt) {
  needing("@log run.log\n@hang\n");
  auto job = start_job();
  // Progress shows that the job holds its flag and has begun; a stop asked earlier might find
  // nothing to stop.
  ASSERT_TRUE(world.events.wait_for("bg-prepare-progress"));
  stop_background_preparation();
  // Checked before job.get(), so the stop call itself must have waited until the flag was given
  // back.
  EXPECT_FALSE(operation_flags().background_prepare_running.load());
  job.get();
  EXPECT_EQ(ends(), std::vector<Json>{Json("cancelled")});
}

TEST_F(Background, AForegroundPreparationStopsTheBackgroundOneFirst) {
  needing("@log run.log\n@hang\n");
  auto job = start_job();
  ASSERT_TRUE(world.events.wait_for("bg-prepare-progress"));
  // The foreground run of another version, through the command.
  world.script_version("v2.4.0", "@exit 0\n");
  const auto answer = test::call_command("prepare_version", {{"tag", "v2.4.0"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
  job.get();
  EXPECT_EQ(ends(), std::vector<Json>{Json("cancelled")});
  // The stop meant for the background run does not carry over: the foreground run still goes from
  // start to done.
  EXPECT_EQ(world.events.stages("prepare-progress"), (std::vector<std::string>{"start", "done"}));
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
}

// The install starts the job for older versions once the new folder is in place.
std::mutex g_started_mutex;
// Filled by record_job and read by the test, possibly on different threads, so each use holds
// g_started_mutex. The list outlives a test, hence the clear() at the start.
std::vector<std::string> g_started;
std::condition_variable g_started_changed;
void record_job(const std::string& tag) {
  std::lock_guard lock(g_started_mutex);
  g_started.push_back(tag);
  g_started_changed.notify_all();
}

TEST_F(Background, TheInstallStartsItForOlderVersionsOnly) {
  {
    std::lock_guard lock(g_started_mutex);
    g_started.clear();
  }
  set_background_prepare_job(record_job);
  const auto root = world.data.launcher_dir() / "versions";
  const auto install = [&](const std::string& tag) {
    const std::string exe = "port " + tag;
    const std::string zip = test::zip_bytes(
        {test::ZipEntry::file("pellmar-amd.exe", exe),
         test::ZipEntry::file("build-info.json", R"({"sha256": ")" + sha256_hex(exe) + R"("})")});
    DataFolder::write_file(root / (tag + ".zip.part"), zip);
    return complete_engine_install(tag, root, root / (tag + ".zip.part"),
                                   root / (tag + ".staging"), app_events());
  };
  ASSERT_TRUE(install("v2.2.0"));
  ASSERT_TRUE(install("v2.1.0"));
  // The game starts after the install's own check: no job.
  world.data.fakes.processes.script = {{}, {{9, "pellmar-amd.exe"}}};
  ASSERT_TRUE(install("v2.0.0"));
  std::unique_lock lock(g_started_mutex);
  ASSERT_TRUE(
      g_started_changed.wait_for(lock, std::chrono::minutes(1), [] { return !g_started.empty(); }));
  // v2.2.0 does not count as an older version, and the install of v2.0.0 met a running game, so
  // one tag is left.
  EXPECT_EQ(g_started, std::vector<std::string>{"v2.1.0"});
  set_background_prepare_job(nullptr);
}

}  // namespace
}  // namespace pm
