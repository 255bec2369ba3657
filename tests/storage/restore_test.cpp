#include "storage/restore.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <system_error>

#include "platform/files.hpp"
#include "storage/backup.hpp"
#include "storage/saves_import.hpp"
#include "storage/saves_zip.hpp"
#include "support/all_at_once.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "support/zip_forge.hpp"
#include "tasks/operation_flags.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::ForgedEntry;
using test::StorageData;

const std::vector<std::string> kCurrentSaves = {"SARC0001~1", "SARC0001~1/old.sav"};
const std::vector<std::string> kCurrentStorage = {"s"};

class Restore : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder::write_file(data_.saves() / "SARC0001~1" / "old.sav", "current");
    DataFolder::write_file(data_.storage() / "s", "current storage");
    test::forge_zip(zip(),
                    {ForgedEntry::file("bymorva-backup.json", "{}"), ForgedEntry::folder("saves/"),
                     ForgedEntry::file("saves/SARC0009~9/new.sav", "restored"),
                     ForgedEntry::file("storage/t", "restored storage")});
  }
  fs::path zip() const { return data_.temp.path() / "backup.zip"; }
  fs::path previous(std::int64_t n = 1'800'000'000) const {
    return data_.launcher_dir() / "restore-previous" / std::to_string(n);
  }
  Result<std::optional<fs::path>> restore(const RestoreMoves& moves = {}) {
    return restore_backup_zip(data_.data_dir(), zip(), data_.backups(), moves);
  }
  // The game's folders are as they were, and no working folder is left behind.
  void expect_current_intact() {
    EXPECT_EQ(StorageData::tree(data_.saves()), kCurrentSaves);
    EXPECT_EQ(DataFolder::read_file(data_.saves() / "SARC0001~1" / "old.sav"), "current");
    EXPECT_EQ(StorageData::tree(data_.storage()), kCurrentStorage);
  }
  std::vector<std::string> game_entries() const { return StorageData::names_in(data_.game()); }
  StorageData data_;
};

TEST_F(Restore, SwapsBothFoldersAndKeepsTheCurrentOnesAside) {
  const auto restored = restore();
  ASSERT_TRUE(restored) << restored.error();
  ASSERT_TRUE(*restored);
  EXPECT_EQ(**restored,
            data_.backups() / "BY MORVA Saves (before restore) 2027-01-15 08-00-00.zip");
  EXPECT_TRUE(test::unzip_accepts(**restored));

  EXPECT_EQ(StorageData::tree(data_.saves()),
            (std::vector<std::string>{"SARC0009~9", "SARC0009~9/new.sav"}));
  EXPECT_EQ(DataFolder::read_file(data_.storage() / "t"), "restored storage");
  EXPECT_EQ(game_entries(), (std::vector<std::string>{"saves", "storage"}));
  EXPECT_EQ(StorageData::tree(previous() / "saves"), kCurrentSaves);
  EXPECT_EQ(StorageData::tree(previous() / "storage"), kCurrentStorage);
}

TEST_F(Restore, ANameTheBackupLacksStaysWhereItIs) {
  test::forge_zip(zip(), {ForgedEntry::file("saves/SARC0009~9/new.sav", "restored")});
  ASSERT_TRUE(restore());
  EXPECT_EQ(DataFolder::read_file(data_.storage() / "s"), "current storage");
  EXPECT_EQ(StorageData::names_in(previous()), std::vector<std::string>{"saves"});
}

TEST_F(Restore, WithoutSavedGamesNothingIsBackedUp) {
  fs::remove_all(data_.game());
  const auto restored = restore();
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_FALSE(*restored);
  EXPECT_FALSE(fs::exists(data_.backups()));
  EXPECT_EQ(DataFolder::read_file(data_.saves() / "SARC0009~9" / "new.sav"), "restored");
  EXPECT_TRUE(fs::is_empty(previous()));
}

TEST_F(Restore, SlotFoldersOfEveryKindAnywhereBelowSaves) {
  for (const std::string slot :
       {"saves/Player~/p", "saves/SettingsProfileSettings~ab/p", "saves/a/b/c/SARC0002~f/p"}) {
    SCOPED_TRACE(slot);
    test::forge_zip(zip(), {ForgedEntry::file(slot, "x")});
    ASSERT_TRUE(restore());
    EXPECT_TRUE(fs::exists(data_.game() / slot)) << "restored where it lies";
  }
}

