/*
 * Checks where the three caches are found, how a folder is measured, and what a deletion removes
 * and reports as freed. The engine cache's place depends on what is on disk and on the override
 * file, so the tests build those step by step and ask again. Links run through the whole set: they
 * may be counted or removed as links, but what they point at must keep its contents. To prove
 * that, the tests put a file outside the cache and read it back afterwards.
 */
#include "storage/cache_places.hpp"

#include <gtest/gtest.h>

#include "storage/preparation_files.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

// The file clock's epoch is up to the library, so the Unix seconds go through the system clock
// first. Negative values work and mean times before 1970.
void set_unix_time(const fs::path& path, std::int64_t seconds) {
  const auto time =
      fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds)));
  fs::last_write_time(path, time);
}

TEST(CachePlaces, ThreePlacesAndTheEngineCacheWhereverItIs) {
  StorageData data;
  const fs::path d = data.data_dir();
  auto caches = list_caches(d);
  ASSERT_EQ(caches.size(), 3u);
  EXPECT_EQ(caches[0].id, "engine");
  EXPECT_EQ(caches[0].path, d / "morva-cache");
  EXPECT_EQ(caches[1].id, "preload");
  EXPECT_EQ(caches[1].path, d / "amd-preload-v1" / "cache");
  EXPECT_EQ(caches[2].id, "old");
  EXPECT_EQ(caches[2].path, d / "cache");

  // The engine cache has two possible names in the data folder. "tolv-cache" is used only while it
  // exists and "morva-cache" does not; with neither there, as at the start, "morva-cache" is the
  // answer.
  fs::create_directories(d / "tolv-cache");
  EXPECT_EQ(list_caches(d)[0].path, d / "tolv-cache");
  fs::create_directories(d / "morva-cache");
  EXPECT_EQ(list_caches(d)[0].path, d / "morva-cache");

  const fs::path moved = data.temp.path() / "games" / "morva-cache";
  fs::create_directories(moved.parent_path());
  // The override wins even though d / "morva-cache" exists by now. Blanks around the path and the
  // Windows line end are trimmed, and the target need not exist yet, only its parent.
  DataFolder::write_file(d / "launcher-cache-dir.txt", "  " + moved.string() + "\r\n");
  EXPECT_EQ(list_caches(d)[0].path, moved);
}

TEST(CachePlaces, AnOverrideCountsOnlyWhenItIsSound) {
  StorageData data;
  const fs::path d = data.data_dir();
  const fs::path games = data.temp.path() / "games";
  // "sub" is there, so that only the ".." rule refuses the row that passes through it.
  fs::create_directories(games / "sub");
  // The cache folder itself is not made here and its path still counts, while the row below
  // "missing" fails for want of a parent. The name must match with case, the path must be
  // absolute, and a trailing "/" or "/." does no harm. A byte order mark is not trimmed like white
  // space.
  const struct Case {
    std::string text;
    bool counts;
  } cases[] = {
      {(games / "morva-cache").string(), true},
      {(games / "morva-cache").string() + "/", true},
      {(games / "morva-cache").string() + "/.", true},
      {"\n\t " + (games / "morva-cache").string() + " \n", true},
      {(games / "Morva-Cache").string(), false},
      {(games / "other").string(), false},
      {"games/morva-cache", false},
      {(games / "missing" / "morva-cache").string(), false},
      {(games / "sub" / ".." / "morva-cache").string(), false},
      {"\xEF\xBB\xBF" + (games / "morva-cache").string(), false},
  };
  for (const auto& c : cases) {
    DataFolder::write_file(d / "launcher-cache-dir.txt", c.text);
    EXPECT_EQ(read_cache_dir_override(d).has_value(), c.counts) << c.text;
  }
}

