#include <gtest/gtest.h>

#include "app/housekeeping.hpp"
#include "releases/install.hpp"
#include "releases/version_busy.hpp"
#include "state/versions.hpp"
#include "support/data_folder.hpp"
#include "support/eventually.hpp"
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

// The launcher ended midway through a removal, after the version left its tag: the version is
// no longer listed, and the next start removes what is left. (No link in it, so that Wine runs
// it too; the removal of what is left is remove_tree's, which never follows one.)
TEST(UninstallRelease, ARemovalCutShortLeavesNoVersionAndTheNextStartClearsIt) {
  test::DataFolder data;
  const auto version = data.install_version("v2.4.0", "");
  data.install_version("v2.5.0", "");
  test::DataFolder::write_file(version / "lib" / "runtime.dll", "r");

  std::optional<std::vector<std::string>> listed_meanwhile;
  set_version_removal_pause_for_tests([&]() -> Status {
    listed_meanwhile = list_installed_versions();
    return fail(std::string("ended"));
  });
  const auto answer = call_command("uninstall_release", {{"tag", "v2.4.0"}});
  set_version_removal_pause_for_tests({});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "ended");
  EXPECT_EQ(listed_meanwhile, std::vector<std::string>{"v2.5.0"});
  EXPECT_EQ(list_installed_versions(), std::vector<std::string>{"v2.5.0"});
  EXPECT_FALSE(path_is_taken(version));
  const auto state = call_command("get_state");
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->at("installed"), Json::array({"v2.5.0"}));

  const fs::path left = version.parent_path() / "v2.4.0.replaced-old";
  ASSERT_TRUE(path_is_taken(left / "pellmar-amd.exe"));
  {
    const auto lock = hold_data_folder();
    ASSERT_TRUE(lock);
    ASSERT_TRUE(start_old_version_folders_removal(lock));
    // The tag is held while its old folder goes, and let go right after.
    EXPECT_TRUE(test::eventually([&] { return !path_is_taken(left); }));
    EXPECT_TRUE(test::eventually([] { return !VersionBusy::held("v2.4.0"); }));
  }
  EXPECT_EQ(list_installed_versions(), std::vector<std::string>{"v2.5.0"});

  // The whole removal goes the same way and leaves nothing.
  ASSERT_TRUE(call_command("uninstall_release", {{"tag", "v2.5.0"}}));
  EXPECT_FALSE(path_is_taken(version.parent_path() / "v2.5.0.replaced-old"));
  EXPECT_FALSE(path_is_taken(version.parent_path() / "v2.5.0"));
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