TEST_F(Restore, AnArchiveThatIsNoBackupChangesNothing) {
  ForgedEntry link = ForgedEntry::unix_link("saves/SARC0001~1", "/");
  const struct Case {
    std::string what;
    std::optional<std::vector<ForgedEntry>> entries;  // none: a text file
    std::string error;
  } cases[] = {
      {"text", std::nullopt, "not a zip file the launcher can read: Not a zip archive"},
      {"no saves", std::vector{ForgedEntry::file("storage/t", "x")},
       std::string(kNoSavesInBackupText)},
      {"saves is a file", std::vector{ForgedEntry::file("saves", "x")},
       std::string(kNoSavesInBackupText)},
      {"no slot", std::vector{ForgedEntry::file("saves/notes.txt", "x")},
       std::string(kNoSlotInBackupText)},
      {"empty saves", std::vector{ForgedEntry::folder("saves/")}, std::string(kNoSlotInBackupText)},
      {"link", std::vector{link}, std::string(kZipLinkText)},
      {"climbs", std::vector{ForgedEntry::file("../saves/SARC0001~1/old.sav", "x")},
       std::string(kZipNameLeavesText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entries)
      test::forge_zip(zip(), *c.entries);
    else
      DataFolder::write_file(zip(), "just some text");
    const auto restored = restore();
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), c.error);
    expect_current_intact();
    EXPECT_EQ(game_entries(), (std::vector<std::string>{"saves", "storage"}));
    EXPECT_FALSE(fs::exists(data_.launcher_dir() / "restore-previous"));
    EXPECT_FALSE(fs::exists(data_.backups()));
  }
}

TEST_F(Restore, AFailedMoveIsUndoneAndTheSavesStayIntact) {
  const std::string busy = "Device or resource busy (os error 16)";
  // Two drives, which the system words obscurely, get the launcher's own words.
  const std::string two_drives = os_error_text(std::errc::cross_device_link);
  const std::string other_drive(kOtherDriveText);
  const struct Case {
    int failing_move;
    std::string failure;
    std::string error;
  } cases[] = {
      {1, busy, "could not move the current saves aside: " + busy},
      {2, busy, "could not put the backup's saves in place: " + busy},
      {3, busy, "could not move the current storage aside: " + busy},
      {4, busy, "could not put the backup's storage in place: " + busy},
      {1, two_drives, "could not move the current saves aside: " + other_drive},
      {4, two_drives, "could not put the backup's storage in place: " + other_drive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    int moves = 0;
    RestoreMoves failing{[&](const fs::path& from, const fs::path& to) -> Status {
      if (++moves == c.failing_move) return fail(c.failure);
      std::error_code ec;
      fs::rename(from, to, ec);
      if (ec) return fail(ec.message());
      return {};
    }};
    const auto restored = restore(failing);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), c.error);
    expect_current_intact();
    // The unpacked backup is whole again in its working folder; the current folders are
    // back, so the folder they were moved to is empty.
    fs::path work;
    for (const auto& entry : fs::directory_iterator(data_.game())) {
      if (entry.path().filename().string().starts_with(".restore-")) work = entry.path();
    }
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(StorageData::tree(work),
              (std::vector<std::string>{"bymorva-backup.json", "saves", "saves/SARC0009~9",
                                        "saves/SARC0009~9/new.sav", "storage", "storage/t"}));
    EXPECT_TRUE(fs::is_empty(previous()));
    fs::remove_all(work);
    fs::remove_all(data_.launcher_dir() / "restore-previous");
  }
  // Each attempt backed up the saved games first, and those backups stay.
  EXPECT_EQ(StorageData::names_in(data_.backups()).size(), 6u);
}

TEST_F(Restore, FailuresBeforeTheSwapChangeNothing) {
  // The "before restore" backup cannot be written.
  DataFolder::write_file(data_.temp.path() / "a-file", "x");
  auto restored =
      restore_backup_zip(data_.data_dir(), zip(), data_.temp.path() / "a-file" / "b", {});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), "cannot make the backup folder: Not a directory (os error 20)");
  expect_current_intact();
  EXPECT_EQ(game_entries(), (std::vector<std::string>{"saves", "storage"}));

  // The folder for the current saves cannot be made.
  DataFolder::write_file(data_.launcher_dir() / "restore-previous", "in the way");
  restored = restore();
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), "Not a directory (os error 20)");
  expect_current_intact();
}

