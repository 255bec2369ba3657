#include "storage/restore.hpp"

#include <gtest/gtest.h>

#include "storage/backup.hpp"
#include "storage/saves_zip.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "support/zip_forge.hpp"
#include "tasks/operation_flags.hpp"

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
  const struct Case {
    int failing_move;
    std::string error;
  } cases[] = {
      {1, "could not move the current saves aside: " + busy},
      {2, "could not put the backup's saves in place: " + busy},
      {3, "could not move the current storage aside: " + busy},
      {4, "could not put the backup's storage in place: " + busy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing_move);
    int moves = 0;
    RestoreMoves failing{[&](const fs::path& from, const fs::path& to) -> Status {
      if (++moves == c.failing_move) return fail(busy);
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
  EXPECT_EQ(StorageData::names_in(data_.backups()).size(), 4u);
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

}  // namespace
}  // namespace pm
