#include "storage/saves_leftovers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <utility>

#include "platform/file_calls.hpp"
#include "platform/folder_lock.hpp"
#include "storage/backup.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

std::vector<fs::path> paths_of(const std::vector<SavesLeftover>& leftovers) {
  std::vector<fs::path> out;
  for (const auto& leftover : leftovers) out.push_back(leftover.path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SavesLeftovers, OnlyTheNamesAndKindsThatInterruptedWorkLeavesGo) {
  StorageData data;
  const fs::path copies = data.launcher_dir() / "saves";
  const fs::path game = data.game();
  const fs::path backups = data.backups();
  const fs::path starts = data.launcher_dir() / "save-backups";
  const std::string stamp = "BY MORVA Saves 2027-01-15 10-00-00.zip";
  const struct Case {
    fs::path path;
    bool folder;
    bool leftover;
  } cases[] = {
      {copies / "copy-1800000000-0.part", true, true},
      {copies / "auto-1800000000-3.part", true, true},
      {copies / "auto-1800000000-3.deleted", true, true},
      {copies / "copy-1800000000-0", true, false},
      {copies / "copy-1800000000-1.part", false, false},
      {copies / "COPY-1800000000-2.part", true, false},
      {copies / "copy-.part", true, false},
      {copies / "copy-1-2-x.part", true, false},
      {copies / "notes.deleted", true, false},
      {copies / "import-1800000000-42.tmp", true, true},
      {copies / "import-0-7.tmp", true, true},
      {copies / "import-1800000000-42.tmp.x", true, false},
      {copies / "import-1800000000.tmp", true, false},
      {copies / "import--42.tmp", true, false},
      {copies / "import-1800000000-.tmp", true, false},
      {copies / "import-18x-42.tmp", true, false},
      {copies / "IMPORT-1-2.tmp", true, false},
      {copies / "import-1-2.tmp.part", true, false},
      {copies / "import-1-3.tmp", false, false},
      {game / ".restore-1800000000", true, true},
      {game / ".restore-0", true, true},
      {game / ".restore-", true, false},
      {game / ".restore-12a", true, false},
      {game / ".restore-7", false, false},
      {game / "restore-5", true, false},
      {game / "saves", true, false},
      {game / "saves.deleted", true, true},
      {game / "saves.before.deleted", true, true},
      {game / "saves.next.deleted", true, false},
      {starts / "01700000000-v2.2.0-beta.1.part", true, true},
      {starts / ("00000000009-" + std::string(40, 'x') + ".part"), true, true},
      {starts / "00000000008-v1_2_3_x.part", true, true},
      {starts / "01700000000-v2.2.1", true, false},
      {starts / ("00000000009-" + std::string(41, 'x') + ".part"), true, false},
      {starts / "0170000000-v2.2.0.part", true, false},
      {starts / "017000000001-v2.2.0.part", true, false},
      {starts / "0170000000x-v2.2.0.part", true, false},
      {starts / "01700000000-.part", true, false},
      {starts / "01700000000-v2 2.part", true, false},
      {starts / "01700000000_v2.2.0.part", true, false},
      {starts / "01700000000-v2.2.0.PART", true, false},
      {starts / "01700000000-v2.2.2.part", false, false},
      {backups / (stamp + ".part.Ab3dE9"), false, true},
      {backups / ("BY MORVA Saves (before restore) 2027-01-15 10-00-00.zip.part.0123abcd"), false,
       true},
      {backups / stamp, false, false},
      {backups / (stamp + ".part"), false, true},
      {backups / "BY MORVA Saves (before restore) 2027-01-15 10-00-00 (2).zip.part", false, true},
      {backups / "holiday.zip.part", false, false},
      // Another stamp than the staging name's own: on Windows the two would be one file.
      {backups / "BY MORVA Saves 2027-01-15 10-00-02.zip.PART", false, false},
      {backups / "BY MORVA Saves 2027-01-15 10-00-01.zip.part", true, false},
      {backups / (stamp + ".part.Ab3dE"), false, false},
      {backups / (stamp + ".part.Ab3dE9012"), false, false},
      {backups / (stamp + ".part.Ab3-E9"), false, false},
      {backups / "holiday.zip.part.Ab3dE9", false, false},
      {backups / (stamp + ".part.Ab3dE7"), true, false},
      // A writer's files whose lock file is gone or free: its backup has ended.
      {backups / (stamp + ".0123456789abcdef.part"), false, true},
      {backups / (stamp + ".0123456789abcdef.part.Ab3dE9"), false, true},
      {backups / (stamp + ".fedcba9876543210.part.0123abcd"), false, true},
      {backups / (stamp + ".fedcba9876543210.lock"), false, true},
      // A lock file alone, of a writer killed before it made its staging file.
      {backups / (stamp + ".00112233445566aa.lock"), false, true},
      {backups / (stamp + ".00112233445566ac.LOCK"), false, false},
      {backups / (stamp + ".00112233445566ab.lock"), true, false},
      // The placement lock file of a backup's name (a file system without a no-replace rename).
      {backups / (stamp + ".lock"), false, true},
      {backups / "BY MORVA Saves (before restore) 2027-01-15 10-00-00 (2).zip.lock", false, true},
      {backups / "BY MORVA Saves 2027-01-15 10-00-03.zip.lock", true, false},
      {backups / "BY MORVA Saves 2027-01-15 10-00-04.lock", false, false},
      {backups / "holiday.zip.lock", false, false},
      {backups / path_from_utf8("BY MORVA Saves (\xc3\xb1) 2027-01-15 10-00-00.zip.lock"), false,
       false},
      // Upper-case digits, of another writer than any other row's (on Windows the two would be
      // one file).
      {backups / (stamp + ".0123456789ABCDEA.part"), false, false},
      {backups / (stamp + ".0123456789abcde.part"), false, false},
      {backups / (stamp + ".0123456789abcdef0.part"), false, false},
      {backups / (stamp + ".0123456789abcdef.part.Ab3dE"), false, false},
      {backups / "BY MORVA Saves x.0123456789abcdef.part", false, false},
      {backups / "holiday.zip.0123456789abcdef.part", false, false},
      {backups / path_from_utf8(
                     "BY MORVA Saves (\xc3\xb1) 2027-01-15 10-00-00.zip.0123456789abcdef.part"),
       false, false},
      {backups / ".lock", false, false},
      {backups / ".part", false, false},
      {backups / ".part.Ab3dE9", false, false},
      {backups / (stamp + ".1123456789abcdef.part"), true, false},
  };
  std::vector<fs::path> expected;
  for (const auto& c : cases) {
    DataFolder::write_file(c.folder ? c.path / "inside" / "file" : c.path, "12345");
    if (c.leftover) expected.push_back(c.path);
  }
  std::sort(expected.begin(), expected.end());
  const auto found = find_saves_leftovers(data.data_dir(), backups);
  EXPECT_EQ(paths_of(found), expected);
  for (const auto& leftover : found) {
    EXPECT_EQ(leftover.name, utf8_of(leftover.path.filename()));
    EXPECT_EQ(leftover.size, leftover.folder ? 0u : 5u) << leftover.name;
  }
  // Without a backup folder, nothing is looked for there.
  const auto in_backups = std::count_if(std::begin(cases), std::end(cases), [&](const Case& c) {
    return c.leftover && c.path.parent_path() == backups;
  });
  EXPECT_EQ(find_saves_leftovers(data.data_dir(), std::nullopt).size(),
            expected.size() - static_cast<std::size_t>(in_backups));

  remove_saves_leftovers(found);
  for (const auto& c : cases) EXPECT_EQ(path_is_taken(c.path), !c.leftover) << c.path;
}

// The files of a backup whose writer holds its lock (of another launcher, or of this one)
// are no leftovers, whatever they hold; once it has let go, they are.
TEST(SavesLeftovers, ABackupUnderWayIsNoLeftover) {
  StorageData data;
  const std::string names = "BY MORVA Saves 2027-01-15 10-00-00.zip.0123456789abcdef";
  std::vector<fs::path> files;
  for (const char* suffix : {".lock", ".part", ".part.Ab3dE9"}) {
    files.push_back(data.backups() / (names + suffix));
    DataFolder::write_file(files.back(), "");
  }
  {
    const auto held = FolderLock::try_take(data.backups(), names + ".lock");
    ASSERT_TRUE(held && *held);
    EXPECT_EQ(paths_of(find_backup_leftovers(data.backups())), std::vector<fs::path>{});
  }
  EXPECT_EQ(paths_of(find_backup_leftovers(data.backups())), files);
}

// A lock file is removed only while its lock is free at the removal, not only at the look: a
// writer that took it in between keeps it.
TEST(SavesLeftovers, ALockFileTakenAgainAfterTheLookStays) {
  StorageData data;
  const std::string lone = "BY MORVA Saves 2027-01-15 10-00-00.zip.0123456789abcdef.lock";
  const std::string placement = "BY MORVA Saves 2027-01-15 10-00-00.zip.lock";
  for (const auto& name : {lone, placement}) DataFolder::write_file(data.backups() / name, "");
  const auto found = find_backup_leftovers(data.backups());
  EXPECT_EQ(paths_of(found),
            (std::vector<fs::path>{data.backups() / lone, data.backups() / placement}));
  {
    const auto held = FolderLock::try_take(data.backups(), lone);
    ASSERT_TRUE(held && *held);
    remove_saves_leftovers(found);
    EXPECT_TRUE(path_is_taken(data.backups() / lone));
    EXPECT_FALSE(path_is_taken(data.backups() / placement));
  }
  remove_saves_leftovers(find_backup_leftovers(data.backups()));
  EXPECT_EQ(StorageData::names_in(data.backups()), std::vector<std::string>{});
}

// A lock file the look cannot open (another account's; on Windows one pending deletion) is
// held as far as it can tell: neither it nor its writer's files are leftovers, and nothing of
// them is removed, by the start-up's tidying or by a backup into that folder.
TEST(SavesLeftovers, ALockFileThatCannotBeOpenedCountsAsHeld) {
#ifdef _WIN32
  constexpr int kDenied = 5;  // ERROR_ACCESS_DENIED, as for a file pending deletion
#else
  constexpr int kDenied = EACCES;
#endif
  StorageData data;
  const std::string names = "BY MORVA Saves 2027-01-15 10-00-00.zip.0123456789abcdef";
  const std::vector<std::string> theirs = {
      names + ".lock", names + ".part", names + ".part.Ab3dE9",
      "BY MORVA Saves 2027-01-15 10-00-01.zip.fedcba9876543210.lock",
      "BY MORVA Saves 2027-01-15 10-00-02.zip.lock"};
  for (const auto& name : theirs) DataFolder::write_file(data.backups() / name, "");
  struct Refused : FileCalls {
    explicit Refused(std::vector<std::string> names) : names(std::move(names)) {}
    int open_lock_file(const fs::path& file, std::intptr_t& handle) override {
      if (std::ranges::find(names, utf8_of(file.filename())) != names.end()) return kDenied;
      return FileCalls::open_lock_file(file, handle);
    }
    std::vector<std::string> names;
  } calls(theirs);
  const ScopedFileCalls scope(calls);
  EXPECT_EQ(paths_of(find_backup_leftovers(data.backups())), std::vector<fs::path>{});
  remove_saves_leftovers(find_saves_leftovers(data.data_dir(), data.backups()));
  DataFolder::write_file(data.saves() / "SARC0001~1" / "x", "x");
  const auto written = write_saves_backup_zip(data.data_dir(), data.backups(), "");
  ASSERT_TRUE(written && *written) << (written ? "" : written.error());
  auto names_left = theirs;
  names_left.push_back("BY MORVA Saves 2027-01-15 08-00-00.zip");
  std::ranges::sort(names_left);
  EXPECT_EQ(StorageData::names_in(data.backups()), names_left);
}

TEST(SavesLeftovers, TheEmptyNameABackupClaimedGoesButNoBackup) {
  StorageData data;
  const fs::path claimed = data.backups() / "BY MORVA Saves 2027-01-15 10-00-00 (2).zip";
  DataFolder::write_file(claimed, "");
  DataFolder::write_file(data.backups() / "BY MORVA Saves 2027-01-15 10-00-00.zip", "PK");
  DataFolder::write_file(data.backups() / "holiday.zip", "");
  EXPECT_EQ(paths_of(find_saves_leftovers(data.data_dir(), data.backups())),
            std::vector<fs::path>{claimed});
}

// The unpacking folder of a restore stopped between its renames still holds what the game
// lacks while the folder it replaces lies aside: that is the restore's to finish, not a
// leftover. Once the game has the folder again, or nothing was moved aside, it is one.
TEST(SavesLeftovers, ARestoreSwapThatIsNotFinishedIsLeftToTheRestore) {
  const struct Case {
    const char* what;
    std::vector<std::string> in_game;
    std::vector<std::string> in_work;
    std::vector<std::string> aside;
    bool leftover;
  } cases[] = {
      {"saves moved aside, the backup's not yet in place",
       {"storage"},
       {"saves", "storage"},
       {"saves"},
       false},
      {"saves in place, storage moved aside", {"saves"}, {"storage"}, {"saves", "storage"}, false},
      {"the game had no saves", {}, {"saves"}, {}, true},
      {"everything in place", {"saves", "storage"}, {"saves"}, {"saves"}, true},
  };
  for (const auto& c : cases) {
    StorageData data;
    const fs::path work = data.game() / ".restore-9";
    const fs::path aside = data.launcher_dir() / "restore-previous" / "9";
    for (const auto& name : c.in_game) DataFolder::write_file(data.game() / name / "f", "g");
    for (const auto& name : c.in_work) DataFolder::write_file(work / name / "f", "w");
    for (const auto& name : c.aside) DataFolder::write_file(aside / name / "f", "a");
    EXPECT_EQ(paths_of(find_saves_leftovers(data.data_dir(), std::nullopt)),
              c.leftover ? std::vector<fs::path>{work} : std::vector<fs::path>{})
        << c.what;
  }
}

// saves.next is what a restore of a copy was filling while the game still had its saves
// folder: a leftover then. With the game's folder moved aside to saves.before, or gone, the
// two belong to the swap, which only its completion touches.
TEST(SavesLeftovers, SavesNextGoesOnlyBesideTheGamesOwnFolder) {
  const struct Case {
    const char* what;
    bool saves;
    bool before;
    bool next_is_folder;
    bool leftover;
  } cases[] = {
      {"beside the game's saves", true, false, true, true},
      {"the game's saves moved aside", false, true, true, false},
      {"beside both", true, true, true, false},
      {"the game has no saves", false, false, true, false},
      {"a file of that name", true, false, false, false},
  };
  for (const auto& c : cases) {
    StorageData data;
    const fs::path next = data.game() / "saves.next";
    if (c.saves) DataFolder::write_file(data.saves() / "u" / "c" / "SARC0001~1" / "f", "g");
    if (c.before) DataFolder::write_file(data.game() / "saves.before" / "u" / "f", "b");
    DataFolder::write_file(c.next_is_folder ? next / "u" / "c" / "SARC0002~2" / "f" : next, "n");
    EXPECT_EQ(paths_of(find_saves_leftovers(data.data_dir(), std::nullopt)),
              c.leftover ? std::vector<fs::path>{next} : std::vector<fs::path>{})
        << c.what;
  }
}

// A link of a leftover's name is no leftover, and a place that is a link is not looked into:
// nothing is removed through one.
TEST(SavesLeftovers, LinksAreNeverTakenOrEntered) {
  PM_NEED_FOLDER_LINKS();
  PM_NEED_FILE_LINKS();
  StorageData data;
  const fs::path copies = data.launcher_dir() / "saves";
  DataFolder::write_file(data.outside() / "mine" / "keep", "k");
  DataFolder::write_file(data.outside() / "elsewhere" / "BY MORVA Saves x.zip.part.Ab3dE9", "k");
  fs::create_directories(copies);
  fs::create_directories(data.game());
  fs::create_directories(data.backups().parent_path());
  test::make_test_folder_link(data.outside() / "mine", copies / "copy-1-0.part");
  test::make_test_folder_link(data.outside() / "mine", data.game() / ".restore-4");
  test::make_test_folder_link(data.outside() / "mine", data.game() / "saves.next");
  test::make_test_folder_link(data.outside() / "mine", copies / "import-1-2.tmp");
  test::make_test_folder_link(data.outside() / "mine", data.game() / "saves.before.deleted");
  fs::create_directories(data.launcher_dir() / "save-backups");
  test::make_test_folder_link(data.outside() / "mine",
                              data.launcher_dir() / "save-backups" / "01700000000-v2.2.0.part");
  fs::create_directories(data.saves());
  test::make_test_folder_link(data.outside() / "elsewhere", data.backups());
  const auto found = find_saves_leftovers(data.data_dir(), data.backups());
  EXPECT_TRUE(found.empty()) << found.front().path;
  EXPECT_TRUE(fs::exists(data.outside() / "mine" / "keep"));
  EXPECT_TRUE(fs::exists(data.outside() / "elsewhere" / "BY MORVA Saves x.zip.part.Ab3dE9"));
}

}  // namespace
}  // namespace pm
