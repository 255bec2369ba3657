// list_releases and engine_update end to end: installed version folders on a temporary data
// folder, the published catalog missing from the test forge (so the built-in list answers).
#include <gtest/gtest.h>

#include "releases/catalog.hpp"
#include "support/data_folder.hpp"
#include "support/test_forge.hpp"

namespace pm {
namespace {

class ReleaseCommands : public ::testing::Test {
 protected:
  // The remote catalog outlives a single case, so it is reset on both sides: a case starts without
  // an earlier answer and leaves none behind.
  void SetUp() override { reset_remote_catalog_for_tests(); }
  void TearDown() override { reset_remote_catalog_for_tests(); }

  test::DataFolder data;
  test::TestForge forge;
  // Refers to data and forge, so it is declared last and goes first.
  test::ForgeServices scope{data.fakes.services(), forge.overrides()};
};

TEST_F(ReleaseCommands, RowsMarkWhatIsInstalled) {
  data.install_version("v2.4.0", "");
  auto rows = test::call_command("list_releases", {{"lang", "en"}, {"force", true}});
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_TRUE(rows->is_array());
  // Both start as false, so a missing row fails the case just as a wrong flag does.
  bool saw_installed = false, saw_other = false;
  for (const auto& row : *rows) {
    if (row.at("tag") == "v2.4.0") saw_installed = row.at("installed").get<bool>();
    if (row.at("tag") == "v2.5.0") saw_other = !row.at("installed").get<bool>();
  }
  EXPECT_TRUE(saw_installed);
  EXPECT_TRUE(saw_other);

  // The text yes is not converted to a boolean; the call fails before any rows are made, and the
  // error names the argument and the command.
  auto bad = test::call_command("list_releases", {{"force", "yes"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            "invalid args `force` for command `list_releases`: invalid type: string \"yes\", "
            "expected a boolean");
}

TEST_F(ReleaseCommands, UpdateOfferFollowsTheSelectedVersion) {
  // Null arguments are accepted. The comparison also fails on an error, so this proves a
  // successful null answer.
  EXPECT_EQ(test::call_command("engine_update", Json(nullptr)),
            Json(nullptr));  // nothing installed

  data.install_version("v2.4.0", "");
  data.write_config(R"({"selected":"v2.4.0"})");
  auto offer = test::call_command("engine_update", {{"lang", "en"}});
  ASSERT_TRUE(offer.has_value()) << offer.error();
  ASSERT_TRUE(offer->is_object()) << offer->dump();
  EXPECT_EQ(offer->at("tag"), "v2.5.0");
  EXPECT_EQ(offer->at("from"), "v2.4.0");

  // With v2.5.0 installed and selected, nothing newer is left in the list and the answer is null
  // again.
  data.install_version("v2.5.0", "");
  data.write_config(R"({"selected":"v2.5.0"})");
  EXPECT_EQ(test::call_command("engine_update", Json::object()), Json(nullptr));
}

}  // namespace
}  // namespace pm
