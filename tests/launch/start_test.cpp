/*
 * Tests starting the game through the "play" command, from the refusals before a start to the
 * event sent when the run ends. Most tests swap in a scripted launcher whose child moves a fake
 * clock and writes logs, so a ten minute run takes no real time. A run ends as "game-closed" or
 * "game-failed", and the tests poll the recording shell for that event before they look at
 * history. The last fixture replaces the scripted child with a real process that follows a small
 * script.
 */
#include "launch/start.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "launch/launch_fixture.hpp"
#include "perf/history.hpp"
#include "state/atomic_write.hpp"
#include "support/eventually.hpp"
#include "support/recording_shell.hpp"
#include "tasks/operation_flags.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The same Windows status can arrive unsigned or signed, and both forms must give one reason.
// 0xC0000005 is 3221225477; less 2^32 that is -1073741819, and both rows expect "crash".
TEST(GameEnd, ReasonWordsByExitCode) {
  struct Case {
    std::optional<std::int64_t> code;
    std::string_view why;
  };
  const Case cases[] = {
      {1, "error"},
      {101, "error"},
      {0xC0000005, "crash"},
      {-1073741819, "crash"},
      {0xC0000017, "memory"},
      {0xC000012D, "memory"},
      {0xC000001D, "cpu"},
      {0xC0000135, "dll"},
      {0xC0000139, "olddll"},
      {0xC0000409, "internal"},
      {2, "other"},
      {0, "other"},
      {std::nullopt, "other"},
  };
  for (const Case& c : cases) {
    std::optional<std::int32_t> code;
    // A missing code skips the conversion and stays empty, which the last row expects to be
    // "other".
    if (c.code) code = signed_exit_code(*c.code);
    EXPECT_EQ(failure_reason(code), c.why) << c.code.value_or(-1);
  }
  EXPECT_EQ(signed_exit_code(3221225477u), -1073741819);
  EXPECT_EQ(signed_exit_code(0xC0000409), -1073740791);
}

// Code 0 counts as closed whatever was measured. With another code or none, the rows expect closed
// when there is at least one frame window and the run lasted 60 seconds or more: 12 windows at 59
// seconds fail, at 60 they pass, and 600 seconds with no window fail.
TEST(GameEnd, ClosedNormally) {
  struct Case {
    std::optional<std::int32_t> code;
    std::uint32_t windows;
    std::uint64_t seconds;
    bool closed;
  };
  const Case cases[] = {
      {0, 0, 5, true},
      {1, 12, 600, true},
      {1, 12, 59, false},
      {1, 12, 60, true},
      {1, 0, 600, false},
      {std::nullopt, 3, 60, true},
      {std::nullopt, 0, 0, false},
      {-1073741819, 1, 59, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_closed_normally(c.code, c.windows, c.seconds), c.closed)
        << c.code.value_or(99) << " " << c.windows << " " << c.seconds;
  }
}

// A child whose run the test scripts: it "runs" for a while of the fake clock, may write the
// run's log meanwhile, and ends with a code or a failed wait.
class ScriptedChild : public ChildProcess {
 public:
  // The clock is held by reference and must outlive the child; the callback and the outcome are
  // the child's own copies.
  ScriptedChild(test::FakeClock& clock, std::chrono::seconds runs, Result<int> outcome,
                std::function<void()> during)
      : clock_(clock), runs_(runs), outcome_(std::move(outcome)), during_(std::move(during)) {}
  std::uint32_t pid() const override { return 4242; }
  // The callback goes first, so its files exist before the wait returns. Advancing the clock
  // afterwards is what gives the run its length, since no real time passes here.
  Result<int> wait() override {
    if (during_) during_();
    clock_.advance(runs_);
    return outcome_;
  }
  // Reports an exit with code 0 at once, without touching the clock, the callback or the scripted
  // outcome. A test that depends on those needs the code under test to call wait().
  Result<std::optional<int>> wait_for(std::chrono::milliseconds) override {
    return std::optional<int>(0);
  }
  Status kill_tree() override { return {}; }

 private:
  test::FakeClock& clock_;
  std::chrono::seconds runs_;
  Result<int> outcome_;
  std::function<void()> during_;
};

