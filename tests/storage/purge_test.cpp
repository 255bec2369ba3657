/*
 * Runs the purge of the launcher's caches on planted files and checks the bytes it reports, what
 * is left on disk and the flags it shares with other operations. The fixture gives the launcher's
 * own caches different sizes, so a wrong total points to the one that was missed or counted twice.
 * A marker file in the outside() folder, which some tests link to from a cache's place, shows
 * whether a deletion went through the link.
 */
#include "storage/purge.hpp"

#include <gtest/gtest.h>

#include "storage/busy.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "tasks/operation_flags.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

class Purge : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path d = data_.data_dir();
    DataFolder::write_file(d / "morva-cache" / "shaders" / "a", std::string(100, 'a'));
    DataFolder::write_file(d / "tolv-cache" / "b", std::string(20, 'b'));
    DataFolder::write_file(d / "amd-preload-v1" / "cache" / "c", std::string(3, 'c'));
    DataFolder::write_file(d / "cache" / "d", std::string(4, 'd'));
    DataFolder::write_file(data_.launcher_dir() / "prepared.json", "{}");
    for (const auto* folder : {"AMD/DxCache", "AMD/DxcCache", "AMD/VkCache", "D3DSCache"}) {
      DataFolder::write_file(data_.local_app_data() / folder / "sub" / "x", std::string(1000, 'x'));
    }
    DataFolder::write_file(data_.outside() / "keep", "keep");
  }
  // The flags outlive the fixture. The background preparation test ends with its running flag and
  // the cancel request still set; left so, the next purge in this process would wait out its 15
  // seconds too.
  void TearDown() override {
    auto& flags = operation_flags();
    flags.caches_deleting = false;
    flags.background_prepare_running = false;
    flags.cancel_requested = false;
  }
  bool exists(const fs::path& path) const { return path_is_taken(path); }
  StorageData data_;
};

TEST_F(Purge, DeletesEveryCacheAndForgetsThePreparations) {
  const fs::path d = data_.data_dir();
  const auto freed = storage_purge_blocking(false);
  ASSERT_TRUE(freed) << freed.error();
  // This is 100 + 20 + 3 + 4 bytes. The two bytes of prepared.json are deleted but not counted.
  EXPECT_EQ(*freed, 127u);
  for (const auto* gone :
       {"morva-cache", "tolv-cache", "amd-preload-v1/cache", "cache", "launcher/prepared.json"}) {
    EXPECT_FALSE(exists(d / gone)) << gone;
  }
  EXPECT_TRUE(exists(d / "amd-preload-v1"));
  EXPECT_TRUE(exists(data_.local_app_data() / "AMD" / "DxCache" / "sub" / "x")) << "driver false";
  EXPECT_FALSE(operation_flags().caches_deleting.load());
}

TEST_F(Purge, DriverCachesAreEmptiedButKeptAndALinkedOneIsSkipped) {
  const fs::path amd = data_.local_app_data() / "AMD";
  fs::remove_all(amd / "VkCache");
  PM_TEST_FOLDER_LINK(data_.outside(), amd / "VkCache");
  const auto freed = storage_purge_blocking(true);
  ASSERT_TRUE(freed) << freed.error();
  // The three real driver folders hold 1000 bytes each; the linked one adds nothing, so the
  // marker's 4 bytes are not in the sum.
  EXPECT_EQ(*freed, 127u + 3000u);
  for (const auto* kept : {"AMD/DxCache", "AMD/DxcCache", "D3DSCache"}) {
    EXPECT_TRUE(fs::is_directory(data_.local_app_data() / kept)) << kept;
    EXPECT_TRUE(fs::is_empty(data_.local_app_data() / kept)) << kept;
  }
  EXPECT_EQ(DataFolder::read_file(data_.outside() / "keep"), "keep");
}

