/*
 * Tests the preparation run that starts the game's tool over the game files, from parsing its
 * output lines to recording the result. A line becomes a progress entry, PreloadReports thins the
 * entries out and adds a time estimate, and the run's callback receives what is left. The Preload
 * tests put a fake tool in the version's folder and steer it with a script file written before the
 * run. They then check the reports, the log, the environment and arguments the tool received, and
 * the markers. Markers appear only after the tool has ended well.
 */
#include "prepare/preload.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/env_guard.hpp"
#include "prepare/markers.hpp"
#include "prepare/prepare_world.hpp"
#include "support/game_image_lock.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using Entry = std::optional<ProgressEntry>;

TEST(PreloadLines, ToolGrammar) {
  struct Case {
    std::string line;
    Entry expected;
  };
  // A "to make" line starts compiling at 0 with that count as the total, and nothing left to make
  // gives no entry. A part that should hold the count but does not parse voids the line, even when
  // a valid part follows. Done is capped at the total, so 5000 of 4000 reads as 4000. Signs and
  // numbers beyond 64 bits are refused, not wrapped. The shaders line carries no total, so it is
  // 0.
  const Case cases[] = {
      {"  4000 pipelines known; 350 to make  ", ProgressEntry{"compiling", 0, 350}},
      {"4000 pipelines known; 10 cached; 350 to make", ProgressEntry{"compiling", 0, 350}},
      {"4000 pipelines known; 0 to make", std::nullopt},
      {"4000 pipelines known", std::nullopt},
      {"4000 pipelines known; x to make; 5 to make", std::nullopt},
      {"120 of 4000, 35 s", ProgressEntry{"compiling", 120, 4000}},
      {"5000 of 4000, 1 s", ProgressEntry{"compiling", 4000, 4000}},
      {"120 of 4000, s", std::nullopt},
      {"120 of 0, 3 s", std::nullopt},
      {"120 of 4000 pipelines in the cache", ProgressEntry{"pipelines", 120, 4000}},
      {"120 of 4000 pipelines", std::nullopt},
      {"120 of 0 in the cache", std::nullopt},
      {"5123 shaders in the cache", ProgressEntry{"shaders", 5123, 0}},
      {"+7 shaders in the cache", std::nullopt},
      {"-7 of 10", std::nullopt},
      {"18446744073709551616 of 2, 1 s", std::nullopt},
      {"compiling shaders", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_preload_line(c.line), c.expected) << c.line;
}

TEST(PreloadReportsTest, ThrottleAndEstimateOnTheClock) {
  test::FakeClock clock;
  PreloadReports reports(clock.steady_now());
  const auto accept = [&](const char* stage, std::uint64_t done, std::uint64_t total) {
    return reports.accept("v0.1.0", {stage, done, total}, clock.steady_now());
  };
  // The first of a stage (done 0) always goes out, and starts its clock.
  EXPECT_EQ(accept("compiling", 0, 400), (PrepareProgress{"v0.1.0", "compiling", 0, 400, {}}));
  clock.advance(std::chrono::milliseconds(199));
  EXPECT_EQ(accept("compiling", 50, 400), std::nullopt);  // within 200 ms of the last one
  // Exactly 200 ms since the report that went out is enough. The entry refused at 199 ms did not
  // restart the wait; otherwise this one would be held too.
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(accept("compiling", 60, 400), (PrepareProgress{"v0.1.0", "compiling", 60, 400, {}}));
  clock.advance(std::chrono::milliseconds(50));
  EXPECT_EQ(accept("compiling", 70, 400), std::nullopt);
  // The last of a stage goes out at once.
  EXPECT_EQ(accept("compiling", 400, 400),
            (PrepareProgress{"v0.1.0", "compiling", 400, 400, std::nullopt}));
  // 20 s after the stage's first line, 100 of 400: 20 × 300 ÷ 100.
  PreloadReports fresh(clock.steady_now());
  ASSERT_TRUE(fresh.accept("v", {"pipelines", 0, 400}, clock.steady_now()));
  clock.advance(std::chrono::milliseconds(400));
  // The formula would give 0.4 × 399 ÷ 1, about 160 s, but this early in a stage no estimate is
  // offered.
  EXPECT_EQ(fresh.accept("v", {"pipelines", 1, 400}, clock.steady_now()),
            (PrepareProgress{"v", "pipelines", 1, 400, std::nullopt}));
  clock.advance(std::chrono::milliseconds(19'600));
  EXPECT_EQ(fresh.accept("v", {"pipelines", 100, 400}, clock.steady_now()),
            (PrepareProgress{"v", "pipelines", 100, 400, 60}));
  // A new stage does not get past the throttle by itself: done is 5, not 0, and with a total of 0
  // it is not a last entry either. The stage is let through once 200 ms have passed.
  EXPECT_EQ(fresh.accept("v", {"shaders", 5, 0}, clock.steady_now()), std::nullopt);  // held
  clock.advance(std::chrono::milliseconds(200));
  EXPECT_EQ(fresh.accept("v", {"shaders", 5, 0}, clock.steady_now()),
            (PrepareProgress{"v", "shaders", 5, 0, std::nullopt}));
}

TEST(PreloadFiles, KindsSizesAndOrder) {
  test::TempDir temp;
  const fs::path game = temp.path() / "game";
  // The extension decides, in any letter case. A name such as .bin has no extension for
  // std::filesystem, and shader.bin.bak ends in .bak, so both are left out along with readme.txt.
  for (const char* name : {"B.rpf", "a.rpf", "c.dll", "sub/UPDATE.RPF", "sub/a.Dxbc", "x.bin",
                           ".bin", "shader.bin.bak", "readme.txt", "deep/er/s.cso", "k.sgd5"}) {
    DataFolder::write_file(game / name, "x");
  }
  {
    std::ofstream(game / "huge.rpf").flush();
    // 3 GiB is over the size limit, so this file is missing from the expected list although its
    // extension fits.
    fs::resize_file(game / "huge.rpf", 3ull << 30);  // sparse: no real bytes
  }
  std::vector<std::string> names;
  for (const auto& file : collect_preload_files(game)) {
    names.push_back(fs::relative(file, game).generic_string());
  }
  // The order ignores letter case: by plain byte values B.rpf would come before a.rpf, and
  // sub/UPDATE.RPF before sub/a.Dxbc.
  EXPECT_EQ(names, (std::vector<std::string>{"a.rpf", "B.rpf", "c.dll", "deep/er/s.cso", "k.sgd5",
                                             "sub/a.Dxbc", "sub/UPDATE.RPF", "x.bin"}));
}

TEST(PreloadFiles, LinksAreNeitherCollectedNorEntered) {
  test::TempDir temp;
  const fs::path game = temp.path() / "game";
  DataFolder::write_file(game / "a.rpf", "x");
  fs::create_directories(temp.path() / "linked");
  DataFolder::write_file(temp.path() / "linked" / "hidden.rpf", "x");
  PM_TEST_FOLDER_LINK(temp.path() / "linked", game / "junction");
  // Following this link would list the same contents twice, and entering the folder link would
  // bring in hidden.rpf from outside the game folder.
  PM_TEST_LINK(game / "a.rpf", game / "link.rpf");
  EXPECT_EQ(collect_preload_files(game), std::vector<fs::path>{game / "a.rpf"});
}

class Preload : public ::testing::Test {
 protected:
  // The fake port runs under the game's image name.
  test::GameImageLock game_image;
  // Members are built in order and destroyed in reverse, so the image lock is held for the whole
  // life of the world. game below needs world to exist first.
  test::PrepareWorld world;
  fs::path game = world.data.temp.path() / "game";
  fs::path version;
  std::vector<PrepareProgress> reports;

  void SetUp() override {
    version = world.data.install_version("v0.1.0", "");
    // fs::copy_file fails by default when the target exists, so the installed file has to go
    // first.
    fs::remove(version / "pellmar-amd.exe");
    fs::copy_file(test::kToolsDir / "pm_fake_port", version / "pellmar-amd.exe");
    DataFolder::write_file(version / "build-info.json",
                           "{\"sha256\": \"" + std::string(64, 'e') + "\"}");
    DataFolder::write_file(game / "shaders.rpf", "x");
    DataFolder::write_file(game / "game_scarlett_master.exe", "x");
  }
  void scenario(const std::string& text) {
    DataFolder::write_file(version / "port-preload.txt", text);
  }
  PreloadRun run_of(const std::string& set = "normal") {
    PreloadRun run;
    run.tag = "v0.1.0";
    run.version_dir = version;
    run.game_dir = game;
    run.set = set;
    // The same name twice on purpose: the later pair must win, and the tool is expected to see 2.
    run.set_pairs = {{"PELLMAR_SET_A", "1"}, {"PELLMAR_SET_A", "2"}};
    run.on_progress = [this](const PrepareProgress& p) { reports.push_back(p); };
    return run;
  }
  std::string log_text() {
    // Returns the first entry found, and directory iteration has no set order, so call it while
    // the folder holds a single log.
    for (const auto& entry : fs::directory_iterator(world.logs_dir())) {
      return DataFolder::read_file(entry.path()).value_or("");
    }
    return "";
  }
};

TEST_F(Preload, RefusalsBeforeTheTool) {
  // Each obstacle is removed before the next is set up, so that just one reason for refusal holds
  // at a time.
  fs::remove(game / "game_scarlett_master.exe");
  EXPECT_EQ(run_engine_preload(run_of()),
            fail("the game folder has no shaders.rpf or game_scarlett_master.exe"));
  EXPECT_FALSE(game_folder_has_exe(game.string()));
  EXPECT_FALSE(game_folder_has_exe(""));
  DataFolder::write_file(game / "game_scarlett_master.exe", "x");
  EXPECT_TRUE(game_folder_has_exe(game.string()));
  world.game_runs();
  EXPECT_EQ(run_engine_preload(run_of()), fail("close the game before preparing"));
  world.data.fakes.processes.set({});
  fs::remove(version / "pellmar-amd.exe");
  EXPECT_EQ(run_engine_preload(run_of()), fail("this version is not installed"));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(Preload, ASuccessfulRunLogsReportsAndRecords) {
  test::EnvGuard guard;
  // Variables with the PELLMAR_ prefix in the launcher's own environment, in either letter case,
  // must not reach the tool; it gets those the run sets.
  guard.set("PELLMAR_LEFTOVER", "from the launcher");
  guard.set("pellmar_lower", "also");
  const fs::path record = world.file("record.txt");
  DataFolder::write_file(game / "extra.dll", "x");
  scenario("@record " + record.string() +
           "\n@out 4000 pipelines known; 350 to make\n@out some other line\n"
           "@out 350 of 350, 2 s\n@err on the error stream\n@exit 0\n");
  ASSERT_TRUE(run_engine_preload(run_of()));

  std::vector<std::string> stages;
  for (const auto& r : reports) stages.push_back(r.stage + " " + std::to_string(r.done));
  // "start" and "done" come from the run itself, and the line that does not parse adds no report.
  // The two compiling entries have done 0 and done equal to the total, which the throttle lets
  // through at once, so the list does not depend on how fast the tool runs.
  EXPECT_EQ(stages,
            (std::vector<std::string>{"start 0", "compiling 0", "compiling 350", "done 1"}));
  EXPECT_EQ(reports.back(), (PrepareProgress{"v0.1.0", "done", 1, 1, 0}));

  const fs::path area = world.data.data_dir() / "amd-preload-v1";
  const auto recorded = lines_of(record);
  EXPECT_THAT(recorded, testing::IsSupersetOf(std::vector<std::string>{
                            "cwd:" + version.string(), "env:PELLMAR_HOME=" + area.string(),
                            "env:PELLMAR_GAME_DIR=" + game.string(),
                            "env:PELLMAR_CACHE_DIR=" + (area / "cache").string(),
                            "env:PELLMAR_DATA_DIR=" + (world.data.data_dir() / "data").string(),
                            "env:NoDefaultCurrentDirectoryInExePath=1", "env:PELLMAR_SET_A=2"}));
  for (const auto& line : recorded) {
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(line.rfind("env:PELLMAR_LEFTOVER", 0), std::string::npos);
    EXPECT_EQ(line.rfind("env:pellmar_lower", 0), std::string::npos);
  }
  std::vector<std::string> args;
  for (const auto& line : recorded) {
    if (line.rfind("arg:", 0) == 0) args.push_back(line.substr(4));
  }
  EXPECT_EQ(args, (std::vector<std::string>{"preload", (game / "extra.dll").string(),
                                            (game / "game_scarlett_master.exe").string(),
                                            (game / "shaders.rpf").string(), "--shader-jobs", "4",
                                            "--pipeline-jobs", "2", "--performance-profile",
                                            "portable"}));

  const std::string log = log_text();
  EXPECT_EQ(log.rfind("Launcher preparation of v0.1.0, mode normal: 3 files\n", 0), 0u) << log;
  EXPECT_NE(log.find("some other line\n"), std::string::npos);
  EXPECT_NE(log.find("on the error stream\n"), std::string::npos);
  EXPECT_TRUE(
      log.ends_with("Launcher: the preparation ended, exit code Some(0), cancelled false\n"))
      << log;
  EXPECT_TRUE(prepared_for_set(version, "normal"));
  EXPECT_FALSE(fs::exists(version / "prepared-sets.txt"));
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
}

TEST_F(Preload, ASetOtherThanNormalIsListedInTheVersion) {
  scenario("@exit 0\n");
  ASSERT_TRUE(run_engine_preload(run_of("rt-lite")));
  ASSERT_TRUE(run_engine_preload(run_of("rt-lite")));
  EXPECT_EQ(DataFolder::read_file(version / "prepared-sets.txt"), "rt-lite\nrt-lite\n");
  EXPECT_TRUE(prepared_for_set(version, "rt-lite"));
  EXPECT_FALSE(prepared_for_set(version, "normal"));
}

TEST_F(Preload, CancelStopsTheToolAndRecordsNothing) {
  // The first line parses as compiling 0 of 10 and triggers the cancel below. The tool then hangs,
  // so the run can return only by stopping it.
  scenario("@out 0 of 10, 1 s\n@hang\n");
  // A set other than "normal" is needed here: a normal run never lists itself in
  // prepared-sets.txt, so the check for that file would prove nothing.
  auto run = run_of("rt-lite");
  run.on_progress = [](const PrepareProgress& p) {
    if (p.stage == "compiling") operation_flags().cancel_requested = true;
  };
  EXPECT_EQ(run_engine_preload(run), fail("cancelled"));
  EXPECT_TRUE(log_text().ends_with("cancelled true\n")) << log_text();
  EXPECT_FALSE(prepared_for_set(version, "rt-lite"));
  EXPECT_FALSE(fs::exists(version / "prepared-sets.txt"));
}

TEST_F(Preload, FailuresAfterTheTool) {
  scenario("@exit 2\n");
  EXPECT_EQ(run_engine_preload(run_of()), fail(preparation_failure_text(2)));
  EXPECT_TRUE(log_text().ends_with("exit code Some(2), cancelled false\n")) << log_text();
  EXPECT_FALSE(prepared_for_set(version, "normal"));

  // The tool now succeeds, but without a manifest there is no digest to record under, so the run
  // fails as a whole. "done" is reported only after recording has worked.
  scenario("@exit 0\n");
  fs::remove(version / "build-info.json");
  reports.clear();
  EXPECT_EQ(run_engine_preload(run_of()), fail("the version has no build manifest"));
  EXPECT_EQ(reports.back().stage, "start");  // no "done"

  world.data.forget_local_app_data();
  EXPECT_EQ(run_engine_preload(run_of()), fail("LOCALAPPDATA is not set"));
}

TEST_F(Preload, TheLogNeverGoesThroughALinkAtItsName) {
  scenario("@exit 0\n");
  // A link at every name the run could give its log from now on.
  const fs::path outside = world.file("outside.txt");
  DataFolder::write_file(outside, "kept");
  fs::create_directories(world.logs_dir());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // The log's name holds the Unix time in seconds, which cannot be known before the run. Links at
  // 30 consecutive seconds cover it as long as the run picks its name within that time.
  for (auto s = seconds; s < seconds + 30; ++s) {
    PM_TEST_LINK(outside, world.logs_dir() / ("launcher-" + std::to_string(s) + "-prepare.log"));
  }
  ASSERT_TRUE(run_engine_preload(run_of()));
  EXPECT_EQ(DataFolder::read_file(outside), "kept");
}

}  // namespace
}  // namespace pm
