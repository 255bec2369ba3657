/*
 * Exercises the comparison of the newest run with an earlier one, from the logs folder to the
 * last_run answer. Each run is a log with an optional launch record beside it: the log gives the
 * measured summary, the record gives mode and picture. compare_last_runs takes the newest log as
 * the last run, looks back for an older one that measured something, and adds a delta when both
 * have rates. The fixture writes runs in order of age, so the order of add_run calls decides which
 * run is which.
 */
#include "perf/last_run.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DataFolder;

// A log whose every window has the given frame rate (medians of 1000 / fps ms).
std::string log_at_fps(double fps, int windows, int long_each = 0) {
  std::string text;
  for (int i = 0; i < windows; ++i) {
    // At 60 fps the median is written as 16.666667, six decimals, so the rate read back is not
    // exactly 60 and the exact expectations below rely on rounding.
    text += "frame times: 60 presents, median " + std::to_string(1000.0 / fps) + " ms, " +
            std::to_string(long_each) + " over 100 ms\n";
  }
  return text;
}

struct LastRun : ::testing::Test {
  DataFolder data;
  fs::path logs = data.data_dir() / "amd-preload-v1" / "logs";
  // Starting an hour back leaves room for sixty runs at one-minute steps before a write time would
  // lie in the future.
  std::chrono::system_clock::time_point base = std::chrono::system_clock::now() - 1h;
  int runs = 0;

  LastRun() { fs::create_directories(logs); }

  // The next run, one minute after the one before.
  fs::path add_run(const std::string& log_text, std::optional<std::string> record = {}) {
    // The counter gives both name and time: the first run is run101 at base plus one minute.
    // Starting from 100 keeps the names equally long, so they sort in the same order as the times.
    ++runs;
    const fs::path path = logs / ("run" + std::to_string(100 + runs) + "-runtime.log");
    DataFolder::write_file(path, log_text);
    if (record) {
      fs::path launch = path;
      // Appends to the file name without a separator, giving run101-runtime.log.launch.json next
      // to the log.
      launch += ".launch.json";
      DataFolder::write_file(launch, *record);
    }
    fs::last_write_time(path, std::chrono::file_clock::from_sys(base + runs * 1min));
    return path;
  }
};

TEST_F(LastRun, NoRunsOrAFolderThatIsMissing) {
  const Json empty = Json::parse(R"({"last":null,"previous":null,"delta":null,)"
                                 R"("same_settings":false})");
  EXPECT_EQ(run_comparison_json(compare_last_runs(logs)), empty);
  EXPECT_EQ(run_comparison_json(compare_last_runs(logs / "missing")), empty);
  // Console copies, launch records and other letter case are no run logs.
  DataFolder::write_file(logs / "a-runtime.log.stdout.log", log_at_fps(60, 3));
  DataFolder::write_file(logs / "a-runtime.log.launch.json", "{}");
  DataFolder::write_file(logs / "b-Runtime.log", log_at_fps(60, 3));
  EXPECT_EQ(run_comparison_json(compare_last_runs(logs)), empty);
  auto command = test::call_command("last_run");
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(*command, empty);
}

// With nothing to compare against, same_settings is false, so it does not mean that a difference
// was found.
TEST_F(LastRun, OneRunOnly) {
  add_run(log_at_fps(60, 3), R"({"Experiment":"rt-lite","Picture":"series-s-fsr"})");
  const RunComparison c = compare_last_runs(logs);
  ASSERT_TRUE(c.last);
  EXPECT_EQ(c.last->mode, "rt-lite");
  EXPECT_EQ(c.last->picture, "series-s-fsr");
  EXPECT_EQ(c.last->summary.windows, 3u);
  EXPECT_GT(c.last->bytes, 0u);
  EXPECT_FALSE(c.previous);
  EXPECT_FALSE(c.delta);
  EXPECT_FALSE(c.same_settings);
}

// On a base of 60 fps a gain of 1.5 is still the same, while 2.0 up or down is enough for a
// verdict.
TEST_F(LastRun, VerdictsOnFixtureRuns) {
  struct Case {
    double before;
    double now;
    std::string verdict;
    double all_fps;
  };
  const Case cases[] = {
      {60.0, 61.5, "same", 1.5}, {60.0, 62.0, "better", 2.0}, {60.0, 58.0, "worse", -2.0}};
  for (const Case& c : cases) {
    // Older pairs would otherwise stay in the folder. The run counter goes on, which is harmless
    // because just the order within a pair matters.
    fs::remove_all(logs);
    fs::create_directories(logs);
    // Twelve windows count as one minute, five seconds each, so one long frame in each makes 12
    // per minute. The record has no Experiment, which must equal the "none" of the second run for
    // the settings to match.
    add_run(log_at_fps(c.before, 12, 1), R"({"Picture":"series-s-fsr"})");
    add_run(log_at_fps(c.now, 12, 0), R"({"Experiment":"none","Picture":"series-s-fsr"})");
    const RunComparison r = compare_last_runs(logs);
    ASSERT_TRUE(r.delta) << c.now;
    EXPECT_EQ(r.delta->verdict, c.verdict) << c.now;
    EXPECT_EQ(r.delta->all_fps, c.all_fps) << c.now;
    // All windows of a run share one rate, so the low rate moves by the same amount as the overall
    // one.
    EXPECT_EQ(r.delta->low_fps, c.all_fps) << c.now;
    EXPECT_EQ(r.delta->world_fps, std::nullopt);
    // 12 long frames over one minute before, none now.
    EXPECT_EQ(r.delta->long_per_minute, -12.0);
    EXPECT_TRUE(r.same_settings);
  }
}

