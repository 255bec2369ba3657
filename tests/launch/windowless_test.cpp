/*
 * Drives play_from_command_line and checks its exit code together with the text it leaves in
 * mobile-play.log. The plain tests cover starts that fail early, while the WindowlessPlay fixture
 * adds a configuration and a fake process launcher, so that the later steps can be reached one
 * after another. The last test runs the built launcher as a child process instead and reads the
 * history it records. A failure gives 1 and one line in the log; a start that worked gives 0 and
 * leaves no log.
 */
#include "launch/windowless.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "launch/launch_fixture.hpp"
#include "launch/start.hpp"
#include "platform/services.hpp"
#include "runtime/pwsh.hpp"
#include "support/data_folder.hpp"
#include "support/game_image_lock.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

TEST(WindowlessStart, FailuresLeaveTheirTextInTheLog) {
  test::DataFolder data;
  const auto log = data.launcher_dir() / "mobile-play.log";

  EXPECT_EQ(play_from_command_line(std::nullopt), 1);
  EXPECT_EQ(test::DataFolder::read_file(log), "--play: no version chosen in the launcher\n");

  // A tag on the command line wins, even a bad one.
  data.write_config(R"({"selected":"v2.4.0"})");
  EXPECT_EQ(play_from_command_line("nonsense"), 1);
  EXPECT_EQ(test::DataFolder::read_file(log), "--play: no version chosen in the launcher\n");

  // The tag passes with spaces around it, and the process name matches without regard to case.
  // Version v2.4.0 is not installed here, so the answer also shows that the running game is looked
  // for before the version's folder.
  data.fakes.processes.set({{5, "PELLMAR-AMD.EXE"}});
  EXPECT_EQ(play_from_command_line(" v2.4.0 "), 1);
  // Each failure replaces the log: three have been written by now, and only the last line is
  // there.
  EXPECT_EQ(test::DataFolder::read_file(log), "--play: the game is already running\n");
}

TEST(WindowlessStart, ALinkAtTheLogsNameIsReplacedAndItsTargetKept) {
  test::DataFolder data;
  const auto log = data.launcher_dir() / "mobile-play.log";
  const auto outside = data.temp.path() / "outside.txt";
  test::DataFolder::write_file(outside, "mine");
  // The folder has to exist before a link can be made at the log's name.
  std::filesystem::create_directories(data.launcher_dir());
  PM_TEST_LINK(outside, log);
  EXPECT_EQ(play_from_command_line(std::nullopt), 1);
  EXPECT_EQ(test::DataFolder::read_file(outside), "mine");
  EXPECT_TRUE(is_plain_file(log));
  EXPECT_EQ(test::DataFolder::read_file(log), "--play: no version chosen in the launcher\n");
}

TEST(WindowlessStart, NoLauncherFolderWritesNothing) {
  test::DataFolder data;
  // Without this location there is no place for a log, so the exit code is the only sign of the
  // failure.
  data.forget_local_app_data();
  EXPECT_EQ(play_from_command_line(std::nullopt), 1);
  EXPECT_FALSE(std::filesystem::exists(data.launcher_dir()));
}

}  // namespace
}  // namespace pm

