// The preparation commands through the dispatcher, against the fake PowerShell 7 and the fake
// port executable.
#include "prepare/prepare_commands.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "prepare/engineprep.hpp"
#include "prepare/markers.hpp"
#include "prepare/prepare_world.hpp"
#include "state/config.hpp"
#include "support/game_image_lock.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::DataFolder;

// Parameter line that a fake version's script is given when a test needs more sets than "normal".
// The names are read from the ValidateSet list that stands before $Experiment, so a configured set
// outside this list falls back to "normal".
const std::string kExperiments = "[ValidateSet('normal','rt-lite','mono')][string]$Experiment\n";

// Each test gets its own data folder, fake services and event log from the world. The helpers call
// commands by name through the dispatcher, so a test sees both the command's answer and the events
// that were sent on the way.
class PrepareCommands : public ::testing::Test {
 protected:
  // Filled by preload_version alone, since the script route starts no process under the game's
  // image name. It is declared before the world, so it is destroyed after it and the lock outlasts
  // the world's teardown.
  std::optional<test::GameImageLock> game_image;
  test::PrepareWorld world;

  Result<Json> prepare(const std::string& tag) {
    return call_command("prepare_version", {{"tag", tag}});
  }
  Result<Json> status(const std::string& tag) {
    return call_command("prepare_status", {{"tag", tag}});
  }
  Result<Json> cache_state(const std::string& tag) {
    return call_command("cache_state", {{"tag", tag}});
  }
  // Changes the stored configuration in place, so settings from an earlier call in the same test
  // stay in force unless they are set again. The ASSERT returns from this helper, not from the
  // test that called it.
  void configure(const std::function<void(Config&)>& change) {
    ASSERT_TRUE(update_config([&](Config& config) -> Status {
      change(config);
      return {};
    }));
  }
  // An older version that the port's own tool prepares, with a game folder to prepare from.
  fs::path preload_version(const std::string& play_script = "") {
    // The fake port runs under the game's image name.
    if (!game_image) game_image.emplace();
    // The version starts with an executable written by install_version. That file has to be
    // removed first, because copy_file without options fails when the target exists.
    const fs::path folder = world.data.install_version("v0.1.0", play_script);
    fs::remove(folder / "pellmar-amd.exe");
    fs::copy_file(test::kToolsDir / "pm_fake_port", folder / "pellmar-amd.exe");
    DataFolder::write_file(folder / "build-info.json",
                           "{\"sha256\": \"" + std::string(64, 'f') + "\"}");
    return folder;
  }
  // Creates the folder but does not choose it. The test has to store the path in game_dir itself,
  // which lets ThePreloadRoute check the answer without a folder first.
  fs::path game_folder() {
    const fs::path game = world.data.temp.path() / "game";
    DataFolder::write_file(game / "shaders.rpf", "x");
    DataFolder::write_file(game / "game_scarlett_master.exe", "x");
    return game;
  }
};

// The success path from end to end: the status before, the events in between, the record in the
// cache folder, and the status read back from that record.
TEST_F(PrepareCommands, TheScriptRoutePreparesAndRecords) {
  world.script_version("v2.3.0", "@log run.log\n@progress PROGRESS 3/4\n@exit 0\n");
  EXPECT_EQ(status("v2.3.0"), (Json{{"mode", "normal"}, {"prepared", false}}));
  EXPECT_EQ(prepare("v2.3.0"), Json(nullptr));
  const auto stages = world.events.stages("prepare-progress");
  // The count is a lower bound because the 3/4 line may or may not be picked up before the script
  // exits. What is fixed is the first and the last stage.
  ASSERT_GE(stages.size(), 2u);
  EXPECT_EQ(stages.front(), "start");
  EXPECT_EQ(stages.back(), "done");
  // The closing event reports 1 of 1 with no time left, whatever the script counted last, here 3
  // of 4.
  EXPECT_EQ(world.events.payloads("prepare-progress").back(),
            (Json{{"tag", "v2.3.0"}, {"stage", "done"}, {"done", 1}, {"total", 1}, {"eta_s", 0}}));
  EXPECT_TRUE(world.events.payloads("prepare-failed").empty());
  EXPECT_EQ(read_launcher_prepared(world.cache_dir()).size(), 1u);
  EXPECT_EQ(status("v2.3.0"), (Json{{"mode", "normal"}, {"prepared", true}}));
}

TEST_F(PrepareCommands, AFailureIsAnsweredAndSentOnce) {
  world.script_version("v2.3.0", "@out it broke\n@exit 2\n");
  // The exit code 2 becomes one text that serves twice, as the command's error and as the event's
  // "why". The event also carries the script's output, which the answer leaves out.
  const auto answer = prepare("v2.3.0");
  EXPECT_EQ(answer, fail(preparation_failure_text(2)));
  const auto failures = world.events.payloads("prepare-failed");
  ASSERT_EQ(failures.size(), 1u);
  // The scenario opens no log, so the script's own output is the single part.
  EXPECT_EQ(
      failures[0],
      (Json{{"tag", "v2.3.0"},
            {"why", preparation_failure_text(2)},
            {"parts",
             Json::array({Json{{"source", "script"}, {"lines", Json::array({"it broke"})}}})}}));
}