// The newest log is the last run even with zero windows, which leaves no delta, yet the older
// measured run is still found and its mode compared.
TEST_F(LastRun, NewestMeasuredNothingStillComparesTheSettings) {
  add_run(log_at_fps(60, 3), R"({"Experiment":"rt-lite"})");
  add_run("no windows here\n", R"({"Experiment":"RT-LITE"})");
  const RunComparison c = compare_last_runs(logs);
  ASSERT_TRUE(c.last);
  ASSERT_TRUE(c.previous);
  EXPECT_EQ(c.last->summary.windows, 0u);
  EXPECT_EQ(c.previous->mode, "rt-lite");
  EXPECT_FALSE(c.delta);
  EXPECT_FALSE(c.same_settings);  // modes differ in letter case only
}

TEST_F(LastRun, OnlyEightOlderRunsAreExamined) {
  add_run(log_at_fps(60, 3));  // the 10th newest
  // These eight use up the search behind the newest run, so the measured run just beyond them is
  // not reached and previous stays empty.
  for (int i = 0; i < 8; ++i) add_run("nothing\n");
  add_run(log_at_fps(60, 3));
  EXPECT_FALSE(compare_last_runs(logs).previous);
  add_run(log_at_fps(60, 3));  // now the measured one is the 2nd to 9th newest
  const RunComparison c = compare_last_runs(logs);
  ASSERT_TRUE(c.previous);
  EXPECT_EQ(c.previous->summary.windows, 3u);
}

TEST_F(LastRun, LaunchRecordValues) {
  const std::string long_name(41, 'a');
  // A mode that is "none", empty, 41 letters long or contains a blank falls back to normal. Each
  // field is judged alone: a picture that is a number becomes empty while the mode beside it is
  // kept. A byte order mark is skipped here, and a record that is no object or does not parse
  // gives the defaults.
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {R"({"Experiment":"none"})", {"normal", ""}},
      {R"({"Experiment":""})", {"normal", ""}},
      {R"({"Experiment":")" + long_name + R"("})", {"normal", ""}},
      {R"({"Experiment":"rt lite"})", {"normal", ""}},
      {R"({"Experiment":"rt-lite","Picture":5})", {"rt-lite", ""}},
      {"\xEF\xBB\xBF"
       R"({"Experiment":"a.b_c","Picture":"1080p-fsr"})",
       {"a.b_c", "1080p-fsr"}},
      {R"(["Experiment","rt-lite"])", {"normal", ""}},
      {"{not json", {"normal", ""}},
  };
  for (const auto& [record, expected] : cases) {
    const fs::path log = add_run(log_at_fps(60, 1), record);
    const auto run = read_launch_record(log);
    ASSERT_TRUE(run) << record;
    EXPECT_EQ(run->mode, expected.first) << record;
    EXPECT_EQ(run->picture, expected.second) << record;
  }
  // A record over 256 KiB is not read.
  const fs::path big =
      add_run(log_at_fps(60, 1), R"({"Experiment":"rt-lite","Pad":")" +
                                     std::string(kLaunchRecordLimit, 'x') + R"("})");
  // The record is well formed and names rt-lite, so normal shows that its size alone kept it from
  // being read.
  EXPECT_EQ(read_launch_record(big)->mode, "normal");
  // A log that does not exist gives no run at all, unlike a bad record, which still gives one with
  // default settings.
  EXPECT_FALSE(read_launch_record(logs / "gone-runtime.log"));
}

// Without an earlier overall rate there is no verdict, but the other differences are still worked
// out: 55.25 - 50 = 5.25 becomes 5.3, and errors go from 3 to 1 as -2, so the difference must be
// signed. An earlier rate of 0 does give a difference, 60.0, but again no verdict.
TEST_F(LastRun, DeltaWithoutAPreviousRate) {
  Summary before;
  before.windows = 12;
  before.errors = 3;
  before.world_fps = 50.0;
  Summary now = before;
  now.errors = 1;
  now.all_fps = 60.0;
  now.world_fps = 55.25;
  const RunDelta d = run_delta(now, before);
  EXPECT_EQ(d.verdict, "");
  EXPECT_EQ(d.all_fps, std::nullopt);
  EXPECT_EQ(d.world_fps, 5.3);
  EXPECT_EQ(d.errors, -2);
  before.all_fps = 0.0;
  const RunDelta zero = run_delta(now, before);
  EXPECT_EQ(zero.verdict, "");
  EXPECT_EQ(zero.all_fps, 60.0);
}

// A missing data folder is an error here, not the empty answer that a missing logs folder gives.
TEST_F(LastRun, CommandNeedsTheDataFolder) {
  data.forget_local_app_data();
  auto answer = test::call_command("last_run");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "LOCALAPPDATA is not set");
}

}  // namespace
}  // namespace pm