namespace pm {
namespace {

namespace fs = std::filesystem;

// Bases are constructed before members, so the data folder is ready when the initializer of log
// asks it for a path.
struct WindowlessPlay : ::testing::Test, test::LaunchFixture {
  fs::path log = data.launcher_dir() / "mobile-play.log";
  std::optional<std::string> log_text() { return test::DataFolder::read_file(log); }
};

TEST_F(WindowlessPlay, StartsTheSelectedVersionWaitsAndRecords) {
  data.install_version("v2.4.0", "PELLMAR_LAUNCHER_SWITCHES");
  configure({{"selected", "v2.4.0"}});
  // A log left from an earlier failure, to show that a start that works removes it.
  test::DataFolder::write_file(log, "--play: an earlier failure\n");
  data.fakes.launcher.plans.push_back({3, "", ""});  // the script's own code does not count
  EXPECT_EQ(play_from_command_line(std::nullopt), 0);
  EXPECT_FALSE(fs::exists(log));
  // An ASSERT, because started[0] below would read past the end of an empty list.
  ASSERT_EQ(data.fakes.launcher.started.size(), 1u);
  const ProcessSpec& spec = data.fakes.launcher.started[0];
  EXPECT_FALSE(spec.env.contains("PELLMAR_PAUSE_ON_FAILURE"));
  EXPECT_EQ(spec.program, bin / test::kPwshName);
  // Not prepared: the script is not told to skip its own preparation.
  EXPECT_EQ(std::count(spec.args.begin(), spec.args.end(), "-SkipPreparation"), 0);
}

TEST_F(WindowlessPlay, FailuresOfTheLaterSteps) {
  data.install_version("v2.4.0", "s");
  // Only v2.4.0 is installed. Each case below repairs the cause of the one before it, so that the
  // next step is the one that fails.
  EXPECT_EQ(play_from_command_line("v2.9.0"), 1);
  EXPECT_EQ(log_text(), "--play: this version is not installed\n");

  configure({{"game_dir", ""}});
  EXPECT_EQ(play_from_command_line("v2.4.0"), 1);
  EXPECT_EQ(log_text(), "--play: choose the folder that holds game_scarlett_master.exe first\n");

  configure({});
  // Without PowerShell 7 the private copy is fetched first; its shipped pins stand in, so
  // it is refused before any request.
  data.fakes.env.vars["PATH"] = "";
  EXPECT_EQ(play_from_command_line("v2.4.0"), 1);
  EXPECT_EQ(log_text(), "--play: " + std::string(kPwshStandInText) + "\n");

  // The PATH was emptied for the case above; with bin back on it the fake PowerShell is found and
  // the start itself is reached.
  data.fakes.env.vars["PATH"] = bin.string();
  data.fakes.launcher.start_error = "Permission denied (os error 13)";
  EXPECT_EQ(play_from_command_line("v2.4.0"), 1);
  EXPECT_EQ(log_text(), "--play: Permission denied (os error 13)\n");
  data.fakes.launcher.start_error.reset();

  set_chosen_menu_applier([](std::string_view) -> Status { return fail("menu failed"); });
  EXPECT_EQ(play_from_command_line("v2.4.0"), 1);
  // The applier is set through a free function and not through the fixture, so it is taken back by
  // hand.
  set_chosen_menu_applier(nullptr);
  EXPECT_EQ(log_text(), "--play: menu failed\n");
  // The start error was reset before the menu case, so a start would have worked there. The empty
  // list shows that a failing menu stops the run before the script is launched.
  EXPECT_TRUE(data.fakes.launcher.started.empty());
}

TEST_F(WindowlessPlay, LogLinkIsReplacedNotFollowed) {
  const fs::path target = data.temp.path() / "elsewhere.txt";
  test::DataFolder::write_file(target, "keep");
  fs::create_directories(data.launcher_dir());
  PM_TEST_LINK(target, log);
  EXPECT_EQ(play_from_command_line(std::nullopt), 1);
  // The text alone could not tell a replaced link from a followed one, since reading through the
  // link would give the same line.
  EXPECT_FALSE(test::is_link(log));
  EXPECT_EQ(log_text(), "--play: no version chosen in the launcher\n");
  EXPECT_EQ(test::DataFolder::read_file(target), "keep");
}

// The shipped program itself, with the fake pwsh on its PATH as PowerShell 7.
// The shipped program runs the real preparation test, so the version is one that starts
// without a preparation of the launcher's (below v2.2.0).
TEST_F(WindowlessPlay, LauncherBinaryRunsTheScriptAndRecordsTheRun) {
  // A named local, so that the lock is held until the test ends; a temporary would be released at
  // the end of its own statement.
  const test::GameImageLock no_other_game;
  use_fake_pwsh();
  const fs::path run_log = logs_dir() / "win-runtime.log";
  // The number 20 given here is the one that comes back as "windows": 20 in the history. The
  // script is told to exit with 1, yet the launcher has to answer 0.
  data.install_version("v2.1.0", "@windows " + utf8_of(run_log) + " 20\n@exit 1\n");
  configure({{"selected", "v2.1.0"}});
  ProcessSpec spec;
  spec.program = path_from_utf8(PM_LAUNCHER_BIN);
  spec.args = {"--play"};
  // The fakes live in this process and do not reach the child, so its folders are handed over
  // through the environment.
  spec.env["LOCALAPPDATA"] = utf8_of(data.local_app_data());
#ifdef _WIN32
  spec.env["PATH"] = utf8_of(bin);
  // The folders searched before PATH, so that an installed PowerShell 7 does not come first.
  spec.env_remove = {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)", "USERPROFILE"};
#else
  // The folder with the fake comes first in the search, and the system folders after it keep the
  // ordinary tools in reach.
  spec.env["PATH"] = utf8_of(bin) + ":/usr/bin:/bin";
#endif
  auto launcher = native_services().launcher->start(spec);
  ASSERT_TRUE(launcher) << launcher.error();
  const auto code = (*launcher)->wait();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  const auto history = test::DataFolder::read_file(data.launcher_dir() / "history.json");
  ASSERT_TRUE(history);
  EXPECT_NE(history->find("\"windows\": 20"), std::string::npos) << *history;
  EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace pm