TEST_F(PrepareCommands, ARefusalBeforeTheScriptIsSentWithoutParts) {
  world.script_version("v2.3.0", "@exit 0\n");
  // Puts the game's image name into the fake process list. The scenario would exit with 0, so the
  // failure can only come from the check made ahead of the script. Having no output to show, its
  // event has an empty parts array rather than a missing key.
  world.game_runs();
  EXPECT_EQ(prepare("v2.3.0"), fail("close the game before preparing"));
  EXPECT_EQ(world.events.payloads("prepare-failed"),
            std::vector<Json>{(Json{{"tag", "v2.3.0"},
                                    {"why", "close the game before preparing"},
                                    {"parts", Json::array()}})});
}

TEST_F(PrepareCommands, CancelStopsTheRunWithoutAFailure) {
  // The script hangs after its first progress line, so the run can end through the cancel alone.
  // The test cancels from inside the event hook, on the thread that sent the event. That works
  // because EventLog calls the hook after releasing its mutex.
  world.script_version("v2.3.0", "@log run.log\n@progress PROGRESS 1/10\n@hang\n");
  world.events.on_event([](const std::string& name, const Json& payload) {
    if (name == "prepare-progress" && payload["stage"] == "translating") {
      EXPECT_EQ(call_command("cancel_prepare"), Json(nullptr));
    }
  });
  EXPECT_EQ(prepare("v2.3.0"), fail("cancelled"));
  // Neither "done" nor "prepare-failed" follows a cancel: the answer "cancelled" is the one sign
  // of it, and no prepared record is left behind.
  EXPECT_EQ(world.events.stages("prepare-progress"),
            (std::vector<std::string>{"start", "translating"}));
  EXPECT_TRUE(world.events.payloads("prepare-failed").empty());
  EXPECT_TRUE(read_launcher_prepared(world.cache_dir()).empty());
}

TEST_F(PrepareCommands, ACancelWithNothingRunningStopsNothingLater) {
  world.script_version("v2.3.0", "@exit 0\n");
  // With no run to stop, the command still succeeds and leaves the flag set. The preparation that
  // follows must not take this old request for its own, or it would answer "cancelled" at once.
  EXPECT_EQ(call_command("cancel_prepare"), Json(nullptr));
  EXPECT_TRUE(operation_flags().cancel_requested.load());
  EXPECT_EQ(prepare("v2.3.0"), Json(nullptr));
}

TEST_F(PrepareCommands, AnswersForVersionsThatCannotBePrepared) {
  // The tag's form is checked before the disk: "bad tag" has a blank and is invalid, while v9.9.9
  // is well formed and merely not installed.
  EXPECT_EQ(prepare("bad tag"), fail("invalid version"));
  EXPECT_EQ(status("bad tag"), fail("invalid version"));
  EXPECT_EQ(prepare("v9.9.9"), fail("this version is not installed"));
  world.script_version("v2.3.0", "@exit 0\n");
  // Both names have to go, since the world puts the fake on PATH as pwsh and as pwsh.exe.
  world.remove_pwsh();
  EXPECT_EQ(prepare("v2.3.0"), fail("PowerShell 7 is required"));
}

TEST_F(PrepareCommands, StatusNamesTheSetItWouldPrepare) {
  world.script_version("v2.3.0", "@exit 0\n", kExperiments);
  configure([](Config& c) { c.ray_tracing = true; });
  EXPECT_EQ(status("v2.3.0"), (Json{{"mode", "rt-lite"}, {"prepared", false}}));
  // Ray tracing has to be switched off here, because it takes precedence over the configured name:
  // with it on, the answer would stay "rt-lite" whatever the experiment says.
  configure([](Config& c) {
    c.ray_tracing = false;
    c.experiment = "mono";
  });
  EXPECT_EQ(status("v2.3.0"), (Json{{"mode", "mono"}, {"prepared", false}}));
}

TEST_F(PrepareCommands, ThePreloadRoute) {
  // The script lists three sets but has a block for "mono" alone. The tag is older than the ones
  // that take the script route, and the text holds none of the markers that would override that,
  // so the port's own tool is used.
  preload_version(kExperiments + "'mono' { return [ordered]@{ PELLMAR_MONO = '1' } }\n");
  // No game folder chosen yet.
  EXPECT_EQ(prepare("v0.1.0"), fail("choose the folder that holds game_scarlett_master.exe first"));
  const fs::path game = game_folder();
  configure([&](Config& c) {
    c.game_dir = game.string();
    c.ray_tracing = true;  // rt-lite is listed but has no block
  });
  EXPECT_EQ(prepare("v0.1.0"), fail("this version's script does not name that set"));
  // From here the set has a block, so the same command that was refused above goes through, and
  // the status turns from not prepared to prepared for "mono".
  configure([](Config& c) {
    c.ray_tracing = false;
    c.experiment = "mono";
  });
  EXPECT_EQ(status("v0.1.0"), (Json{{"mode", "mono"}, {"prepared", false}}));
  EXPECT_EQ(prepare("v0.1.0"), Json(nullptr));
  EXPECT_EQ(world.events.stages("prepare-progress"), (std::vector<std::string>{"start", "done"}));
  EXPECT_EQ(status("v0.1.0"), (Json{{"mode", "mono"}, {"prepared", true}}));
  EXPECT_TRUE(world.events.payloads("prepare-failed").empty());
}

