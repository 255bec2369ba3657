#include "app/housekeeping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/folder_lock.hpp"
#include "platform/self.hpp"
#include "releases/version_busy.hpp"
#include "storage/saves_actions.hpp"
#include "support/eventually.hpp"
#include "support/fakes.hpp"
#include "support/storage_data.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StartMarker, HoldsVersionSpaceAndPidWithoutLineEnd) {
  test::TempDir tmp;
  const auto folder = tmp.path() / "PEllmarMorva" / "launcher";
  ASSERT_TRUE(write_start_marker(folder, 17));
  EXPECT_EQ(read_all(folder / "launcher-started.txt"), "2.0.0 17");
  ASSERT_TRUE(write_start_marker(folder, 4242));  // a second launcher rewrites it
  EXPECT_EQ(read_all(folder / "launcher-started.txt"), "2.0.0 4242");
}

// Every start writes the marker; a link planted at its name is replaced, never followed.
TEST(StartMarker, ALinkAtItsNameIsReplacedAndItsTargetKept) {
  test::TempDir tmp;
  const auto folder = tmp.path() / "launcher";
  fs::create_directories(folder);
  const auto outside = tmp.path() / "outside.txt";
  std::ofstream(outside, std::ios::binary) << "mine";
  PM_TEST_LINK(outside, folder / "launcher-started.txt");
  ASSERT_TRUE(write_start_marker(folder, 17));
  EXPECT_EQ(read_all(outside), "mine");
  EXPECT_TRUE(is_plain_file(folder / "launcher-started.txt"));
  EXPECT_EQ(read_all(folder / "launcher-started.txt"), "2.0.0 17");
}

TEST(OldExecutable, PathReplacesTheExtension) {
  EXPECT_EQ(old_executable_path("/opt/pm/launcher.exe"), fs::path("/opt/pm/launcher.old"));
  EXPECT_EQ(old_executable_path("/opt/pm/pellmar-morva-launcher"),
            fs::path("/opt/pm/pellmar-morva-launcher.old"));
}

TEST(OldExecutable, PlainFileIsRemovedInTheBackground) {
  test::FakeServices fakes;
  test::TempDir tmp;
  const auto exe = tmp.path() / "launcher.exe";
  std::ofstream(exe) << "new";
  std::ofstream(tmp.path() / "launcher.old") << "old";
  ASSERT_TRUE(start_old_executable_removal(exe));
  EXPECT_TRUE(test::eventually([&] { return !fs::exists(tmp.path() / "launcher.old"); }));
  EXPECT_TRUE(fs::exists(exe));
}

TEST(OldExecutable, FolderOrNothingStartsNoRemoval) {
  test::TempDir tmp;
  const auto exe = tmp.path() / "launcher.exe";
  EXPECT_FALSE(start_old_executable_removal(exe));  // nothing there
  fs::create_directory(tmp.path() / "launcher.old");
  EXPECT_FALSE(start_old_executable_removal(exe));
  EXPECT_TRUE(fs::is_directory(tmp.path() / "launcher.old"));
}

TEST(OldExecutable, ALinkStartsNoRemoval) {
  test::TempDir tmp;
  const auto exe = tmp.path() / "launcher.exe";
  std::ofstream(tmp.path() / "target") << "x";
  PM_TEST_LINK(tmp.path() / "target", tmp.path() / "launcher.old");
  EXPECT_FALSE(start_old_executable_removal(exe));
}

TEST(OldExecutable, LockedFileIsTriedTwentyTimesThenLeft) {
  test::FakeServices fakes;
  test::TempDir tmp;
  // A non-empty folder resists a plain removal even as root: it stands in for an
  // executable that another process still holds.
  const auto old = tmp.path() / "launcher.old";
  fs::create_directories(old / "busy");
  const auto before = fakes.clock.steady_now();
  remove_old_exe(old);
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(fakes.clock.steady_now() - before, std::chrono::milliseconds(20 * 500));
}

