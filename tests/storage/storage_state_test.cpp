/*
 * Builds small trees of files with known sizes and times, reads them back through the storage
 * functions or the command dispatcher, and compares the answers with sums that can be done by
 * hand. An entry read without measuring holds only its place and whether it exists; measuring adds
 * bytes, files, the newest time and, for a cache, its first-level folders. Two tests hand
 * storage_entry their own folder lister, one to count the listings and one to fix their order. The
 * rest cover the default backup folder and the eight rows of cache sizes.
 */
#include "storage/storage_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

// The file clock may count from another start than 1970, so the time is converted rather than used
// as a number. Call this after the last write to the file, which would set the time anew.
void set_time(const fs::path& path, std::int64_t unix_seconds) {
  using namespace std::chrono;
  fs::last_write_time(path, file_clock::from_sys(sys_seconds(seconds(unix_seconds))));
}

using Parts = std::vector<std::pair<std::string, std::uint64_t>>;

// The path as the answer's JSON writes it: quoted, and escaped where it must be.
std::string json_text(const fs::path& path) { return Json(utf8_of(path)).dump(); }

class StorageOverview : public ::testing::Test {
 protected:
  fs::path d() const { return data_.data_dir(); }
  StorageData data_;
};

TEST_F(StorageOverview, UnmeasuredEntriesOnlySayWhatExists) {
  fs::create_directories(d() / "morva-cache" / "sub");
  const auto state = read_storage_state(d(), false, "B");
  ASSERT_EQ(state.caches.size(), 3u);
  for (const auto& entry : state.caches) {
    // Fails as soon as one of the four measured fields is filled in, even for the engine cache,
    // which exists.
    EXPECT_FALSE(entry.bytes || entry.files || entry.modified || !entry.parts.empty()) << entry.id;
  }
  EXPECT_TRUE(state.caches[0].exists);
  EXPECT_FALSE(state.caches[1].exists);
  EXPECT_EQ(state.caches[2].id, "old");
  EXPECT_EQ(state.saves.path, utf8_of(data_.game() / "saves"));
  EXPECT_FALSE(state.saves.exists);
  // Comparing the whole text also holds the order of the keys. Bytes and files not measured are
  // null, so they differ from a measured zero, while the time is 0 in both cases.
  EXPECT_EQ(storage_state_json(state).dump(),
            R"({"caches":[)"
            R"({"id":"engine","path":)" +
                json_text(d() / "morva-cache") +
                R"(,"exists":true,"bytes":null,"files":null,"modified":0,"parts":[]},)"
                R"({"id":"preload","path":)" +
                json_text(d() / "amd-preload-v1" / "cache") +
                R"(,"exists":false,"bytes":null,"files":null,"modified":0,"parts":[]},)"
                R"({"id":"old","path":)" +
                json_text(d() / "cache") +
                R"(,"exists":false,"bytes":null,"files":null,"modified":0,"parts":[]}],)"
                R"("saves":{"id":"saves","path":)" +
                json_text(data_.game() / "saves") +
                R"(,"exists":false,"bytes":null,"files":null,"modified":0,"parts":[]},)"
                R"("settings":{"id":"settings","path":)" +
                json_text(data_.game() / "settings.ini") +
                R"(,"exists":false,"bytes":null,"files":null,"modified":0,"parts":[]},)"
                R"("backups":"B"})");
}

TEST_F(StorageOverview, MeasuredCachesListTheirFirstLevelFoldersLargestFirst) {
  const fs::path cache = d() / "morva-cache";
  DataFolder::write_file(cache / "top-file", std::string(50, 'x'));
  DataFolder::write_file(cache / "small" / "a", std::string(10, 'a'));
  DataFolder::write_file(cache / "big" / "deep" / "b", std::string(30, 'b'));
  DataFolder::write_file(cache / "same-1" / "c", std::string(20, 'c'));
  DataFolder::write_file(cache / "same-2" / "c", std::string(20, 'c'));
  set_time(cache / "big" / "deep" / "b", 5000);

  const auto engine = read_storage_state(d(), true, "B").caches[0];
  // 50 + 10 + 30 + 20 + 20 bytes. The top-level file counts in this sum but belongs to no folder,
  // so the four parts below add up to only 80.
  EXPECT_EQ(engine.bytes, 130u);
  EXPECT_EQ(engine.files, 5u);
  // The other files keep the time they were written at, so 5000 is only a lower bound.
  EXPECT_EQ(engine.modified >= 5000, true);
  ASSERT_EQ(engine.parts.size(), 4u);
  EXPECT_EQ(engine.parts[0], (std::pair<std::string, std::uint64_t>{"big", 30}));
  EXPECT_EQ(engine.parts[3], (std::pair<std::string, std::uint64_t>{"small", 10}));
  // Equal sizes keep the listing's order.
  EXPECT_EQ(engine.parts[1].second, 20u);
  EXPECT_EQ(engine.parts[2].second, 20u);
}