TEST_F(PrepareCommands, ThePreloadRouteSendsNoFailureEvent) {
  // The play script is empty, which is enough for the set "normal": that set needs no block of its
  // own.
  const fs::path folder = preload_version();
  // Scenario for the fake port, placed beside its executable. Exit code 1 is turned into the same
  // failure text as on the script route, but here a caller learns of it from the answer alone.
  DataFolder::write_file(folder / "port-preload.txt", "@exit 1\n");
  const fs::path game = game_folder();
  configure([&](Config& c) { c.game_dir = game.string(); });
  EXPECT_EQ(prepare("v0.1.0"), fail(preparation_failure_text(1)));
  EXPECT_TRUE(world.events.payloads("prepare-failed").empty());
}

// This command is stricter than prepare_status. The status turns to prepared on the launcher's
// record alone, as the first test shows, while the state here also waits for the port's pipelines
// file.
TEST_F(PrepareCommands, CacheStateOfTheScriptRoute) {
  world.script_version("v2.3.0", "@exit 0\n");
  // Before a first preparation the command answers with zeros and a null "last" instead of
  // failing. The mode and in_game are filled in even then.
  const auto empty = cache_state("v2.3.0");
  EXPECT_EQ(empty, (Json{{"last", nullptr},
                         {"last_when", 0},
                         {"library_bytes", 0},
                         {"library_when", 0},
                         {"shaders_kept", false},
                         {"prepared", false},
                         {"prepared_when", 0},
                         {"mode", "normal"},
                         {"in_game", true}}));
  ASSERT_EQ(prepare("v2.3.0"), Json(nullptr));
  // Prepared, but the port has made no pipelines yet.
  EXPECT_EQ((*cache_state("v2.3.0"))["prepared"], false);
  world.port_made_pipelines();
  // An entry inside the shaders folder is what makes shaders_kept true.
  fs::create_directories(world.cache_dir() / "shaders" / "s");
  const auto state = *cache_state("v2.3.0");
  EXPECT_EQ(state["prepared"], true);
  // The size of the pipelines file, which holds the nine characters "pipelines". Its time also
  // serves as prepared_when, so the two times below are equal.
  EXPECT_EQ(state["library_bytes"], 9);
  EXPECT_EQ(state["prepared_when"], state["library_when"]);
  EXPECT_EQ(state["shaders_kept"], true);
  world.data.forget_local_app_data();
  EXPECT_EQ(cache_state("v2.3.0"), fail("LOCALAPPDATA is not set"));
}

TEST_F(PrepareCommands, CacheStateOfThePreloadArea) {
  const fs::path area = world.data.data_dir() / "amd-preload-v1";
  // The first line gives the shader count of 1200, and the set name rt-lite in the second gives
  // the kind "rt". Counts that the log does not mention come back as 0.
  DataFolder::write_file(area / "logs" / "launcher-1-prepare.log",
                         "1200 shaders in the cache\nprepared for rt-lite\n");
  DataFolder::write_file(area / "cache" / "pipelines" / "host-pipelines.bin", "lib");
  // Unlike prepare_version, this command does not refuse an empty, malformed or unknown tag. It
  // describes the shared preload area, with an empty mode and prepared false because there is no
  // version to judge.
  for (const std::string tag : {"", "not a tag", "v9.9.9"}) {
    const auto state = cache_state(tag);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["last"], (Json{{"shaders", 1200},
                                      {"untranslated", 0},
                                      {"pipelines_known", 0},
                                      {"pipelines_ready", 0},
                                      {"library", 0},
                                      {"kind", "rt"}}));
    EXPECT_GT((*state)["last_when"], 0);
    EXPECT_EQ((*state)["library_bytes"], 3);
    EXPECT_EQ((*state)["mode"], "");
    EXPECT_EQ((*state)["prepared"], false);
    EXPECT_EQ((*state)["in_game"], false);
  }
  const fs::path folder = preload_version();
  // Writes the record directly instead of running the fake port. The library file from above is
  // still in place, so the version counts as prepared.
  ASSERT_TRUE(record_prepared_set(folder, "normal"));
  const auto state = *cache_state("v0.1.0");
  EXPECT_EQ(state["mode"], "normal");
  EXPECT_EQ(state["prepared"], true);
  EXPECT_GT(state["prepared_when"], 0);
  world.data.forget_local_app_data();
  EXPECT_EQ(cache_state(""), fail("LOCALAPPDATA is not set"));
}

}  // namespace
}  // namespace pm
