/*
 * Drives the choice of the engine cache's folder and the deletion of caches through their blocking
 * entry points, on a temporary data folder. A choice is stored as text in launcher-cache-dir.txt,
 * which list_caches reads back, so the tests compare both the file and what its reader makes of
 * it. Refusals are checked for their message and also for what they leave untouched: the file, the
 * folders and the shared operation flags. Those flags outlive a test, which is why the fixture
 * clears them afterwards.
 */
#include "storage/cache_dir.hpp"

#include <gtest/gtest.h>

#include "storage/busy.hpp"
#include "storage/cache_places.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "tasks/operation_flags.hpp"
#include "util/folder_text.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

class CacheDir : public ::testing::Test {
 protected:
  void TearDown() override {
    auto& flags = operation_flags();
    flags.caches_deleting = false;
    flags.background_prepare_running = false;
    flags.cancel_requested = false;
  }
  fs::path override_file() const { return data_.data_dir() / "launcher-cache-dir.txt"; }
  fs::path games() const { return data_.temp.path() / "games"; }
  // Nothing given means "back to the default place", which removes the override file. A folder
  // travels as UTF-8 text, so tests that need text no path would give, such as an empty string,
  // call the storage function directly.
  Status set(std::optional<fs::path> folder) {
    return storage_set_cache_dir_blocking(folder ? std::optional(utf8_of(*folder)) : std::nullopt);
  }
  StorageData data_;
};

TEST_F(CacheDir, TheChosenFolderOrItsMorvaCacheIsWrittenAndMade) {
  fs::create_directories(games() / "morva-cache");
  // Where the file system ignores case, this is the same folder as the one above. The rows still
  // differ, because the name is compared with case: "Morva-Cache" is taken as an ordinary folder
  // and gets a "morva-cache" inside it.
  fs::create_directories(games() / "Morva-Cache");
  const struct Case {
    fs::path chosen;
    fs::path cache;
  } cases[] = {
      {games() / "morva-cache", games() / "morva-cache"},
      {games() / "morva-cache" / "", games() / "morva-cache"},
      {games(), games() / "morva-cache"},
      {games() / "Morva-Cache", games() / "Morva-Cache" / "morva-cache"},
      {games() / "sub" / ".." / "morva-cache", games() / "morva-cache"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set(c.chosen)) << c.chosen;
    EXPECT_EQ(DataFolder::read_file(override_file()), c.cache.string()) << c.chosen;
    EXPECT_TRUE(fs::is_directory(c.cache));
    EXPECT_EQ(list_caches(data_.data_dir())[0].path, c.cache) << "the reader takes it";
  }
  ASSERT_TRUE(set(std::nullopt));
  EXPECT_FALSE(fs::exists(override_file()));
  ASSERT_TRUE(set(std::nullopt)) << "no file is no error";
}

TEST_F(CacheDir, RefusalsWriteNothing) {
  fs::create_directories(games());
  DataFolder::write_file(games() / "file", "x");
  // Four different faults share one message: empty text, a relative path, a plain file and a
  // folder that is not there. Only the last folder would be easy to create, and it is not created
  // either.
  for (const std::string& chosen : {std::string(), std::string("games"), utf8_of(games() / "file"),
                                   utf8_of(games() / "missing")}) {
    EXPECT_EQ(storage_set_cache_dir_blocking(chosen), fail("that folder does not exist")) << chosen;
    EXPECT_FALSE(fs::exists(override_file())) << chosen;
  }
}

// A folder whose name holds a control character is refused before a background preparation
// is asked to stop, before its cache folder is made and before the choice is stored.
TEST_F(CacheDir, AControlCharacterInTheFolderIsRefusedBeforeAnythingChanges) {
  // The names sit on the edges of the refused ranges: 1F ends C0, 7F stands alone, and the UTF-8
  // pairs C2 80 and C2 9F are U+0080 and U+009F, the ends of C1. The first uses an octal escape
  // because "\x01b" would swallow the b and mean 1B.
  const std::string names[] = {"a\001b",     "us\x1f",      "del\x7f",
                               "c1\xc2\x80", "nel\xc2\x85", "last\xc2\x9f"};
  operation_flags().background_prepare_running = true;
  for (const auto& name : names) {
    const fs::path chosen = games() / path_from_utf8(name);
    // Windows takes no C0 character in a name: there the folder cannot be made at all.
    std::error_code ec;
    fs::create_directories(chosen, ec);
    // Taken after the attempt to make the folder, so that the comparison below shows only what the
    // refused call itself added.
    const auto before = StorageData::tree(games());
    // The second path is never made, yet it gets the same answer as the first: the characters are
    // judged before the folder is looked for.
    for (const fs::path& folder : {chosen, chosen / "morva-cache"}) {
      EXPECT_EQ(set(folder), fail(std::string(kFolderControlCharText))) << Json(name).dump();
    }
    EXPECT_EQ(StorageData::tree(games()), before) << Json(name).dump();
    EXPECT_FALSE(fs::exists(override_file())) << Json(name).dump();
    EXPECT_FALSE(operation_flags().cancel_requested.load()) << Json(name).dump();
  }
  operation_flags().background_prepare_running = false;
  // U+00A0 is the first character past the C1 range.
  const fs::path taken = games() / path_from_utf8("caf\xc3\xa9\xc2\xa0");
  fs::create_directories(taken);
  ASSERT_TRUE(set(taken));
  EXPECT_EQ(DataFolder::read_file(override_file()), utf8_of(taken / "morva-cache"));
}