// The sizes of a cache's first-level folders come from the walk that sums the whole cache:
// no folder of it is listed a second time, and the answer is what separate walks would give.
TEST_F(StorageOverview, AMeasuredCacheListsEachOfItsFoldersOnce) {
  const fs::path cache = d() / "morva-cache";
  DataFolder::write_file(cache / "top-file", std::string(5, 't'));
  for (int part = 0; part < 4; ++part) {
    for (int sub = 0; sub < 3; ++sub) {
      // Every file has its own size: folder p2 holds 20 + 21 + 22 = 63 bytes. The first file of p0
      // is empty but still counts as a file, which makes 12 here and 13 with top-file.
      DataFolder::write_file(cache / ("p" + std::to_string(part)) / std::to_string(sub) / "f",
                             std::string(part * 10 + sub, 'x'));
    }
  }
  std::mutex mutex;
  std::map<fs::path, int> listed;
  // Wraps the real lister and notes each folder it is asked for. The lock covers the map alone, so
  // listings could still run side by side if the walk uses several threads.
  const FolderLister counting = [&](const fs::path& folder) {
    {
      std::lock_guard lock(mutex);
      ++listed[folder];
    }
    return list_folder(folder);
  };

  const auto engine = storage_entry("engine", cache, true, true, counting);
  // The cache itself, its four parts and three folders in each: 17 in all. A second walk for the
  // part sizes would leave this number as it is but raise the counts checked next.
  EXPECT_EQ(listed.size(), 1u + 4 + 12);
  for (const auto& [folder, times] : listed) EXPECT_EQ(times, 1) << folder;
  EXPECT_EQ(engine.bytes, 5u + 3 + 33 + 63 + 93);
  EXPECT_EQ(engine.files, 13u);
  EXPECT_EQ(engine.parts, (Parts{{"p3", 93}, {"p2", 63}, {"p1", 33}, {"p0", 3}}));
  for (const auto& [name, bytes] : engine.parts) {
    // Measures each part in a walk of its own, to show that the shared walk assigns every byte to
    // the right folder.
    EXPECT_EQ(bytes, measure_folder(cache / name).bytes) << name;
  }
  EXPECT_EQ(engine.modified, measure_folder(cache).newest);
}

// The cache's newest write is the newest of all its parts, whichever of them the walk sums
// last; the listing is held in name order so that the newest part is never the last.
TEST_F(StorageOverview, AMeasuredCacheIsAsNewAsItsNewestPart) {
  const fs::path cache = d() / "morva-cache";
  const struct {
    fs::path file;
    std::int64_t written;
  } files[] = {
      {cache / "top-file", 1000},
      {cache / "a" / "f", 4000},
      {cache / "b" / "deep" / "f", 3000},
      {cache / "c" / "f", 2000},
  };
  for (const auto& f : files) {
    DataFolder::write_file(f.file, "x");
    set_time(f.file, f.written);
  }
  const FolderLister by_name = [](const fs::path& folder) {
    auto entries = list_folder(folder);
    // A listing that failed has nothing to sort and is passed on as it is, so the walk still sees
    // the failure.
    if (entries) {
      std::ranges::sort(*entries, {}, [](const FolderEntry& e) { return e.name; });
    }
    return entries;
  };
  // The newest file is in "a", the first folder by name. Code that kept the time of whichever part
  // it summed last would answer 1000, 2000 or 3000 instead.
  EXPECT_EQ(storage_entry("engine", cache, true, true, by_name).modified, 4000u);
}

