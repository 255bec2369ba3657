#include <gtest/gtest.h>

#include "releases/install.hpp"
#include "support/data_folder.hpp"
#include "support/test_links.hpp"
#include "tasks/operation_flags.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;

TEST(UninstallRelease, RemovesTheVersionButNothingALinkInsideItPointsAt) {
  test::DataFolder data;
  const auto outside = data.temp.path() / "outside";
  fs::create_directories(outside);
  test::DataFolder::write_file(outside / "precious.sav", "player data");
  const auto version = data.install_version("v2.4.0", "");
  PM_TEST_FOLDER_LINK(outside, version / "saves-link");

  auto answer = call_command("uninstall_release", {{"tag", "v2.4.0"}});
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_FALSE(path_is_taken(version));
  EXPECT_EQ(test::DataFolder::read_file(outside / "precious.sav"), "player data");
  EXPECT_TRUE(answer->at("installed").empty());

  // Already gone: the State again, no error.
  EXPECT_TRUE(call_command("uninstall_release", {{"tag", "v2.4.0"}}).has_value());
}

TEST(UninstallRelease, RefusalsChangeNothing) {
  test::DataFolder data;
  const auto version = data.install_version("v2.4.0", "");

  data.fakes.processes.calls = 0;
  EXPECT_EQ(call_command("uninstall_release", {{"tag", "2.4.0"}}).error(), "invalid version");
  EXPECT_EQ(call_command("uninstall_release", {{"tag", "../v2.4.0"}}).error(), "invalid version");
  EXPECT_EQ(data.fakes.processes.calls.load(), 0);

  operation_flags().prepare_running = true;
  EXPECT_EQ(call_command("uninstall_release", {{"tag", "v2.4.0"}}).error(), kVersionChangeRefusal);
  EXPECT_EQ(data.fakes.processes.calls.load(), 0);  // the flag is enough
  operation_flags().prepare_running = false;

  data.fakes.processes.set({{77, "pellmar-amd.exe"}});
  EXPECT_EQ(call_command("uninstall_release", {{"tag", "v2.4.0"}}).error(), kVersionChangeRefusal);
  EXPECT_TRUE(fs::exists(version / "pellmar-amd.exe"));
}

}  // namespace
}  // namespace pm
