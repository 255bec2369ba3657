/*
 * Checks which folder the open_folder command hands to the opener, with a fake opener that records
 * what it is given. The tests go through call_command with JSON arguments, and the fixture's
 * open() turns the answer into either the recorded text or the error, so a test compares one
 * value. The data folders come from the fixture's StorageData, whose fakes a test changes to bring
 * about a failure.
 */
#include "storage/folder_opener.hpp"

#include <gtest/gtest.h>

#include "state/config.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::DataFolder;
using test::StorageData;

class OpenFolder : public ::testing::Test {
 protected:
  // What the opener was handed by the last call, or the call's error.
  Result<std::string> open(const std::string& which, std::optional<std::string> path = {}) {
    Json args = {{"which", which}};
    if (path) args["path"] = *path;
    // Leaves only this call's record, so the count below is of one call, and after a refusal the
    // list shows whether that call reached the opener.
    data_.fakes.opener.opened.clear();
    auto answer = call_command("open_folder", args);
    if (!answer) return fail(answer.error());
    EXPECT_EQ(*answer, Json(nullptr));
    EXPECT_EQ(data_.fakes.opener.opened.size(), 1u);
    // The expectations above do not end the function, so the list can still be empty here, where
    // back() would be undefined.
    return data_.fakes.opener.opened.empty() ? "" : data_.fakes.opener.opened.back();
  }
  static std::string opened(const fs::path& folder) { return "path:" + folder.string(); }
  StorageData data_;
};

TEST_F(OpenFolder, EachWordNamesItsFolderWhichIsMadeFirst) {
  const fs::path d = data_.data_dir();
  const fs::path game = data_.temp.path() / "Game Folder";
  ASSERT_TRUE(update_config([&](Config& c) {
    c.game_dir = game.string();
    return Status{};
  }));
  const struct Case {
    std::string which;
    fs::path folder;
  } cases[] = {
      {"logs", d / "amd-preload-v1" / "logs"},
      {"game", game},
      {"saves", data_.saves()},
      {"backups", data_.backups()},
      {"versions", data_.launcher_dir() / "versions"},
      {"settings", data_.game()},
      {"cache-engine", d / "morva-cache"},
      {"cache-preload", d / "amd-preload-v1" / "cache"},
      {"cache-old", d / "cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.which);
    // The backups word does take a path, but this one is no existing folder, so its default is the
    // answer too.
    EXPECT_EQ(open(c.which, "/ignored/for/this/word"), opened(c.folder));
    EXPECT_TRUE(fs::is_directory(c.folder));
  }
}

TEST_F(OpenFolder, ThePagesBackupFolderOnlyWhenItIsAnExistingFolder) {
  const fs::path mine = data_.temp.path() / "mine";
  fs::create_directories(mine);
  DataFolder::write_file(data_.temp.path() / "file", "x");
  EXPECT_EQ(open("backups", mine.string()), opened(mine));
  for (const std::string& unusable :
       {std::string("relative/folder"), (data_.temp.path() / "file").string(),
        (data_.temp.path() / "missing").string()}) {
    EXPECT_EQ(open("backups", unusable), opened(data_.backups())) << unusable;
  }
  EXPECT_FALSE(fs::exists(data_.temp.path() / "missing"));
  // Without these two known folders there is no default place for the backups, and the call
  // without a path fails.
  data_.fakes.env.folders.erase(KnownFolder::UserProfile);
  data_.fakes.env.folders.erase(KnownFolder::Documents);
  EXPECT_EQ(open("backups").error(), "no Documents folder");
}

TEST_F(OpenFolder, APagesBackupFolderThatIsALinkOpensTheDefault) {
  const fs::path mine = data_.temp.path() / "mine";
  fs::create_directories(mine);
  PM_TEST_FOLDER_LINK(mine, data_.temp.path() / "link");
  EXPECT_EQ(open("backups", (data_.temp.path() / "link").string()), opened(data_.backups()));
}

TEST_F(OpenFolder, RefusalsHandNothingToTheOpener) {
  EXPECT_EQ(open("Logs").error(), "unknown folder");
  EXPECT_EQ(open("cache-Engine").error(), "unknown folder");
  EXPECT_EQ(open("game").error(), "that folder does not exist") << "no game folder configured";
  DataFolder::write_file(data_.temp.path() / "a-file", "x");
  ASSERT_TRUE(update_config([&](Config& c) {
    c.game_dir = (data_.temp.path() / "a-file").string();
    return Status{};
  }));
  EXPECT_EQ(open("game").error(), "Not a directory (os error 20)");
  // open() clears the list at its start, so this speaks for the last refusal above.
  EXPECT_TRUE(data_.fakes.opener.opened.empty());

  data_.fakes.opener.error = "no file manager";
  EXPECT_EQ(open("saves").error(), "no file manager");

  data_.forget_local_app_data();
  // The unknown word elsewhere gets this error too: the missing data folder is noticed before the
  // word is refused.
  for (const auto* which : {"logs", "saves", "settings", "cache-old", "elsewhere"}) {
    EXPECT_EQ(open(which).error(), "LOCALAPPDATA is not set") << which;
  }
}

}  // namespace
}  // namespace pm