// A link counts as one file of its own size: the length of the path it holds; what it leads
// to is not measured, and it is no part of its own.
TEST_F(StorageOverview, ALinkInACacheIsOneFileOfItsOwnSize) {
  const fs::path cache = d() / "morva-cache";
  DataFolder::write_file(cache / "small" / "a", std::string(10, 'a'));
  PM_TEST_FOLDER_LINK(data_.outside(), cache / "junction");
  DataFolder::write_file(data_.outside() / "huge", std::string(1000, 'h'));
  const auto engine = read_storage_state(d(), true, "B").caches[0];
  // The 1000 bytes of "huge" would show up here if the walk went through the link.
  EXPECT_EQ(engine.bytes, 10 + utf8_of(data_.outside()).size());
  EXPECT_EQ(engine.files, 2u);
  EXPECT_EQ(engine.parts, (std::vector<std::pair<std::string, std::uint64_t>>{{"small", 10}}));
}

TEST_F(StorageOverview, SavedGamesCountTheLocalStorageAndSettingsIsAFile) {
  DataFolder::write_file(data_.storage() / "ls", std::string(7, 's'));
  set_time(data_.storage() / "ls", 4000);
  DataFolder::write_file(data_.game() / "settings.ini", "abc");
#ifdef _WIN32
  // The C runtime below the Windows build's C++ library sets no time before 1970 (the file
  // takes the time of the call instead): a time after it stands in there.
  constexpr std::int64_t kSettingsTime = 50;
#else
  constexpr std::int64_t kSettingsTime = -50;  // before 1970: no time
#endif
  set_time(data_.game() / "settings.ini", kSettingsTime);

  auto state = read_storage_state(d(), true, "B");
  // Existence speaks for the saves folder alone, which is not there yet, while the sizes also take
  // in the local storage. So an entry can be missing and still have 7 bytes.
  EXPECT_FALSE(state.saves.exists);
  EXPECT_EQ(state.saves.bytes, 7u);
  EXPECT_EQ(state.saves.files, 1u);
  EXPECT_EQ(state.saves.modified, 4000u);
  EXPECT_TRUE(state.settings.exists);
  EXPECT_EQ(state.settings.bytes, 3u);
  EXPECT_EQ(state.settings.files, 1u);
  // A time before 1970 is reported as 0, the same as no time, rather than wrapping round to a huge
  // unsigned number.
  EXPECT_EQ(state.settings.modified,
            kSettingsTime < 0 ? 0u : static_cast<std::uint64_t>(kSettingsTime));

  // Adds to the local storage instead of replacing it: 7 + 5 = 12 bytes in two files, and the
  // later of the times 4000 and 6000.
  DataFolder::write_file(data_.saves() / "u" / "s", std::string(5, 'x'));
  set_time(data_.saves() / "u" / "s", 6000);
  state = read_storage_state(d(), true, "B");
  EXPECT_TRUE(state.saves.exists);
  EXPECT_EQ(state.saves.bytes, 12u);
  EXPECT_EQ(state.saves.files, 2u);
  EXPECT_EQ(state.saves.modified, 6000u);
}

// Unlike a link inside a cache, the settings file is followed: the 3 bytes are those of the
// target, not the length of the path in the link.
TEST_F(StorageOverview, SettingsThatAreALinkToAFileMeasureTheTarget) {
  DataFolder::write_file(data_.outside() / "settings", "abc");
  set_time(data_.outside() / "settings", -50);
  fs::create_directories(data_.game());
  PM_TEST_LINK(data_.outside() / "settings", data_.game() / "settings.ini");
  const auto state = read_storage_state(d(), true, "B");
  EXPECT_TRUE(state.settings.exists);
  EXPECT_EQ(state.settings.bytes, 3u);
  EXPECT_EQ(state.settings.files, 1u);
  EXPECT_EQ(state.settings.modified, 0u);
}

// Blank includes the wide space U+3000 as well as spaces and tabs. A folder that is not blank is
// kept exactly as given, with the spaces around it.
TEST_F(StorageOverview, TheBackupFolderIsThePagesUnlessBlank) {
  const auto default_folder = (data_.user_profile() / "Documents" / "BY MORVA Backups").string();
  const struct Case {
    std::optional<std::string> given;
    std::string backups;
  } cases[] = {
      {std::nullopt, default_folder},
      {" \t\u3000", default_folder},
      {"  /x/y  ", "  /x/y  "},
  };
  for (const auto& c : cases) {
    const auto places = storage_state_places(c.given);
    ASSERT_TRUE(places) << places.error();
    EXPECT_EQ(places->second, c.backups);
  }
  // Without LOCALAPPDATA there is no place to report on, so the call fails with a reason instead
  // of returning a partial answer.
  data_.forget_local_app_data();
  EXPECT_EQ(storage_state_places(std::nullopt), fail("LOCALAPPDATA is not set"));
}