// What removals and replacements of versions cut short left, in every version root; names
// that only look like it and the folder of an install or a removal running now stay.
TEST(OldVersionFolders, AreFoundInEveryRootAndRemovedUnlessTheirTagIsBusy) {
  test::TempDir tmp;
  const fs::path first = tmp.path() / "Games";
  const fs::path second = tmp.path() / "versions";
  for (const fs::path& folder :
       {first / "v2.4.0.replaced-old", second / "v2.4.0-rc.1.replaced-old",
        second / "v2.5.0.replaced-old", second / "notes.replaced-old", second / "v2.6.0.replaced",
        second / "v2.6.0", second / "v2.6.0.staging"}) {
    test::StorageData::write_file(folder / "pellmar-amd.exe", "x");
  }
  const auto found = old_version_folders({first, second, tmp.path() / "missing"});
  std::vector<std::string> names;
  for (const auto& folder : found) names.push_back(utf8_of(folder.filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"v2.4.0-rc.1.replaced-old", "v2.4.0.replaced-old",
                                             "v2.5.0.replaced-old"}));
  {
    const auto busy = VersionBusy::take("v2.5.0");
    remove_old_version_folders(found);
  }
  EXPECT_EQ(test::StorageData::names_in(first), std::vector<std::string>{});
  EXPECT_EQ(test::StorageData::names_in(second),
            (std::vector<std::string>{"notes.replaced-old", "v2.5.0.replaced-old", "v2.6.0",
                                      "v2.6.0.replaced", "v2.6.0.staging"}));
  EXPECT_FALSE(start_old_version_folders_removal(std::nullopt));
}

// After a kill: the game's saves folder back from a restore stopped between its renames, and
// the leftovers of the work cut short gone; copies and backups stay.
TEST(SavedGamesAtStart, TheSavesComeBackAndTheLeftoversGo) {
  test::StorageData data;
  const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
  test::StorageData::write_file(data.game() / "saves.before" / "u" / "c" / "SARC0001~1" / "a",
                                "old");
  test::StorageData::write_file(data.game() / "saves.next" / "u" / "c" / "SARC0009~9" / "x", "new");
  test::StorageData::write_file(dirs.second / "copy-5-0" / "saves" / "u" / "c" / "SARC0009~9" / "x",
                                "new");
  test::StorageData::write_file(dirs.second / "auto-6-0.part" / "saves" / "half", "h");
  test::StorageData::write_file(dirs.second / "auto-4-0.deleted" / "name.txt", "h");
  test::StorageData::write_file(data.game() / ".restore-6" / "saves" / "u" / "half", "h");
  // A slot deletion cut short after the slot left the saves folder.
  test::StorageData::write_file(slot_deletion_folder(data.saves()) / "0" / "half", "h");
  const auto zip = data.backups() / "BY MORVA Saves 2027-01-15 10-00-00.zip";
  test::StorageData::write_file(zip, "PK");
  test::StorageData::write_file(
      data.backups() / "BY MORVA Saves 2027-01-15 10-00-00.zip.part.x1Y2z3", "PK");

  tidy_saved_games(dirs, data.data_dir(), data.backups());
  EXPECT_EQ(test::StorageData::tree(data.saves()),
            (std::vector<std::string>{"u", "u/c", "u/c/SARC0009~9", "u/c/SARC0009~9/x"}));
  EXPECT_EQ(test::StorageData::names_in(data.game()), std::vector<std::string>{"saves"});
  EXPECT_EQ(test::StorageData::names_in(dirs.second), std::vector<std::string>{"copy-5-0"});
  EXPECT_EQ(test::StorageData::names_in(data.backups()),
            std::vector<std::string>{utf8_of(zip.filename())});
}

