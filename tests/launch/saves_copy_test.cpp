#include "launch/saves_copy.hpp"

#include <gtest/gtest.h>

#include "state/paths.hpp"
#include "support/data_folder.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

struct SavesCopy : ::testing::Test {
  test::DataFolder data;
  std::pair<fs::path, fs::path> saves = *saves_dirs();
  fs::path backups = data.launcher_dir() / "save-backups";

  void write_save(const std::string& name, const std::string& bytes) {
    test::DataFolder::write_file(saves.first / name, bytes);
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(backups))
      names.push_back(utf8_of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(SavesCopy, NamesOfTags) {
  EXPECT_EQ(saves_copy_tag_name("v2.2.0-beta.1"), "v2.2.0-beta.1");
  EXPECT_EQ(saves_copy_tag_name("v1/2 3+x"), "v1_2_3_x");
  EXPECT_EQ(saves_copy_tag_name(std::string(45, 'a')), std::string(40, 'a'));
}

TEST_F(SavesCopy, FirstStartCopiesOnceAndMarks) {
  write_save("SLOT1/data.bin", "save");
  write_save("SLOT2/deep/er/file", "more");
  auto copy = backup_saves_before_start(saves, "v2.2.1", 1'700'000'000);
  ASSERT_TRUE(copy.has_value()) << copy.error();
  ASSERT_TRUE(*copy);
  EXPECT_EQ(**copy, backups / "01700000000-v2.2.1");
  EXPECT_EQ(test::DataFolder::read_file(**copy / "saves" / "SLOT2/deep/er/file"), "more");
  EXPECT_EQ(test::DataFolder::read_file(backups / "done-v2.2.1"), "1700000000");

  // Copied before: nothing, even after the saves changed.
  write_save("SLOT1/data.bin", "changed");
  auto again = backup_saves_before_start(saves, "v2.2.1", 1'700'000'100);
  ASSERT_TRUE(again.has_value());
  EXPECT_FALSE(*again);
  EXPECT_EQ(entries(), (std::vector<std::string>{"01700000000-v2.2.1", "done-v2.2.1"}));
}

TEST_F(SavesCopy, NoDataNoCopyNoMarker) {
  // No saves folder, then one with empty files only.
  EXPECT_FALSE(*backup_saves_before_start(saves, "v2.2.1", 5));
  write_save("SLOT1/empty", "");
  EXPECT_FALSE(*backup_saves_before_start(saves, "v2.2.1", 6));
  EXPECT_TRUE(entries().empty());
}

TEST_F(SavesCopy, ASavesFolderThatIsALinkMakesNoCopyNoMarker) {
  test::DataFolder::write_file(data.temp.path() / "elsewhere" / "f", "data");
  fs::create_directories(saves.first.parent_path());
  PM_TEST_FOLDER_LINK(data.temp.path() / "elsewhere", saves.first);
  EXPECT_FALSE(*backup_saves_before_start(saves, "v2.2.1", 7));
  EXPECT_TRUE(entries().empty());
}

TEST_F(SavesCopy, LinkInsideRefusesAndLeavesNothingBehind) {
  write_save("SLOT1/data.bin", "save");
  test::DataFolder::write_file(data.temp.path() / "secret", "x");
  PM_TEST_LINK(data.temp.path() / "secret", saves.first / "SLOT1" / "zz-link");
  auto copy = backup_saves_before_start(saves, "v2.3.0", 9);
  ASSERT_FALSE(copy.has_value());
  EXPECT_EQ(copy.error(),
            "Saves backup failed, the game was not started / La copia de seguridad de tus "
            "partidas falló, el juego no se inició: the saves folder holds a link: nothing was "
            "changed");
  EXPECT_TRUE(entries().empty());
}

// Six copies of another version, the done marker and a folder whose name ends in ".part"
// (which sorts before every copy).
void plant_six_copies(const fs::path& backups) {
  fs::create_directories(backups);
  for (int t = 1; t <= 6; ++t)
    fs::create_directories(backups / ("0000000000" + std::to_string(t) + "-v2.2.0"));
  test::DataFolder::write_file(backups / "done-v2.2.0", "1");
  fs::create_directories(backups / "old.part");
}

const std::vector<std::string> kFiveNewestKept = {
    "00000000003-v2.2.0", "00000000004-v2.2.0", "00000000005-v2.2.0", "00000000006-v2.2.0",
    "00000000100-v2.4.0", "done-v2.2.0",        "done-v2.4.0",        "old.part"};

TEST_F(SavesCopy, KeepsFiveNewest) {
  write_save("SLOT1/data.bin", "save");
  plant_six_copies(backups);
  ASSERT_TRUE(backup_saves_before_start(saves, "v2.4.0", 100).has_value());
  EXPECT_EQ(entries(), kFiveNewestKept);
}

TEST_F(SavesCopy, KeepsFiveNewestAndRemovesLinksAsLinks) {
  write_save("SLOT1/data.bin", "save");
  plant_six_copies(backups);
  // The oldest copy is a link to a folder outside: it goes as a link, its target stays.
  test::DataFolder::write_file(data.temp.path() / "outside" / "keep", "k");
  fs::remove(backups / "00000000001-v2.2.0");
  PM_TEST_FOLDER_LINK(data.temp.path() / "outside", backups / "00000000001-v2.2.0");

  ASSERT_TRUE(backup_saves_before_start(saves, "v2.4.0", 100).has_value());
  EXPECT_EQ(entries(), kFiveNewestKept);
  EXPECT_EQ(test::DataFolder::read_file(data.temp.path() / "outside" / "keep"), "k");
}

// Copies that starts were making when they were cut short go before the next copy is made,
// whatever second and version they are of; only folders of exactly that name go.
TEST_F(SavesCopy, CopiesOfStartsCutShortGo) {
  write_save("SLOT1/data.bin", "save");
  for (const char* name : {"01699999999-v2.2.0.part", "01700000000-v2.4.0.part", "notes.part",
                           "1699999999-v2.2.0.part"}) {
    test::DataFolder::write_file(backups / name / "saves" / "SLOT1" / "data.bin", "half");
  }
  test::DataFolder::write_file(backups / "01699999998-v2.2.0.part", "a file");
  ASSERT_TRUE(backup_saves_before_start(saves, "v2.4.0", 1'700'000'000).has_value());
  EXPECT_EQ(entries(),
            (std::vector<std::string>{"01699999998-v2.2.0.part", "01700000000-v2.4.0",
                                      "1699999999-v2.2.0.part", "done-v2.4.0", "notes.part"}));
  EXPECT_EQ(
      test::DataFolder::read_file(backups / "01700000000-v2.4.0" / "saves" / "SLOT1" / "data.bin"),
      "save");
}

// The saves lie aside, left so by a restore cut short, and no start-up put them back (another
// launcher held the data folder): the copy finishes the swap first, and the game starts on its
// saves, copied, not on a new empty folder.
TEST(SavesCopyBesideASwap, TheSwapIsFinishedFirst) {
  const fs::path old_slot = fs::path("SLOT1") / "data.bin";
  const fs::path new_slot = fs::path("SLOT9") / "data.bin";
  const struct Case {
    const char* what;
    std::vector<std::pair<fs::path, fs::path>> planted;  // folder below the data folder, file
    fs::path slot_after;
  } cases[] = {
      {"the old folder aside", {{"data/7952987A/saves.before", old_slot}}, old_slot},
      {"the old folder aside and the chosen copy whole",
       {{"data/7952987A/saves.before", old_slot}, {"data/7952987A/saves.next", new_slot}},
       new_slot},
      {"a backup's restore between its renames",
       {{"launcher/restore-previous/7/saves", old_slot},
        {"launcher/restore-previous/7", ".unfinished"},
        {"data/7952987A/.restore-7/saves", new_slot}},
       new_slot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::DataFolder data;
    const auto saves = *saves_dirs();
    for (const auto& [folder, file] : c.planted) {
      test::DataFolder::write_file(data.data_dir() / folder / file, "kept");
    }
    auto copy = backup_saves_before_start(saves, "v2.2.1", 1'700'000'000);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    if (!*copy) {
      ADD_FAILURE() << "no copy made";
      continue;
    }
    EXPECT_EQ(test::DataFolder::read_file(**copy / "saves" / c.slot_after), "kept");
    EXPECT_EQ(test::DataFolder::read_file(saves.first / c.slot_after), "kept");
    EXPECT_EQ(fs::exists(saves.first / old_slot), c.slot_after == old_slot);
  }
}

TEST_F(SavesCopy, BackupFolderThatCannotBeMadeRefuses) {
  write_save("SLOT1/data.bin", "save");
  test::DataFolder::write_file(backups, "a file in the folder's place");
  auto copy = backup_saves_before_start(saves, "v2.2.0", 1);
  ASSERT_FALSE(copy.has_value());
  EXPECT_NE(copy.error().find("(os error"), std::string::npos) << copy.error();
}

}  // namespace
}  // namespace pm
