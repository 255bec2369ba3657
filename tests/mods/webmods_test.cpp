/*
 * Drives the webmods commands by name against a test data folder and compares their answers and
 * error texts exactly. Each test first lays out mod folders on disk, then lists, opens or removes
 * them; the fake opener in the fixture records what would have been opened. Two checks decide the
 * outcome: the id must be well formed, and the id must lead to a real folder.
 */
#include "mods/webmods.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::DataFolder;

class WebModsTest : public ::testing::Test {
 protected:
  fs::path webmods() const { return data_.data_dir() / "mods" / "webmods"; }
  // A command that succeeds unexpectedly comes back as "answered " plus its JSON, so it cannot
  // equal an expected error and the failed comparison shows what was answered.
  std::string error_of(const Result<Json>& answer) const {
    return answer ? "answered " + answer->dump() : answer.error();
  }
  DataFolder data_;
};

// A downloaded mod does not bring the catalog back: the list stays empty and offline, and
// installing its id is refused without touching the TAG.txt already there.
TEST_F(WebModsTest, TheCatalogIsRetired) {
  DataFolder::write_file(webmods() / "trainer" / "TAG.txt", "v1");
  EXPECT_EQ(call_command("webmods_list"), Json::parse(R"({"mods":[],"offline":true})"));
  EXPECT_EQ(error_of(call_command("webmods_install", {{"id", "trainer"}})),
            "this mod is not in the list");
  EXPECT_EQ(DataFolder::read_file(webmods() / "trainer" / "TAG.txt"), "v1");

  // The install call repeated below now gives a different error, so the missing variable is
  // reported ahead of the catalog's answer.
  data_.forget_local_app_data();
  EXPECT_EQ(error_of(call_command("webmods_list")), "LOCALAPPDATA is not set");
  EXPECT_EQ(error_of(call_command("webmods_install", {{"id", "trainer"}})),
            "LOCALAPPDATA is not set");
  EXPECT_EQ(error_of(call_command("webmods_installed")), "LOCALAPPDATA is not set");
}

TEST_F(WebModsTest, ListingOpeningAndRemovingByTheIdRule) {
  EXPECT_EQ(call_command("webmods_installed"), Json::array());
  // Tags are trimmed at both ends, giving "v2.1" here; the whitespace-only tag of the next folder
  // becomes "" and that mod is still listed.
  DataFolder::write_file(webmods() / "trainer_2-b" / "TAG.txt", "  v2.1 \n");
  DataFolder::write_file(webmods() / "blank" / "TAG.txt", " \t\n");
  DataFolder::write_file(webmods() / "no-tag" / "readme.txt", "x");
  // The byte 0xFF never occurs in valid UTF-8, and a folder with such a tag is left out without
  // failing the whole listing.
  DataFolder::write_file(webmods() / "bad-utf8" / "TAG.txt", "\xFF");
  DataFolder::write_file(webmods() / "has space" / "TAG.txt", "v1");
  DataFolder::write_file(webmods() / "plain-file", "v1");
  DataFolder::write_file(webmods() / std::string(81, 'a') / "TAG.txt", "v1");

  auto listed = call_command("webmods_installed");
  ASSERT_TRUE(listed) << listed.error();
  std::vector<Json> mods(listed->begin(), listed->end());
  // Sorting by id keeps the comparison independent of the order in which folders are listed.
  std::sort(mods.begin(), mods.end(),
            [](const Json& a, const Json& b) { return a["id"] < b["id"]; });
  EXPECT_EQ(mods, (std::vector<Json>{
                      {{"id", "blank"}, {"tag", ""}, {"folder", (webmods() / "blank").string()}},
                      {{"id", "trainer_2-b"},
                       {"tag", "v2.1"},
                       {"folder", (webmods() / "trainer_2-b").string()}}}));

  // The 81-character folder and "has space" exist on disk, so "invalid mod" instead of "not
  // downloaded" shows that the id is judged before the folder is looked up.
  for (const std::string& id :
       {std::string(81, 'a'), std::string(), std::string("has space"), std::string("a.b"),
        std::string("a/b"), std::string(".."), std::string("ñ")}) {
    EXPECT_EQ(error_of(call_command("webmods_remove", {{"id", id}})), "invalid mod") << id;
    EXPECT_EQ(error_of(call_command("webmods_open", {{"id", id}})), "invalid mod") << id;
  }
  // Both ids are well formed and get as far as the disk, where a plain file counts the same as
  // nothing at all.
  for (const std::string id : {"missing", "plain-file"}) {
    EXPECT_EQ(error_of(call_command("webmods_remove", {{"id", id}})), "not downloaded") << id;
    EXPECT_EQ(error_of(call_command("webmods_open", {{"id", id}})), "not downloaded") << id;
  }

  // A mod without TAG.txt is not listed, yet it can be opened and removed by its id.
  EXPECT_EQ(call_command("webmods_open", {{"id", "no-tag"}}), Json(nullptr));
  EXPECT_EQ(data_.fakes.opener.opened,
            std::vector<std::string>{"path:" + (webmods() / "no-tag").string()});
  EXPECT_EQ(call_command("webmods_remove", {{"id", "no-tag"}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(webmods() / "no-tag"));
  data_.fakes.opener.error = "no file manager";
  EXPECT_EQ(error_of(call_command("webmods_open", {{"id", "blank"}})), "no file manager");
}

// A mod folder that is a link is not downloaded: neither listed nor opened nor removed.
TEST_F(WebModsTest, ALinkedModFolderIsNotDownloaded) {
  const fs::path outside = data_.temp.path() / "outside";
  // The target has a valid tag, which leaves the link itself as the reason for the refusals.
  DataFolder::write_file(outside / "TAG.txt", "v1");
  fs::create_directories(webmods());
  PM_TEST_FOLDER_LINK(outside, webmods() / "linked");
  EXPECT_EQ(call_command("webmods_installed"), Json::array());
  EXPECT_EQ(error_of(call_command("webmods_remove", {{"id", "linked"}})), "not downloaded");
  EXPECT_EQ(error_of(call_command("webmods_open", {{"id", "linked"}})), "not downloaded");
  // Removing through the link must not reach the files it points to.
  EXPECT_TRUE(fs::exists(outside / "TAG.txt"));
  EXPECT_TRUE(data_.fakes.opener.opened.empty());
}

TEST(WebModId, OneToEightyOfTheAllowedCharacters) {
  EXPECT_TRUE(is_webmod_id("a"));
  // Eighty characters is the last accepted length; 81 is refused below.
  EXPECT_TRUE(is_webmod_id(std::string(80, 'Z')));
  EXPECT_TRUE(is_webmod_id("Mod_1-x"));
  EXPECT_FALSE(is_webmod_id(""));
  EXPECT_FALSE(is_webmod_id(std::string(81, 'Z')));
  EXPECT_FALSE(is_webmod_id("a b"));
  EXPECT_FALSE(is_webmod_id("a\\b"));
}

}  // namespace
}  // namespace pm