TEST_F(StorageOverview, CacheSizesAreEightRowsInTheirOrder) {
  // Nothing has been written yet: missing folders give rows of zeros, not an error or a shorter
  // list.
  const auto empty = cache_sizes_json(cache_sizes(d()));
  EXPECT_EQ(empty.dump(), R"([{"id":"shaders","bytes":0,"files":0,"rule":"shared"},)"
                          R"({"id":"pipelines","bytes":0,"files":0,"rule":"shared"},)"
                          R"({"id":"images","bytes":0,"files":0,"rule":"shared"},)"
                          R"({"id":"engine","bytes":0,"files":0,"rule":"shared"},)"
                          R"({"id":"logs","bytes":0,"files":0,"rule":"list"},)"
                          R"({"id":"versions","bytes":0,"files":0,"rule":"list"},)"
                          R"({"id":"saves","bytes":0,"files":0,"rule":"never"},)"
                          R"({"id":"copies","bytes":0,"files":0,"rule":"never"}])");

  // The files below hold from one to eight bytes, a different size for each row, so that two rows
  // swapped or measured in the wrong place cannot pass.
  const fs::path p = d() / "amd-preload-v1";
  DataFolder::write_file(p / "cache" / "shaders" / "a", "1");
  DataFolder::write_file(p / "cache" / "pipelines" / "a", "22");
  DataFolder::write_file(p / "cache" / "images" / "a", "333");
  DataFolder::write_file(p / "logs" / "run.log", "55555");
  DataFolder::write_file(d() / "launcher" / "versions" / "v1.0.0" / "x", "666666");
  DataFolder::write_file(d() / "launcher" / "saves" / "copy-1-0" / "x", "7777777");
  DataFolder::write_file(data_.saves() / "u" / "f", "88888888");
  // The engine cache moved elsewhere is measured where it is.
  const fs::path moved = data_.temp.path() / "games" / "morva-cache";
  DataFolder::write_file(moved / "f", "4444");
  // This file names the folder the engine cache was moved to. The engine row must then report the
  // 4 bytes written there.
  DataFolder::write_file(d() / "launcher-cache-dir.txt", moved.string());
  // Another install folder does not change the versions row.
  data_.write_config(R"({"install_dir":")" + (data_.temp.path() / "elsewhere").string() + R"("})");

  const auto rows = cache_sizes(d());
  // Pairs of bytes and files in row order. The last two are 8 and 7 because the saves row comes
  // before the copies row.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {8, 1}, {7, 1}};
  // Must hold before the loop, which uses one index for both lists.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::pair(rows[i].bytes, rows[i].files), expected[i]) << rows[i].id;
  }
}

// The saves row measures the game's folder: a link there is one file of its own size.
TEST_F(StorageOverview, ALinkInTheGamesFolderCountsAsItselfInTheSavesRow) {
  DataFolder::write_file(data_.saves() / "u" / "f", "88888888");
  PM_TEST_FOLDER_LINK(data_.outside(), data_.game() / "junction");
  DataFolder::write_file(data_.outside() / "big", std::string(500, 'b'));
  const auto rows = cache_sizes(d());
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[6].id, "saves");
  // The 8 bytes of the saved game plus the length of the path the link holds, as two files. The
  // 500 bytes behind the link stay out.
  EXPECT_EQ(std::pair(rows[6].bytes, rows[6].files),
            (std::pair<std::uint64_t, std::uint64_t>{8 + utf8_of(data_.outside()).size(), 2}));
}

TEST_F(StorageOverview, TheCommandsAnswerThroughTheDispatcher) {
  const auto state = test::call_command("storage_state", {{"measure", true}, {"backups", nullptr}});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)["caches"].size(), 3u);
  // Measuring was asked for, so an empty saves entry answers 0 here and not null.
  EXPECT_EQ((*state)["saves"]["bytes"], 0);
  const auto sizes = test::call_command("cache_sizes");
  ASSERT_TRUE(sizes) << sizes.error();
  EXPECT_EQ(sizes->size(), 8u);
  data_.forget_local_app_data();
  // The failure must reach the caller through the dispatcher with its text unchanged.
  EXPECT_EQ(test::call_command("cache_sizes"), fail("LOCALAPPDATA is not set"));
}

}  // namespace
}  // namespace pm