// Kills while the game kept its saves: a restore of a copy filling saves.next, a ZIP import
// unpacking, a restore removing the old saves, a backup under its staging name. All of it goes;
// the saves stay.
TEST(SavedGamesAtStart, WorkCutShortBesideTheGamesSavesGoes) {
  test::StorageData data;
  const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
  test::StorageData::write_file(data.saves() / "u" / "c" / "SARC0001~1" / "a", "mine");
  test::StorageData::write_file(data.game() / "saves.next" / "u" / "c" / "SARC0009~9" / "x", "h");
  test::StorageData::write_file(dirs.second / "import-1800000000-42.tmp" / "saves" / "x", "h");
  // The removal of the old saves a restore had set aside, cut short after they left that name.
  test::StorageData::write_file(before_deletion_folder(data.saves()) / "u" / "half", "h");
  test::StorageData::write_file(
      data.backups() / "BY MORVA Saves 2027-01-15 10-00-00.zip.part", "PK whole");

  tidy_saved_games(dirs, data.data_dir(), data.backups());
  EXPECT_EQ(test::StorageData::tree(data.saves()),
            (std::vector<std::string>{"u", "u/c", "u/c/SARC0001~1", "u/c/SARC0001~1/a"}));
  EXPECT_EQ(test::StorageData::names_in(data.game()), std::vector<std::string>{"saves"});
  EXPECT_EQ(test::StorageData::names_in(dirs.second), std::vector<std::string>{});
  EXPECT_EQ(test::StorageData::names_in(data.backups()), std::vector<std::string>{});
}

TEST(SavedGamesAtStart, ABackupRestoreCutShortIsFinishedBeforeTheLeftoversGo) {
  // Stopped after the current saves went aside: the game has no saves, and its storage still
  // waits to be swapped for the backup's.
  test::StorageData data;
  const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
  const fs::path previous = data.launcher_dir() / "restore-previous" / "7";
  test::StorageData::write_file(previous / "saves" / "SARC0001~1" / "a", "old");
  test::StorageData::write_file(previous / ".unfinished", "");
  test::StorageData::write_file(data.game() / "storage" / "s", "old storage");
  test::StorageData::write_file(data.game() / ".restore-7" / "saves" / "SARC0009~9" / "x", "new");
  test::StorageData::write_file(data.game() / ".restore-7" / "storage" / "t", "new storage");

  tidy_saved_games(dirs, data.data_dir(), data.backups());
  EXPECT_EQ(test::StorageData::tree(data.saves()),
            (std::vector<std::string>{"SARC0009~9", "SARC0009~9/x"}));
  EXPECT_EQ(test::StorageData::tree(data.storage()), std::vector<std::string>{"t"});
  EXPECT_EQ(test::StorageData::names_in(data.game()),
            (std::vector<std::string>{"saves", "storage"}));
  EXPECT_EQ(test::StorageData::names_in(previous), (std::vector<std::string>{"saves", "storage"}));
}

// Only the launcher that holds its data folder's lock takes up the saves work left unfinished
// there, for as long as it lives; other processes of the launcher's image (another account's,
// one on another data folder) do not keep it from that.
TEST(SavedGamesAtStart, OnlyTheHolderOfTheDataFolderTakesItUp) {
  test::StorageData data;
  const auto exe = current_executable_path();
  ASSERT_TRUE(exe);
  data.fakes.processes.set({{current_process_id() + 1, utf8_of(exe->filename())},
                            {current_process_id() + 2, "pellmar-morva-launcher.exe"}});
  const fs::path before = data.game() / "saves.before";
  test::StorageData::write_file(before / "u" / "c" / "SARC0001~1" / "a", "old");
  fs::create_directories(data.data_dir());

  auto other = FolderLock::try_take(data.data_dir());
  ASSERT_TRUE(other && *other);
  const auto refused = hold_data_folder();
  EXPECT_FALSE(refused);
  tidy_saved_games_at_start(refused);
  EXPECT_FALSE(fs::exists(data.saves())) << "left to the launcher that holds the data folder";

  (*other)->release();
  const auto mine = hold_data_folder();
  ASSERT_TRUE(mine);
  tidy_saved_games_at_start(mine);
  EXPECT_EQ(test::StorageData::tree(data.saves()),
            (std::vector<std::string>{"u", "u/c", "u/c/SARC0001~1", "u/c/SARC0001~1/a"}));
  EXPECT_FALSE(fs::exists(before));
  EXPECT_FALSE(hold_data_folder()) << "held for the launcher's life";
}