TEST_F(Restore, RestoresInOneSecondTakeTheNextNumberAndNeverReuseAFolder) {
  // Whatever is at the first working folder's name (here a link to foreign saves) is left
  // alone and never unpacked into or put in place.
  DataFolder::write_file(data_.outside() / "SARC0666~6" / "foreign.sav", "foreign");
  PM_TEST_FOLDER_LINK(data_.outside(), data_.game() / ".restore-1800000000");
  ASSERT_TRUE(restore());
  ASSERT_TRUE(restore());
  EXPECT_TRUE(fs::exists(previous(1'800'000'001) / "saves"));
  EXPECT_TRUE(fs::exists(previous(1'800'000'002) / "saves"));
  EXPECT_FALSE(fs::exists(previous(1'800'000'000)));
  EXPECT_EQ(StorageData::tree(data_.outside()),
            (std::vector<std::string>{"SARC0666~6", "SARC0666~6/foreign.sav"}));
  EXPECT_EQ(StorageData::tree(data_.saves()),
            (std::vector<std::string>{"SARC0009~9", "SARC0009~9/new.sav"}));
}

TEST_F(Restore, TheCommandBodyAnswersTheBackupOrNull) {
  operation_flags().prepare_running = true;
  EXPECT_EQ(storage_restore(zip().string(), std::nullopt).error(),
            "a shader preparation is running: wait for it or cancel it first");
  operation_flags().prepare_running = false;
  expect_current_intact();

  auto answer = storage_restore(zip().string(), "relative");
  EXPECT_EQ(answer.error(), kBackupFolderRefusedText);

  answer = storage_restore(zip().string(), std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      *answer,
      Json((data_.backups() / "BY MORVA Saves (before restore) 2027-01-15 08-00-00.zip").string()));

  fs::remove_all(data_.game());
  answer = storage_restore(zip().string(), std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, Json(nullptr));
}

TEST_F(Restore, ItsRoomIsTheFreeSpaceWhereItUnpacksNotTheImportsLimits) {
  // The backup declares 26 bytes of files. Too little room refuses it before anything is
  // unpacked or backed up.
  for (const std::uint64_t free_bytes : {0ull, 25ull}) {
    SCOPED_TRACE(free_bytes);
    data_.fakes.system.free_bytes = free_bytes;
    const auto restored = restore();
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error(), kRestoreNoRoomText);
    expect_current_intact();
    EXPECT_EQ(game_entries(), (std::vector<std::string>{"saves", "storage"}));
    EXPECT_FALSE(fs::exists(data_.backups()));
  }
  data_.fakes.system.free_bytes = 26;
  ASSERT_TRUE(restore());

  // A file declaring more than the import's 1 GiB is unpacked when there is room for it (it
  // turns out short here, which is damage), and refused when there is not.
  ForgedEntry large = ForgedEntry::file("saves/SARC0009~9/large.sav", "short");
  large.declared_size = 3u << 30;
  test::forge_zip(zip(), {large});
  data_.fakes.system.free_bytes = 4ull << 30;
  EXPECT_EQ(restore().error(), kZipDamagedText);
  data_.fakes.system.free_bytes = (3ull << 30) - 1;
  EXPECT_EQ(restore().error(), kRestoreNoRoomText);
  EXPECT_EQ(extract_saves_zip(zip(), data_.temp.path() / "import").error(), kZipTooBigText)
      << "an import keeps its limits";
}

TEST_F(Restore, ABackupOfMoreEntriesThanAnImportTakesRestores) {
  // 20,001 entries, all but one spelling the same folder, so that the count is what is
  // tested, not how fast the disk makes 20,000 folders.
  std::vector<ForgedEntry> entries;
  for (int i = 0; i < 20'000; ++i) {
    std::string name = "saves/s";
    for (int bit = 0; bit < 15; ++bit) name += (i >> bit) & 1 ? "/." : "\\.";
    entries.push_back(ForgedEntry::folder(name + "/"));
  }
  entries.push_back(ForgedEntry::file("saves/SARC0009~9/new.sav", "restored"));
  test::forge_zip(zip(), entries);
  const auto restored = restore();
  ASSERT_TRUE(restored) << restored.error();
  EXPECT_EQ(DataFolder::read_file(data_.saves() / "SARC0009~9" / "new.sav"), "restored");
  EXPECT_EQ(import_saves_blocking(zip().string()).error(), kZipTooBigText)
      << "an import keeps its limit";
}

// Where a restore stopped: thrown from its n-th move, as a kill would stop it there.
struct Killed : std::runtime_error {
  Killed() : std::runtime_error("killed") {}
};

RestoreMoves killed_at(int move, int& moves) {
  return {[move, &moves](const fs::path& from, const fs::path& to) -> Status {
    if (++moves == move) throw Killed();
    return rename_path(from, to);
  }};
}

TEST_F(Restore, ARestoreCutShortIsFinishedAtTheNextStart) {
  const std::vector<std::string> restored_saves = {"SARC0009~9", "SARC0009~9/new.sav"};
  // The four moves: saves aside, the backup's saves in, storage aside, the backup's storage in.
  for (int kill : {1, 2, 3, 4}) {
    SCOPED_TRACE(kill);
    int moves = 0;
    EXPECT_THROW((void)restore(killed_at(kill, moves)), Killed);
    if (kill == 2) {
      EXPECT_FALSE(fs::exists(data_.saves())) << "the game is without its saves";
    }

    finish_interrupted_backup_restores(data_.data_dir());
    EXPECT_EQ(StorageData::tree(data_.saves()), restored_saves);
    EXPECT_EQ(DataFolder::read_file(data_.storage() / "t"), "restored storage");
    EXPECT_EQ(game_entries(), (std::vector<std::string>{"saves", "storage"}));
    EXPECT_EQ(StorageData::tree(previous() / "saves"), kCurrentSaves);
    EXPECT_EQ(StorageData::tree(previous() / "storage"), kCurrentStorage);
    EXPECT_EQ(StorageData::names_in(previous()), (std::vector<std::string>{"saves", "storage"}))
        << "no mark is left";
    // A second start finds nothing more to do.
    finish_interrupted_backup_restores(data_.data_dir());
    EXPECT_EQ(StorageData::tree(data_.saves()), restored_saves);

    fs::remove_all(data_.game());
    fs::remove_all(data_.launcher_dir() / "restore-previous");
    fs::remove_all(data_.backups());
    SetUp();
  }
}

TEST_F(Restore, OnlyASwapUnderWayIsTakenUp) {
  // Stopped before the swap (here in the "before restore" backup) and failed swaps that were
  // undone leave the game's folders as they are for the next start too.
  DataFolder::write_file(data_.backups(), "a file where the backup folder goes");
  EXPECT_FALSE(restore());
  int moves = 0;
  const RestoreMoves second_fails{[&](const fs::path& from, const fs::path& to) -> Status {
    if (++moves == 2) return fail(std::string("busy"));
    return rename_path(from, to);
  }};
  fs::remove_all(data_.backups());
  EXPECT_FALSE(restore(second_fails));
  finish_interrupted_backup_restores(data_.data_dir());
  expect_current_intact();
  EXPECT_TRUE(fs::is_empty(previous()));
}

TEST_F(Restore, AFinishThatCannotMoveKeepsTheGamesSavesAndTriesAgain) {
  int moves = 0;
  EXPECT_THROW((void)restore(killed_at(2, moves)), Killed);  // the current saves are aside
  const RestoreMoves refused{[&](const fs::path& from, const fs::path& to) -> Status {
    if (from.filename() == "saves" &&
        from.parent_path().filename().string().starts_with(".restore-")) {
      return fail(std::string("busy"));
    }
    return rename_path(from, to);
  }};
  finish_interrupted_backup_restores(data_.data_dir(), refused);
  EXPECT_EQ(StorageData::tree(data_.saves()), kCurrentSaves) << "put back";
  finish_interrupted_backup_restores(data_.data_dir());
  EXPECT_EQ(StorageData::tree(data_.saves()),
            (std::vector<std::string>{"SARC0009~9", "SARC0009~9/new.sav"}));
  EXPECT_EQ(StorageData::tree(previous() / "saves"), kCurrentSaves);
}

// The game's saves left aside by a restore of a copy cut short come back before the restore
// of a backup: they are in its "before restore" backup and among the previous saves.
TEST_F(Restore, ASavesFolderLeftAsideComesBackFirst) {
  ASSERT_TRUE(rename_path(data_.saves(), data_.game() / "saves.before"));
  const auto answer = storage_restore(zip().string(), std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_string()) << "a backup of the saves that were aside";
  EXPECT_EQ(StorageData::tree(previous() / "saves"), kCurrentSaves);
  EXPECT_EQ(game_entries(), (std::vector<std::string>{"saves", "storage"}));
}

// Backups beside restores: no backup reads the game's folders while a restore moves them.
TEST(StorageRestore, BackupsAndRestoresTogetherEachGoThrough) {
  StorageData data;
  for (int i = 0; i < 40; ++i) {
    DataFolder::write_file(data.saves() / "SARC0001~1" / ("f" + std::to_string(i)), "current");
  }
  const fs::path zip = data.temp.path() / "a.zip";
  std::vector<ForgedEntry> entries;
  for (int i = 0; i < 40; ++i) {
    entries.push_back(ForgedEntry::file("saves/SARC0002~2/f" + std::to_string(i), "restored"));
  }
  test::forge_zip(zip, entries);
  // 16 restores, and 16 callers that back up, again and again until the restores are done (at
  // most 8 times each), so that backups run all through the restores' swaps. A backup that read
  // the folders while a restore moved them would fail with "No such file or directory".
  constexpr int kEach = 16;
  constexpr int kMostBackupsEach = 8;
  std::atomic<int> restoring{kEach};
  std::vector<Result<Json>> restores(kEach, fail(std::string("not run")));
  std::vector<std::vector<Result<std::string>>> backups(kEach);
  test::run_all_at_once(2 * kEach, [&](int i) {
    if (i % 2 == 0) {
      restores[i / 2] = storage_restore(zip.string(), std::nullopt);
      restoring.fetch_sub(1);
      return;
    }
    auto& mine = backups[i / 2];
    do {
      mine.push_back(storage_backup(std::nullopt));
    } while (restoring.load() > 0 && mine.size() < kMostBackupsEach);
  });
  for (const auto& answer : restores) EXPECT_TRUE(answer) << answer.error();
  for (const auto& caller : backups) {
    for (const auto& answer : caller) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_TRUE(test::unzip_accepts(path_from_utf8(*answer))) << *answer;
    }
  }
}

TEST(StorageRestore, ParallelRestoresRunOneAtATime) {
  StorageData data;
  DataFolder::write_file(data.saves() / "SARC0001~1" / "old.sav", "current");
  const fs::path backups[] = {data.temp.path() / "a.zip", data.temp.path() / "b.zip"};
  test::forge_zip(backups[0], {ForgedEntry::file("saves/SARC0001~1/a.sav", "a"),
                               ForgedEntry::file("storage/a", "a")});
  test::forge_zip(backups[1], {ForgedEntry::file("saves/SARC0002~2/b.sav", "b"),
                               ForgedEntry::file("storage/b", "b")});
  constexpr int kCallers = 8;
  std::vector<Result<Json>> answers(kCallers, fail(std::string("not run")));
  test::run_all_at_once(kCallers, [&](int i) {
    answers[i] = storage_restore(backups[i % 2].string(), std::nullopt);
  });
  std::set<std::string> before_backups;
  for (const auto& answer : answers) {
    ASSERT_TRUE(answer) << answer.error();
    before_backups.insert(answer->get<std::string>());
  }
  EXPECT_EQ(before_backups.size(), static_cast<std::size_t>(kCallers));
  // The game holds one backup whole, not a mix of the two.
  const auto saves = StorageData::tree(data.saves());
  const auto storage = StorageData::tree(data.storage());
  EXPECT_TRUE((saves == std::vector<std::string>{"SARC0001~1", "SARC0001~1/a.sav"} &&
               storage == std::vector<std::string>{"a"}) ||
              (saves == std::vector<std::string>{"SARC0002~2", "SARC0002~2/b.sav"} &&
               storage == std::vector<std::string>{"b"}));
  EXPECT_EQ(StorageData::names_in(data.game()), (std::vector<std::string>{"saves", "storage"}));
  for (const auto& n : StorageData::names_in(data.launcher_dir() / "restore-previous")) {
    EXPECT_FALSE(fs::exists(data.launcher_dir() / "restore-previous" / n / ".unfinished")) << n;
  }
}

}  // namespace
}  // namespace pm