// The public fields are the script for the next run and are copied into the child at start, so set
// them before calling "play". The defaults describe a run that ends at once with code 0 and writes
// nothing.
class ScriptedLauncher : public ProcessLauncher {
 public:
  explicit ScriptedLauncher(test::FakeClock& clock) : clock_(clock) {}
  std::chrono::seconds runs{0};
  Result<int> outcome = 0;
  std::function<void()> during;
  std::vector<ProcessSpec> started;

  Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec& spec) override {
    // Recorded before the child exists, so tests can check the environment of a start, or that no
    // start was attempted.
    started.push_back(spec);
    return std::unique_ptr<ChildProcess>(new ScriptedChild(clock_, runs, outcome, during));
  }

 private:
  test::FakeClock& clock_;
};

// Each line stands for one frame window, a second after the one before: 12 windows run from second
// 00 to 11. The number is used directly as the seconds field, so beyond 60 windows the times would
// no longer be valid.
std::string frame_lines(int windows) {
  std::string text;
  for (int i = 0; i < windows; ++i) {
    text += "2025-03-14T12:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
            ".000Z INFO frame times: 100 presents, median 16.0 ms\n";
  }
  return text;
}

struct PlayTest : ::testing::Test, test::LaunchFixture {
  test::RecordingShell shell;
  // Takes its clock from the fixture base, which is constructed before this member.
  ScriptedLauncher launcher{data.fakes.clock};
  // Optional so that the constructor can prepare the services first, and a derived fixture can
  // replace them.
  std::optional<ScopedServices> scope;

  PlayTest() {
    // The run logs are found by their real modification times.
    data.fakes.clock.unix_seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
    Services s = data.fakes.services();
    s.launcher = &launcher;
    scope.emplace(s);
    data.install_version("v2.4.0", "PELLMAR_LAUNCHER_SWITCHES");
  }
  // These flags and the menu applier live outside the fixture, so a value left by one test would
  // still be set in the next. Resetting them here also covers tests that stop early at a failed
  // assertion.
  ~PlayTest() override {
    operation_flags().caches_deleting = false;
    operation_flags().background_prepare_running = false;
    operation_flags().cancel_requested = false;
    set_chosen_menu_applier(nullptr);
  }