TEST_F(Purge, AMovedEngineCacheAndTheOldDefaultsGoToo) {
  const fs::path moved = data_.temp.path() / "games" / "morva-cache";
  DataFolder::write_file(moved / "pipelines" / "p", std::string(7, 'p'));
  DataFolder::write_file(data_.data_dir() / "launcher-cache-dir.txt", moved.string());
  // The usual 127 bytes and the 7 of the moved cache: the default folder is deleted beside the one
  // the text file names.
  ASSERT_EQ(storage_purge_blocking(false).value(), 134u);
  EXPECT_FALSE(exists(moved));
  EXPECT_FALSE(exists(data_.data_dir() / "morva-cache"));
  EXPECT_FALSE(exists(data_.data_dir() / "tolv-cache"));
}

TEST_F(Purge, NothingToDeleteIsZero) {
  for (const auto* folder : {"morva-cache", "tolv-cache", "amd-preload-v1", "cache"}) {
    fs::remove_all(data_.data_dir() / folder);
  }
  EXPECT_EQ(storage_purge_blocking(false).value(), 0u);
  // The file goes even when there was no cache to delete, and its size still does not show in the
  // answer.
  EXPECT_FALSE(exists(data_.launcher_dir() / "prepared.json"));
}

TEST_F(Purge, ACacheThatCannotGoIsTheAnswerAndTheRestStillGoes) {
  const fs::path preload = data_.data_dir() / "amd-preload-v1" / "cache";
  fs::remove_all(preload);
  PM_TEST_FOLDER_LINK(data_.outside(), preload);
  const auto freed = storage_purge_blocking(false);
  ASSERT_FALSE(freed);
  EXPECT_EQ(freed.error(), "that cache is a link to another folder: delete it by hand");
  EXPECT_FALSE(exists(data_.data_dir() / "morva-cache"));
  EXPECT_FALSE(exists(data_.data_dir() / "cache"));
  // Kept because one cache could not be deleted; when all of them go, this file goes with them.
  EXPECT_TRUE(exists(data_.launcher_dir() / "prepared.json"));
  EXPECT_EQ(DataFolder::read_file(data_.outside() / "keep"), "keep");
  EXPECT_FALSE(operation_flags().caches_deleting.load());
}

TEST_F(Purge, RefusedWhileBusyAndNeverTakesAnotherDeletionsFlag) {
  data_.fakes.processes.set({{5, "pellmar-amd.exe"}});
  EXPECT_EQ(storage_purge_blocking(false).error(), "close the game first");
  EXPECT_FALSE(operation_flags().caches_deleting.load());
  // With the game gone, the next refusal can only come from the flag.
  data_.fakes.processes.set({});

  auto other = CachesDeletingHold::take();
  ASSERT_TRUE(other);
  EXPECT_EQ(storage_purge_blocking(false).error(),
            "the caches are being deleted: wait for it to finish");
  EXPECT_TRUE(operation_flags().caches_deleting.load()) << "the other deletion still holds it";
  EXPECT_TRUE(exists(data_.data_dir() / "morva-cache"));
}

TEST_F(Purge, ABackgroundPreparationIsAskedToStopAndWaitedForAtMost15Seconds) {
  // Nothing in the test clears this flag, so the purge waits until its time is up and then deletes
  // all the same. The wait passes on the fake clock, which is read before and after.
  operation_flags().background_prepare_running = true;
  const auto before = data_.fakes.clock.steady_ms.load();
  ASSERT_TRUE(storage_purge_blocking(false));
  EXPECT_TRUE(operation_flags().cancel_requested.load());
  EXPECT_EQ(data_.fakes.clock.steady_ms.load() - before, 15'000);
  EXPECT_FALSE(exists(data_.data_dir() / "morva-cache"));
}

TEST_F(Purge, NoLocalAppData) {
  data_.forget_local_app_data();
  EXPECT_EQ(storage_purge_blocking(false).error(), "LOCALAPPDATA is not set");
  // A failed purge has to leave the flag clear, or later deletions would be refused as if one were
  // still running.
  EXPECT_FALSE(operation_flags().caches_deleting.load());
}

}  // namespace
}  // namespace pm
