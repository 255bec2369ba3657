/*
 * Checks that a program counts as running only when a process in the fake list bears its whole
 * image name, in whatever case.
 */
#include "state/game_running.hpp"

#include <gtest/gtest.h>

#include "support/fakes.hpp"

namespace pm {
namespace {

TEST(GameRunning, AskedOfTheProcessList) {
  test::FakeServices fakes;
  EXPECT_FALSE(game_is_running());
  fakes.processes.set({{10, "explorer.exe"}, {11, "pellmar-amd.exe.old"}, {12, "pellmar-amd"}});
  EXPECT_FALSE(game_is_running());
  fakes.processes.set({{10, "explorer.exe"}, {20, "PELLMAR-AMD.EXE"}});
  EXPECT_TRUE(game_is_running()) << "image names compare without case";
  // The matching process is still in the fake list, so the error alone turns the answer to false.
  fakes.processes.error = "no access";
  EXPECT_FALSE(game_is_running()) << "an unreadable list counts as not running";
}

TEST(GameRunning, OtherImageNames) {
  test::FakeServices fakes;
  fakes.processes.set({{30, "Game_Scarlett_Master.exe"}});
  EXPECT_TRUE(image_is_running("game_scarlett_master.exe"));
  EXPECT_FALSE(image_is_running("pellmar-amd.exe"));
}

}  // namespace
}  // namespace pm