  // The end event of the n-th run (from 1), waited for.
  std::pair<std::string, Json> end_event(std::size_t n = 1) {
    // If the event does not come, the name stays "none", and the caller's check of the name fails
    // with a readable value.
    std::pair<std::string, Json> found{"none", nullptr};
    test::eventually([&] {
      // The list is scanned from its start at each poll, so the count has to begin again too;
      // keeping it would count the first run's event twice.
      std::size_t seen = 0;
      for (const auto& [name, payload] : shell.events()) {
        // The name is tested before the counter is raised, so other events do not shift n.
        if ((name == "game-closed" || name == "game-failed") && ++seen == n) {
          found = {name, payload};
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // Without console text no console file is written, which lets a test expect no "console" part in
  // the failure report.
  void write_run_log(const std::string& text, const std::string& console = "") {
    test::DataFolder::write_file(logs_dir() / "run-1-runtime.log", text);
    if (!console.empty())
      test::DataFolder::write_file(logs_dir() / "run-1-runtime.log.stdout.log", console);
  }
  std::vector<Session> history() { return load_history(); }
};

TEST_F(PlayTest, ShortCleanRunClosesWithAnEmptySession) {
  // Five seconds would be too short to count as closed with an error code; here the default
  // outcome of 0 decides. No log is written, so the summary has 0 windows and nothing enters the
  // history.
  launcher.runs = 5s;
  auto answer = test::call_command("play", {{"tag", "v2.4.0"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, Json(false));
  const auto [name, payload] = end_event();
  EXPECT_EQ(name, "game-closed");
  EXPECT_EQ(payload["tag"], "v2.4.0");
  EXPECT_EQ(payload["summary"]["windows"], 0);
  EXPECT_TRUE(history().empty());
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].env.at("PELLMAR_PAUSE_ON_FAILURE"), "1");
}

// Code 1 alone does not make a failure: 12 windows over 600 seconds count as a game that was
// played and then closed.
TEST_F(PlayTest, LongMeasuredRunEndingWithErrorStillCloses) {
  launcher.runs = 600s;
  launcher.outcome = 1;
  launcher.during = [&] { write_run_log(frame_lines(12)); };
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  const auto [name, payload] = end_event();
  EXPECT_EQ(name, "game-closed");
  EXPECT_EQ(payload["summary"]["windows"], 12);
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].summary.windows, 12u);
  // The event must carry the same session as the stored history, field for field.
  EXPECT_EQ(serialize_session(history()[0]), payload);
}

TEST_F(PlayTest, MeasuredRunShorterThanAMinuteFailsWithItsLogs) {
  // One second below the limit of 60, so the same 12 windows and code 1 that would close a longer
  // run now make a failure.
  launcher.runs = 59s;
  launcher.outcome = 1;
  // The colour codes around the fatal line and the blank line after "boom" are there to be
  // removed: the parts below expect plain text and a single script line.
  launcher.during = [&] {
    write_run_log(frame_lines(12) + "\x1b[31mfatal: device lost\x1b[0m\n", "console line\n");
    test::DataFolder::write_file(data.launcher_dir() / "last-start-errors.txt", "boom\n\n");
  };
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  const auto [name, payload] = end_event();
  ASSERT_EQ(name, "game-failed");
  EXPECT_EQ(payload["code"], 1);
  EXPECT_EQ(payload["why"], "error");
  // The order is fixed: the script's errors, then the run log, then the console.
  ASSERT_EQ(payload["parts"].size(), 3u);
  EXPECT_EQ(payload["parts"][0], (Json{{"source", "script"}, {"lines", Json::array({"boom"})}}));
  EXPECT_EQ(payload["parts"][1]["source"], "log");
  EXPECT_EQ(payload["parts"][1]["lines"].back(), "fatal: device lost");
  EXPECT_EQ(payload["parts"][2],
            (Json{{"source", "console"}, {"lines", Json::array({"console line"})}}));
  // Checks that the payload keeps the order in which its keys were added; sorted by name, "code"
  // would come before "tag".
  EXPECT_EQ(payload.begin().key(), "tag");
  // Measured, so recorded, although the run failed.
  EXPECT_EQ(history().size(), 1u);
}

TEST_F(PlayTest, FailFastWithNothingToShow) {
  // The cast gives the negative form a 32-bit exit code has: 3221226505 less 2^32 is -1073740791,
  // the number expected in the event.
  launcher.outcome = static_cast<int>(0xC0000409);
  launcher.during = [&] {
    // An errors file that exists but is empty must add no part, so the whole payload is compared,
    // with an empty list of parts.
    test::DataFolder::write_file(data.launcher_dir() / "last-start-errors.txt", "");
  };
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  const auto [name, payload] = end_event();
  ASSERT_EQ(name, "game-failed");
  EXPECT_EQ(payload, (Json{{"tag", "v2.4.0"},
                           {"code", -1073740791},
                           {"why", "internal"},
                           {"parts", Json::array()}}));
}

TEST_F(PlayTest, FailedWaitHasNoCode) {
  // The wait itself fails, so there is no exit code to report: the event carries null instead of a
  // made-up number, and the reason falls back to "other".
  launcher.outcome = fail("wait failed (os error 10)");
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  const auto [name, payload] = end_event();
  ASSERT_EQ(name, "game-failed");
  EXPECT_TRUE(payload["code"].is_null());
  EXPECT_EQ(payload["why"], "other");
}

TEST_F(PlayTest, OldLogDoesNotCountForThisRun) {
  launcher.outcome = 7;
  write_run_log(frame_lines(3));
  // Older than the start by more than the margin, whenever the test got this far.
  const auto started = std::chrono::sys_seconds(std::chrono::seconds(data.fakes.clock.unix_now()));
  const auto old = std::chrono::file_clock::from_sys(started - 6s);
  // Has to come after the log is written, because writing sets a new modification time. The log
  // holds three windows, so if it were taken for this run the parts would not be empty.
  fs::last_write_time(logs_dir() / "run-1-runtime.log", old);
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  const auto [name, payload] = end_event();
  ASSERT_EQ(name, "game-failed");
  EXPECT_EQ(payload["parts"], Json::array());
}

// Each obstacle is removed before the next is set up, so each answer comes from the check it is
// meant for. The scripted launcher must still have no start at the end.
TEST_F(PlayTest, RefusalsBeforeAnythingStarts) {
  operation_flags().caches_deleting = true;
  EXPECT_EQ(test::call_command("play", {{"tag", "v2.4.0"}}).error(),
            "the caches are being deleted: wait for it to finish");
  operation_flags().caches_deleting = false;

  data.fakes.processes.set({{7, "pellmar-amd.exe"}});
  const int before = data.fakes.processes.calls;
  EXPECT_EQ(test::call_command("play", {{"tag", "v2.4.0"}}).error(), "the game is already running");
  // A game that stays in the process list is asked about six times before the start is refused,
  // which leaves time for one that is just closing.
  EXPECT_EQ(data.fakes.processes.calls - before, 6);
  data.fakes.processes.set({});

  EXPECT_EQ(test::call_command("play", {{"tag", "v9.9.9"}}).error(),
            "this version is not installed");

  // The applier's own error text is the answer, and its failure stops the start: the list of
  // starts is still empty below.
  set_chosen_menu_applier([](std::string_view tag) -> Status {
    return fail("menu for " + std::string(tag) + " could not be copied");
  });
  EXPECT_EQ(test::call_command("play", {{"tag", "v2.4.0"}}).error(),
            "menu for v2.4.0 could not be copied");
  EXPECT_TRUE(launcher.started.empty());
}

TEST_F(PlayTest, SpawnFailureIsTheSystemsText) {
  test::FakeProcessLauncher failing;
  failing.start_error = "No such file or directory (os error 2)";
  Services s = data.fakes.services();
  s.launcher = &failing;
  // Covers the fixture's services until the test ends. It is declared after the failing launcher
  // and so is destroyed before it.
  ScopedServices scope_failing(s);
  EXPECT_EQ(test::call_command("play", {{"tag", "v2.4.0"}}).error(),
            "No such file or directory (os error 2)");
}

TEST_F(PlayTest, WaitsForAPortStillClosingAndForABackgroundPreparation) {
  // Running for the first two questions, then gone.
  {
    std::lock_guard lock(data.fakes.processes.mutex);
    const std::vector<ProcessInfo> running = {{7, "pellmar-amd.exe"}};
    // One entry answers one question: the game is seen twice and gone on the third, which makes
    // two pauses. The lock guards the list while it is replaced.
    data.fakes.processes.script = {running, running, {}};
  }
  operation_flags().background_prepare_running = true;  // never lets go
  const auto before = data.fakes.clock.steady_ms.load();
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  EXPECT_EQ(end_event().first, "game-closed");
  // The start asks the preparation to cancel, but goes on once its patience runs out, even though
  // the flag is still set.
  EXPECT_TRUE(operation_flags().cancel_requested);
  // 60 pauses of 250 ms for the preparation, 2 of 500 ms for the port.
  EXPECT_EQ(data.fakes.clock.steady_ms.load() - before, 60 * 250 + 2 * 500);
}

TEST_F(PlayTest, RayTracingStartIsCountedAndAFailedCountIsTheAnswer) {
  data.install_version("v2.4.1",
                       "RuntimeSwitches [ValidateSet('normal','rt-lite')][string]$Experiment");
  configure({{"ray_tracing", true}});
  auto answer = test::call_command("play", {{"tag", "v2.4.1"}, {"prepared", false}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, Json(true));
  // Waits for the first run to end, so that the second start does not overlap it and its end event
  // is the second one.
  end_event();
  EXPECT_NE(data.config_text()->find("\"v2.4.1\": 1"), std::string::npos) << *data.config_text();

  // The count cannot be saved: the answer says so, yet the game runs and is watched.
  fs::create_directories(atomic_temp_path(data.config_path()) / "blocker");
  const std::size_t started = launcher.started.size();
  // A folder that is not empty sits where the temporary file of the config would go, so saving the
  // count fails. An error answer here does not mean that nothing was started, as the two last
  // checks show.
  auto refused = test::call_command("play", {{"tag", "v2.4.1"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("(os error"), std::string::npos) << refused.error();
  EXPECT_EQ(launcher.started.size(), started + 1);
  EXPECT_EQ(end_event(2).first, "game-closed");
}

// The whole road with real processes: the fake pwsh is started as PowerShell 7 and follows
// the scenario in the version's script.
struct PlayWithFakePwsh : PlayTest {
  // Only the launcher becomes the native one; the clock and the other fakes stay. The scripted
  // launcher's fields therefore have no effect in tests of this fixture, and the script decides
  // how the run ends.
  PlayWithFakePwsh() {
    use_fake_pwsh();
    Services s = data.fakes.services();
    s.launcher = native_services().launcher;
    // Ends the base fixture's scope before the new one begins, so the two do not overlap.
    scope.reset();
    scope.emplace(s);
  }
  // A missing file gives no lines, so a script that did not run shows up as failed checks.
  // "a\nb\n" gives "a" and "b" with no empty line at the end, and a last line without a line break
  // is still kept.
  std::vector<std::string> record_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::string text = test::DataFolder::read_file(file).value_or("");
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
};

TEST_F(PlayWithFakePwsh, ArgumentsEnvironmentAndFolderReachTheScript) {
  const fs::path record = data.temp.path() / "record.txt";
  const fs::path log = logs_dir() / "v2.4.0-runtime.log";
  // The script has the fake write down what it received, put 15 frame windows in the run log and
  // exit with 0. Both paths are built first because they are part of the script's text.
  const fs::path v = data.install_version(
      "v2.4.0", "PELLMAR_LAUNCHER_SWITCHES $k -eq 'ULTRAWIDE'\n@record " + record.string() +
                    "\n@windows " + log.string() + " 15\n@exit 0\n");
  configure({{"ultrawide", "on"}});
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  // The record is read after this wait, since "play" can answer while the process is still
  // writing.
  const auto [name, payload] = end_event();
  ASSERT_EQ(name, "game-closed") << payload.dump();
  EXPECT_EQ(payload["summary"]["windows"], 15);
  EXPECT_EQ(payload["summary"]["light_windows"], 15);
  EXPECT_EQ(history().size(), 1u);

  const auto lines = record_lines(record);
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("arg:-File"));
  EXPECT_TRUE(has("arg:" + (v / "scripts" / "PLAY_AMD.ps1").string()));
  EXPECT_TRUE(has("arg:" + game.string())) << "a folder with a blank is one argument";
  EXPECT_TRUE(has("cwd:" + v.string()));
  EXPECT_TRUE(has("env:PELLMAR_PAUSE_ON_FAILURE=1"));
  // The setting configured above reaches the script as an item of the switches variable, with the
  // leading semicolon as part of the expected value.
  EXPECT_TRUE(has("env:PELLMAR_LAUNCHER_SWITCHES=;ULTRAWIDE=on"));
  EXPECT_TRUE(has("env:NoDefaultCurrentDirectoryInExePath=1"));
}

TEST_F(PlayWithFakePwsh, FailingScriptReportsItsStandardError) {
  // Installs over the version the fixture set up, replacing its script. The text sent to standard
  // error must come back as the one "script" part; no run log is written, so no other part is
  // expected.
  data.install_version("v2.4.0", "@err Start-Game: the port could not be found\n@exit 101\n");
  ASSERT_TRUE(test::call_command("play", {{"tag", "v2.4.0"}}).has_value());
  const auto [name, payload] = end_event();
  ASSERT_EQ(name, "game-failed") << payload.dump();
  EXPECT_EQ(payload["code"], 101);
  EXPECT_EQ(payload["why"], "error");
  EXPECT_EQ(payload["parts"], (Json::parse(R"([{"source":"script","lines":
                                   ["Start-Game: the port could not be found"]}])")));
}

}  // namespace
}  // namespace pm