// A link chosen, or one at the cache's name inside the chosen folder, is refused.
TEST_F(CacheDir, LinksAreRefusedAndWriteNothing) {
  fs::create_directories(games());
  PM_TEST_FOLDER_LINK(games(), data_.temp.path() / "games-link");
  fs::create_directories(data_.outside() / "morva-cache");
  // With this link in place the plain folder "games" is refused too: it is real, but the cache
  // path derived from it is the link.
  PM_TEST_FOLDER_LINK(data_.outside() / "morva-cache", games() / "morva-cache");
  const struct Case {
    std::string chosen;
    std::string error;
  } cases[] = {
      {utf8_of(data_.temp.path() / "games-link"),
       "that folder is a link: choose the folder itself"},
      {utf8_of(games() / "morva-cache"), "that folder is a link: choose the folder itself"},
      {utf8_of(games()), "that folder is a link: choose the folder itself"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storage_set_cache_dir_blocking(c.chosen), fail(c.error)) << c.chosen;
    EXPECT_FALSE(fs::exists(override_file())) << c.chosen;
  }
}

TEST_F(CacheDir, BothRefuseWhileBusy) {
  data_.fakes.processes.set({{5, "game_scarlett_master.exe"}});
  // The test makes no "games" folder, and the answer is still the busy one, not the missing
  // folder.
  EXPECT_EQ(set(games()), fail("close the game first"));
  EXPECT_EQ(storage_delete_cache_blocking("engine"), fail("close the game first"));
  // A refused deletion must not leave the flag up, or later storage work would be told to wait for
  // a deletion that never runs.
  EXPECT_FALSE(operation_flags().caches_deleting.load());
  data_.fakes.processes.set({});
  operation_flags().prepare_running = 1;
  EXPECT_EQ(set(games()), fail("a shader preparation is running: wait for it or cancel it first"));
  operation_flags().prepare_running = 0;
}

TEST_F(CacheDir, DeletingACacheFreesItsBytesAndClearsTheFlag) {
  const fs::path d = data_.data_dir();
  DataFolder::write_file(d / "morva-cache" / "a", std::string(100, 'a'));
  DataFolder::write_file(d / "amd-preload-v1" / "cache" / "b", std::string(7, 'b'));
  DataFolder::write_file(data_.launcher_dir() / "prepared.json", "{}");
  EXPECT_EQ(storage_delete_cache_blocking("engine"), 100u);
  EXPECT_FALSE(fs::exists(d / "morva-cache"));
  // prepared.json belongs with the preload cache, so deleting the engine cache leaves it alone.
  EXPECT_TRUE(fs::exists(data_.launcher_dir() / "prepared.json"));
  EXPECT_EQ(storage_delete_cache_blocking("preload"), 7u);
  EXPECT_FALSE(fs::exists(data_.launcher_dir() / "prepared.json"));
  DataFolder::write_file(data_.launcher_dir() / "prepared.json", "{}");
  // The marker goes even when there is no preload folder to delete; otherwise it would go on
  // vouching for a cache that is gone.
  EXPECT_EQ(storage_delete_cache_blocking("preload"), 0u) << "a missing folder frees nothing";
  EXPECT_FALSE(fs::exists(data_.launcher_dir() / "prepared.json"));
  EXPECT_EQ(storage_delete_cache_blocking("other"), fail("unknown cache"));
  EXPECT_FALSE(operation_flags().caches_deleting.load());
}

TEST_F(CacheDir, ASecondDeletionStopsAndLeavesTheFirstOnesFlag) {
  DataFolder::write_file(data_.data_dir() / "cache" / "x", "x");
  auto first = CachesDeletingHold::take();
  ASSERT_TRUE(first);
  EXPECT_EQ(storage_delete_cache_blocking("old"),
            fail("the caches are being deleted: wait for it to finish"));
  EXPECT_TRUE(operation_flags().caches_deleting.load());
  EXPECT_TRUE(fs::exists(data_.data_dir() / "cache" / "x"));
}

TEST_F(CacheDir, AnOverrideOutsideTheDataFolderCanBeDeleted) {
  fs::create_directories(games());
  ASSERT_TRUE(set(games()));
  DataFolder::write_file(games() / "morva-cache" / "f", "12345");
  // A background preparation is no reason to refuse, unlike prepare_running: it is asked to cancel
  // and the deletion goes through.
  operation_flags().background_prepare_running = true;
  EXPECT_EQ(storage_delete_cache_blocking("engine"), 5u);
  EXPECT_TRUE(operation_flags().cancel_requested.load());
  EXPECT_FALSE(fs::exists(games() / "morva-cache"));
  // Only the cache folder made inside the chosen one is deleted; the chosen folder itself stays.
  EXPECT_TRUE(fs::exists(games()));
}

}  // namespace
}  // namespace pm