// The launcher a self-update starts finds the old one holding the data folder until it has
// ended, and a second launcher finds the first holding it for as long as that one runs: it
// takes the lock once the holder lets go, however late, so a launcher started after that
// leaves the saves' unfinished work to it.
TEST(SavedGamesAtStart, TheLockIsTakenWhenTheHolderLetsGoHoweverLate) {
  test::StorageData data;
  fs::create_directories(data.data_dir());
  auto holder = FolderLock::try_take(data.data_dir());
  ASSERT_TRUE(holder && *holder);

  // An hour passes at every reading of the clock: a wait that counts the time gives up.
  class HoursPass final : public Clock {
   public:
    explicit HoursPass(const Clock& real) : real_(real) {}
    std::int64_t unix_now() const override { return real_.unix_now(); }
    std::chrono::steady_clock::time_point steady_now() const override {
      return real_.steady_now() + std::chrono::hours(++readings_);
    }
    void sleep_for(std::chrono::milliseconds) const override {}

   private:
    const Clock& real_;
    mutable std::atomic<int> readings_{0};
  };
  HoursPass clock(*services().clock);
  Clock* replaced = services().clock;
  services().clock = &clock;
  std::optional<FolderLock> taken;
  std::atomic<bool> ended{false};
  std::thread waiter([&] {
    taken = hold_data_folder_once_free();
    ended = true;
  });
  // Time for a waiter that gives up to do so; one that waits goes on waiting meanwhile.
  (void)test::eventually([&] { return ended.load(); }, std::chrono::milliseconds(300));
  holder->reset();
  waiter.join();
  services().clock = replaced;
  EXPECT_TRUE(taken);
  EXPECT_FALSE(hold_data_folder()) << "a launcher started now finds it held";
}

// A restore of a backup stopped between the swap of the saves and that of the storage: the
// backup's saves are in place, its storage still waits in the restore's working folder beside
// the game's current one. That folder is no leftover until the swap is through.
TEST(SavedGamesAtStart, ARestoreStoppedBetweenItsTwoSwapsKeepsTheBackupsStorage) {
  test::StorageData data;
  const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
  const fs::path previous = data.launcher_dir() / "restore-previous" / "7";
  test::StorageData::write_file(previous / ".unfinished", "");
  test::StorageData::write_file(previous / "saves" / "SARC0001~1" / "a", "old");
  test::StorageData::write_file(data.storage() / "s", "old storage");
  test::StorageData::write_file(data.saves() / "SARC0009~9" / "x", "new");
  test::StorageData::write_file(data.game() / ".restore-7" / "storage" / "t", "new storage");

  tidy_saved_games(dirs, data.data_dir(), data.backups());
  EXPECT_EQ(test::StorageData::tree(data.storage()), std::vector<std::string>{"t"});
  EXPECT_EQ(test::StorageData::tree(previous / "storage"), std::vector<std::string>{"s"});
  EXPECT_EQ(test::StorageData::tree(data.saves()),
            (std::vector<std::string>{"SARC0009~9", "SARC0009~9/x"}));
  EXPECT_EQ(test::StorageData::names_in(data.game()),
            (std::vector<std::string>{"saves", "storage"}));
}

// Another launcher changing the saves at the start: the tidy leaves everything to it.
TEST(SavedGamesAtStart, NothingIsTidiedWhileAnotherLauncherChangesTheSaves) {
  test::StorageData data;
  const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
  test::StorageData::write_file(data.saves() / "SARC0001~1" / "a", "mine");
  test::StorageData::write_file(dirs.second / "auto-1800000000-0.part" / "saves" / "x", "its");
  fs::create_directories(data.data_dir());
  auto other = FolderLock::try_take(data.data_dir(), kSavesLockFileName);
  ASSERT_TRUE(other && *other);
  tidy_saved_games(dirs, data.data_dir(), data.backups());
  EXPECT_EQ(test::StorageData::names_in(dirs.second),
            std::vector<std::string>{"auto-1800000000-0.part"});
  other->reset();
  tidy_saved_games(dirs, data.data_dir(), data.backups());
  EXPECT_EQ(test::StorageData::names_in(dirs.second), std::vector<std::string>{});
}

}  // namespace
}  // namespace pm