TEST(CachePlaces, AnOverrideThroughALinkDoesNotCount) {
  StorageData data;
  const fs::path d = data.data_dir();
  fs::create_directories(data.temp.path() / "games");
  PM_TEST_FOLDER_LINK(data.temp.path() / "games", data.temp.path() / "games-link");
  DataFolder::write_file(d / "launcher-cache-dir.txt",
                         (data.temp.path() / "games-link" / "morva-cache").string());
  EXPECT_FALSE(read_cache_dir_override(d));
}

TEST(MeasureFolder, CountsFilesAndLinksNeverWhatLinksPointAt) {
  StorageData data;
  const fs::path root = data.temp.path() / "cache";
  DataFolder::write_file(root / "a.bin", std::string(100, 'a'));
  DataFolder::write_file(root / "sub" / "b.bin", std::string(20, 'b'));
  DataFolder::write_file(data.outside() / "big.bin", std::string(10'000, 'x'));
  PM_TEST_FOLDER_LINK(data.outside(), root / "sub" / "junction");
  // This time lies beyond the range of signed 32-bit seconds, which ends at 2,147,483,647. It also
  // lies far ahead of the link's own time, so the link cannot turn out to be the newest entry.
  set_unix_time(root / "a.bin", 4'000'000'000);
  set_unix_time(root / "sub" / "b.bin", 1'600'000'000);
  // A link weighs as much as the text of its target's path; the 10,000 bytes behind it are not
  // counted.
  const std::uint64_t link_size = data.outside().string().size();

  EXPECT_EQ(measure_folder(root), (FolderMeasure{120 + link_size, 3, 4'000'000'000}));
  set_unix_time(root / "a.bin", -100);  // before 1970: counted, but no "newest"
  // The link goes before the second measurement because its own recent time could beat the
  // 1,600,000,000 expected from b.bin.
  fs::remove(root / "sub" / "junction");
  EXPECT_EQ(measure_folder(root), (FolderMeasure{120, 2, 1'600'000'000}));
  EXPECT_EQ(measure_folder(data.temp.path() / "missing"), FolderMeasure{});
}

TEST(MeasureFolder, AWideTreeAddsUpAcrossThreads) {
  StorageData data;
  const fs::path root = data.temp.path() / "wide";
  std::uint64_t bytes = 0;
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 4; ++j) {
      // The sizes run from 0 to 239 without a repeat and add up to 28,680, so a file that is
      // skipped or counted twice changes the sum. The empty file cannot, which is why the count of
      // 240 is checked as well.
      const std::string content(static_cast<std::size_t>(i * 4 + j), 'x');
      DataFolder::write_file(root / std::to_string(i) / std::to_string(i % 3) / std::to_string(j),
                             content);
      bytes += content.size();
    }
  }
  const auto measure = measure_folder(root);
  EXPECT_EQ(measure.bytes, bytes);
  EXPECT_EQ(measure.files, 240u);
}

TEST(DeleteFolderContents, EmptiesTheFolderButLeavesLinksAndTheFolder) {
  StorageData data;
  const fs::path root = data.temp.path() / "DxCache";
  DataFolder::write_file(root / "a", std::string(10, 'a'));
  DataFolder::write_file(root / "x" / "y" / "b", std::string(5, 'b'));
  DataFolder::write_file(data.outside() / "keep", "keep");
  PM_TEST_FOLDER_LINK(data.outside(), root / "link");
  // The 15 is 10 + 5: the link stays, so it adds nothing to what was freed. The emptied subfolders
  // x and x/y go along with their files.
  EXPECT_EQ(delete_folder_contents(root), 15u);
  EXPECT_EQ(StorageData::tree(root), std::vector<std::string>{"link -> link"});
  EXPECT_EQ(DataFolder::read_file(data.outside() / "keep"), "keep");
  EXPECT_EQ(delete_folder_contents(data.temp.path() / "missing"), 0u);
}

TEST(DeleteCacheFolder, OnlyARealCacheFolderGoes) {
  StorageData data;
  const fs::path d = data.data_dir();

  // Ids are compared with case, so "Engine" names no cache.
  EXPECT_EQ(delete_cache_folder(d, "Engine").error(), "unknown cache");
  EXPECT_EQ(delete_cache_folder(d, "preload").value(), 0u) << "not there: nothing to delete";
  // A plain file where the folder should be is refused with the same text as a link: whatever is
  // there and is not a real folder is left for the user.
  DataFolder::write_file(d / "cache", "a file");
  EXPECT_EQ(delete_cache_folder(d, "old").error(),
            "that cache is a link to another folder: delete it by hand");

  // A real place goes whole.
  DataFolder::write_file(d / "morva-cache" / "shaders" / "a.bin", std::string(1000, 's'));
  EXPECT_EQ(delete_cache_folder(d, "engine").value(), 1000u);
  EXPECT_FALSE(path_is_taken(d / "morva-cache"));

  // The engine cache moved outside the data folder by the override goes too.
  const fs::path moved = data.temp.path() / "games" / "morva-cache";
  // Writing this file also makes the parent folder, without which the override below would not
  // count and the default place would be looked at instead.
  DataFolder::write_file(moved / "pipelines" / "created-pipelines.bin", "pp");
  DataFolder::write_file(d / "launcher-cache-dir.txt", moved.string());
  EXPECT_EQ(delete_cache_folder(d, "engine").value(), 2u);
  EXPECT_FALSE(fs::exists(moved));
}

TEST(DeleteCacheFolder, ALinkedPlaceIsRefusedAndALinkInsideGoesAsALink) {
  StorageData data;
  const fs::path d = data.data_dir();
  DataFolder::write_file(data.outside() / "keep", "keep");

  // A place that is a link is refused and its target stays; one whose target is gone counts
  // as missing.
  fs::create_directories(d / "amd-preload-v1");
  PM_TEST_FOLDER_LINK(data.outside(), d / "amd-preload-v1" / "cache");
  EXPECT_EQ(delete_cache_folder(d, "preload").error(),
            "that cache is a link to another folder: delete it by hand");
  EXPECT_EQ(DataFolder::read_file(data.outside() / "keep"), "keep");
  // The link's target never existed. Nothing is freed and no error is given, but the dangling link
  // itself stays in place.
  PM_TEST_FOLDER_LINK(data.temp.path() / "gone", d / "cache");
  EXPECT_EQ(delete_cache_folder(d, "old").value(), 0u);
  EXPECT_TRUE(test::is_link(d / "cache"));

  // A real place goes whole; a link inside it goes as a link.
  DataFolder::write_file(d / "morva-cache" / "shaders" / "a.bin", std::string(1000, 's'));
  PM_TEST_FOLDER_LINK(data.outside(), d / "morva-cache" / "elsewhere");
  const std::uint64_t link_size = data.outside().string().size();
  // The link inside adds the length of its own target text to the 1000 bytes, not the 4 bytes of
  // "keep" behind it.
  EXPECT_EQ(delete_cache_folder(d, "engine").value(), 1000u + link_size);
  EXPECT_FALSE(path_is_taken(d / "morva-cache"));
  EXPECT_EQ(DataFolder::read_file(data.outside() / "keep"), "keep");
}

TEST(DropPreparedMarker, DeletesTheMarkerWhenThere) {
  StorageData data;
  // A marker that is not there is a success, so callers can drop it without looking first.
  EXPECT_TRUE(drop_prepared_marker());
  DataFolder::write_file(data.launcher_dir() / "prepared.json", "{}");
  EXPECT_TRUE(drop_prepared_marker());
  EXPECT_FALSE(fs::exists(data.launcher_dir() / "prepared.json"));
  data.forget_local_app_data();
  EXPECT_EQ(drop_prepared_marker().error(), "LOCALAPPDATA is not set");
}

}  // namespace
}  // namespace pm
