#include "launch/windowless.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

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

  data.fakes.processes.set({{5, "PELLMAR-AMD.EXE"}});
  EXPECT_EQ(play_from_command_line(" v2.4.0 "), 1);
  EXPECT_EQ(test::DataFolder::read_file(log), "--play: the game is already running\n");
}

TEST(WindowlessStart, ALinkAtTheLogsNameIsReplacedAndItsTargetKept) {
  test::DataFolder data;
  const auto log = data.launcher_dir() / "mobile-play.log";
  const auto outside = data.temp.path() / "outside.txt";
  test::DataFolder::write_file(outside, "mine");
  std::filesystem::create_directories(data.launcher_dir());
  std::filesystem::create_symlink(outside, log);
  EXPECT_EQ(play_from_command_line(std::nullopt), 1);
  EXPECT_EQ(test::DataFolder::read_file(outside), "mine");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(log)));
  EXPECT_EQ(test::DataFolder::read_file(log), "--play: no version chosen in the launcher\n");
}

TEST(WindowlessStart, NoLauncherFolderWritesNothing) {
  test::DataFolder data;
  data.forget_local_app_data();
  EXPECT_EQ(play_from_command_line(std::nullopt), 1);
  EXPECT_FALSE(std::filesystem::exists(data.launcher_dir()));
}

}  // namespace
}  // namespace pm
