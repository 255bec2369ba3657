/*
 * Checks how a friend's folder or zip of saved games becomes a new copy beside the launcher's
 * other copies. An import finds the slot folders under the chosen path, measures them, then builds
 * the copy in a staging folder, filling in user and container names and some folders from the
 * game's own saves. The tests build a source on disk, run the import, and compare both the result
 * or exact error text and the names left in the copies folder. That second comparison matters as
 * much as the first: a refused or failed import must leave that folder as it was.
 */
#include "storage/saves_import.hpp"

#include <gtest/gtest.h>

#include "storage/saves_zip.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "support/zip_forge.hpp"
#include "util/path_text.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::ForgedEntry;
using test::StorageData;

// googletest builds a new fixture for each test, so every test starts with its own StorageData and
// no copies from another one.
class SavesImport : public ::testing::Test {
 protected:
  fs::path copies() const { return data_.launcher_dir() / "saves"; }
  SavesDirs dirs() const { return {data_.saves(), copies()}; }
  fs::path source() const { return data_.temp.path() / "from-friend"; }
  // The copies folder may not exist before the first import, so a missing folder reads as no
  // copies. Staging and work folders would be listed here too, which is how the tests notice one
  // left behind.
  std::vector<std::string> copy_folders() const {
    return fs::exists(copies()) ? StorageData::names_in(copies()) : std::vector<std::string>{};
  }
  // Runs the whole import as the launcher would, from a UTF-8 path. On success the pair holds the
  // new state and the id of the copy, which is also its folder name.
  Result<std::pair<SavesState, std::string>> import(const fs::path& path) const {
    return import_saves_blocking(utf8_of(path));
  }
  StorageData data_;
};

// The label is made from the path's text alone, so none of these paths need to exist. The last
// extension goes, whatever it is, and a name that is only ".zip" counts as having none. Control
// characters are dropped, and a blank result falls back to "saves". The name is cut to 36
// characters and trimmed after the cut: 35 y's, two spaces and a z are cut to 35 y's and one
// space, and that space then goes.
TEST(ImportLabel, FromTheChosenName) {
  const struct Case {
    std::string path;
    std::string label;
  } cases[] = {
      {"/x/Saves.2024", "Imported: Saves"},
      {"/x/x.ZIP", "Imported: x"},
      {"/x/a.b.zip", "Imported: a.b"},
      {"/x/.zip", "Imported: .zip"},
      {"/x/   .zip", "Imported: saves"},
      {"/x/Saves/", "Imported: Saves"},
      {"/x/tab\there.zip", "Imported: tabhere"},
      {"/x/" + std::string(40, 'y') + ".zip", "Imported: " + std::string(36, 'y')},
      {"/x/" + std::string(35, 'y') + "  z.zip", "Imported: " + std::string(35, 'y')},
  };
  for (const auto& c : cases) EXPECT_EQ(import_label(path_from_utf8(c.path)), c.label) << c.path;
}

TEST_F(SavesImport, AFolderBecomesACopyWithTheGamesOwnFolders) {
  // The game's own saves lend their user and container names and their settings profile.
  DataFolder::write_file(data_.saves() / "U1" / "C1" / "SARC0001~1" / "mine", "mine");
  DataFolder::write_file(data_.saves() / "U1" / "C1" / "SettingsProfileSettings~1" / "s", "game");
  DataFolder::write_file(data_.saves() / "U1" / "C1" / "Player~1" / "p", "my player");
  DataFolder::write_file(source() / "a" / "SARC0005~5" / "f", "five");
  // The same folder name as in the game's saves: the game's content wins, so the copy must read
  // "game". The ~2 folder below has no counterpart there and comes along from the friend.
  DataFolder::write_file(source() / "a" / "SettingsProfileSettings~1" / "s", "friend");
  DataFolder::write_file(source() / "a" / "SettingsProfileSettings~2" / "s", "friend 2");
  // Both source containers end up in the single U1/C1, so two slots of one name collide. The one
  // under "a" is kept, and the slot count stays 1.
  DataFolder::write_file(source() / "b" / "SARC0005~5" / "f", "second of that name");
  // The friend's player folder takes the place of the game's own: Player~9 is in the copy and
  // Player~1 is not.
  DataFolder::write_file(source() / "b" / "Player~9" / "p", "friend's player");

  const auto imported = import(source());
  ASSERT_TRUE(imported) << imported.error();
  const auto& [state, id] = *imported;
  // The id carries the test clock's time and a counter, so it is predictable here; a later test
  // relies on the same id.
  EXPECT_EQ(id, "copy-1800000000-0");
  ASSERT_EQ(state.copies.size(), 1u);
  EXPECT_EQ(state.copies[0].id, id);
  EXPECT_EQ(state.copies[0].name, "Imported: from-friend");
  EXPECT_EQ(state.copies[0].slots, 1u);
  const fs::path saves = copies() / id / "saves";
  EXPECT_EQ(StorageData::tree(saves),
            (std::vector<std::string>{
                "U1", "U1/C1", "U1/C1/Player~9", "U1/C1/Player~9/p", "U1/C1/SARC0005~5",
                "U1/C1/SARC0005~5/f", "U1/C1/SettingsProfileSettings~1",
                "U1/C1/SettingsProfileSettings~1/s", "U1/C1/SettingsProfileSettings~2",
                "U1/C1/SettingsProfileSettings~2/s"}));
  EXPECT_EQ(DataFolder::read_file(saves / "U1/C1/SARC0005~5/f"), "five");
  EXPECT_EQ(DataFolder::read_file(saves / "U1/C1/SettingsProfileSettings~1/s"), "game");
  EXPECT_EQ(copy_folders(), (std::vector<std::string>{id}));
  // The game's saves are not touched.
  EXPECT_EQ(DataFolder::read_file(data_.saves() / "U1" / "C1" / "Player~1" / "p"), "my player");
}

TEST_F(SavesImport, WithoutGameSavesTheUsualFolderNamesAreUsed) {
  // Ten folders above the slot is the deepest that is still found; the refusals test has the same
  // layout with eleven.
  DataFolder::write_file(source() / "1/2/3/4/5/6/7/8/9/10/SARC0001~1" / "f", "deep");
  const auto imported = import(source());
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(fs::exists(copies() / imported->second / "saves" / "0009000000000001" /
                         "00000000-0000-0000-0000-00007952987a" / "SARC0001~1" / "f"));
}

// An existing copy, copy-1-0, stands in the folder throughout, so a refusal that removed or added
// something would show up in the list.
TEST_F(SavesImport, RefusalsLeaveTheCopiesAsTheyWere) {
  fs::create_directories(copies());
  // Player and settings folders alone do not make a saved game; at least one slot folder is
  // needed.
  DataFolder::write_file(source() / "only" / "Player~1" / "p", "x");
  DataFolder::write_file(source() / "only" / "SettingsProfileSettings~1" / "s", "x");
  // This slot folder is itself the chosen path in a row below. The search looks for slots under
  // the choice, so it finds none.
  DataFolder::write_file(data_.temp.path() / "slot" / "SARC0001~1" / "f", "x");
  DataFolder::write_file(data_.temp.path() / "too-deep/1/2/3/4/5/6/7/8/9/10/11/SARC0001~1/f", "x");
  DataFolder::write_file(data_.temp.path() / "notes.txt", "x");
  // A file named just ".zip" has no extension in std::filesystem's terms, so it is turned away
  // like notes.txt.
  DataFolder::write_file(data_.temp.path() / ".zip", "x");
  DataFolder::write_file(copies() / "copy-1-0" / "saves" / "u" / "c" / "SARC0001~1" / "f", "x");
  const struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {data_.temp.path() / "nothing", "that file or folder is not there"},
      {data_.temp.path() / "notes.txt", "choose a folder or a .zip file"},
      {data_.temp.path() / ".zip", "choose a folder or a .zip file"},
      {copies(), "choose a folder outside the launcher's copies"},
      {copies() / "copy-1-0", "choose a folder outside the launcher's copies"},
      {data_.launcher_dir(), "choose a folder outside the launcher's copies"},
      {source(),
       "no saved game of this game was found there (folders named SARC0001~... and so on)"},
      {data_.temp.path() / "slot" / "SARC0001~1",
       "no saved game of this game was found there (folders named SARC0001~... and so on)"},
      {data_.temp.path() / "too-deep",
       "no saved game of this game was found there (folders named SARC0001~... and so on)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import(c.path), fail(c.error)) << c.path;
    EXPECT_EQ(copy_folders(), (std::vector<std::string>{"copy-1-0"})) << c.path;
  }
}

TEST_F(SavesImport, ALinkChosenOrInsideIsRefusedAndLeavesTheCopiesAsTheyWere) {
  // The source holds a valid slot, so choosing the link to it can only be refused for being a
  // link.
  DataFolder::write_file(source() / "only" / "SARC0001~1" / "f", "x");
  DataFolder::write_file(data_.temp.path() / "linked" / "SARC0001~1" / "f", "x");
  PM_TEST_FOLDER_LINK(data_.outside(), data_.temp.path() / "linked" / "SARC0001~1" / "l");
  PM_TEST_FOLDER_LINK(source(), data_.temp.path() / "link-to-source");
  DataFolder::write_file(copies() / "copy-1-0" / "saves" / "u" / "c" / "SARC0001~1" / "f", "x");
  const struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {data_.temp.path() / "link-to-source", "that is a link: choose the folder itself"},
      {data_.temp.path() / "linked", "the saved game holds a link: nothing was imported"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(import(c.path), fail(c.error)) << c.path;
    EXPECT_EQ(copy_folders(), (std::vector<std::string>{"copy-1-0"})) << c.path;
  }
}

// Limits are given as files, then bytes. The source has 3 files in two slots, one of them in a
// subfolder, and 5 + 3 + 1 = 9 bytes. Exactly {3, 9} passes, and one less of either is refused.
TEST_F(SavesImport, TheLimitsCountFilesAndBytes) {
  DataFolder::write_file(source() / "SARC0001~1" / "a", "12345");
  DataFolder::write_file(source() / "SARC0001~1" / "sub" / "b", "678");
  DataFolder::write_file(source() / "SARC0002~2" / "c", "9");
  const struct Case {
    ImportLimits limits;
    bool passes;
  } cases[] = {
      {{3, 9}, true},
      {{2, 9}, false},
      {{3, 8}, false},
  };
  for (const auto& c : cases) {
    const auto made = import_saves_into_copy(dirs(), source(), "Imported: x", c.limits);
    if (c.passes) {
      EXPECT_TRUE(made) << made.error();
    } else {
      EXPECT_EQ(made,
                fail("that is too big to be a saved game of this game: nothing was imported"));
    }
  }
  // Only the first row may have made a copy.
  EXPECT_EQ(copy_folders().size(), 1u);
}

TEST_F(SavesImport, AFailedCopyLeavesNoStagingFolder) {
  DataFolder::write_file(source() / "SARC0001~1" / "f", "x");
  // A folder of the game's saves that holds a link fails the copy, after the measuring.
  fs::create_directories(data_.saves() / "u" / "c" / "Other~1");
  PM_TEST_FOLDER_LINK(data_.outside(), data_.saves() / "u" / "c" / "Other~1" / "l");
  // The link lies in the game's saves, not in the source, so the text names the saves folder and
  // is wrapped in the import's own failure message.
  EXPECT_EQ(import(source()),
            fail("the import failed, nothing was changed: the saves folder holds a link: "
                 "nothing was changed"));
  EXPECT_TRUE(copy_folders().empty());
}

#ifndef _WIN32
TEST_F(SavesImport, APipeInTheSourceIsLeftOut) {
  DataFolder::write_file(source() / "SARC0001~1" / "f", "x");
  // Opening a pipe with no writer for reading would block, so the import has to skip it rather
  // than copy it. The assertion makes sure the pipe is really there.
  ASSERT_EQ(::mkfifo((source() / "SARC0001~1" / "pipe").c_str(), 0600), 0);
  const auto imported = import(source());
  ASSERT_TRUE(imported) << imported.error();
  const fs::path slot = copies() / imported->second / "saves" / "0009000000000001" /
                        "00000000-0000-0000-0000-00007952987a" / "SARC0001~1";
  EXPECT_EQ(StorageData::names_in(slot), std::vector<std::string>{"f"});
}
#endif

TEST_F(SavesImport, ACopyOnAFullDiskSaysSo) {
  DataFolder::write_file(source() / "SARC0001~1" / "f", "x");
  // Any failure to write the copy: here the copies folder is a file.
  DataFolder::write_file(copies(), "in the way");
  // With no free space reported, the disk-full text replaces the actual cause of the failed write.
  data_.fakes.system.free_bytes = 0;
  EXPECT_EQ(import(source()),
            fail("the import failed, nothing was changed: " + std::string(kDiskFullText)));
}

// The room is asked for while the partial copy is still there: once it has gone, a full disk
// has room again.
TEST_F(SavesImport, AFullDiskIsToldBeforeThePartialCopyGoes) {
  DataFolder::write_file(source() / "SARC0001~1" / "f", "x");
  // A folder of the game's saves that holds a link fails the copy once the slot is copied.
  fs::create_directories(data_.saves() / "u" / "c" / "Other~1");
  PM_TEST_FOLDER_LINK(data_.outside(), data_.saves() / "u" / "c" / "Other~1" / "l");
  // The path must match the staging folder of the id this import will take. Were the folder
  // removed before the free space is asked for, the error would speak of the link, as in
  // AFailedCopyLeavesNoStagingFolder.
  const test::RoomWhileThere room(copies() / "copy-1800000000-0.part");
  EXPECT_EQ(import(source()),
            fail("the import failed, nothing was changed: " + std::string(kDiskFullText)));
  EXPECT_TRUE(copy_folders().empty());
}

TEST_F(SavesImport, AZipIsUnpackedAndItsWorkFolderRemoved) {
  // The mixed-case extension is deliberate: it must still be taken as a zip and dropped from the
  // label.
  const fs::path zip = data_.temp.path() / "Friend.Zip";
  test::forge_zip(zip, {ForgedEntry::file("saves/u/c/SARC0003~3/f", "three")});
  const auto imported = import(zip);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(imported->first.copies.at(0).name, "Imported: Friend");
  EXPECT_EQ(DataFolder::read_file(copies() / imported->second / "saves" / "0009000000000001" /
                                  "00000000-0000-0000-0000-00007952987a" / "SARC0003~3" / "f"),
            "three");
  // The unpacking folder would be listed here beside the copy if it had stayed.
  EXPECT_EQ(copy_folders(), (std::vector<std::string>{imported->second}));
}

TEST_F(SavesImport, HostileZipsWriteNothing) {
  const struct Case {
    std::vector<ForgedEntry> entries;
    std::string error;
  } cases[] = {
      {{ForgedEntry::file("../SARC0001~1/f", "x")},
       "the zip holds a name that leaves its folder: nothing was imported"},
      {{ForgedEntry::file("/abs/SARC0001~1/f", "x")},
       "the zip holds a name that leaves its folder: nothing was imported"},
      {{ForgedEntry::file("SARC0001~1/f", "x"), ForgedEntry::unix_link("SARC0001~1/l", "/etc")},
       "the zip holds a link: nothing was imported"},
      {{ForgedEntry::file("x/y.txt", "no slots")},
       "no saved game of this game was found there (folders named SARC0001~... and so on)"},
  };
  std::vector<ForgedEntry> many;
  // The loop runs from 0 through 20,000 and so makes 20,001 entries. They are all folders without
  // content, so the refusal comes from their number and not from bytes.
  for (int i = 0; i <= 20'000; ++i)
    many.push_back(ForgedEntry::folder("SARC0001~1/" + std::to_string(i) + "/"));
  ForgedEntry huge = ForgedEntry::file("SARC0001~1/big", "small");
  // The entry declares one byte over 1 GiB but holds only five, so the declared size alone has to
  // be enough for the refusal.
  huge.declared_size = (1u << 30) + 1;
  const Case too_big[] = {
      {many, "that is too big to be a saved game of this game: nothing was imported"},
      {{huge}, "that is too big to be a saved game of this game: nothing was imported"},
  };
  const fs::path zip = data_.temp.path() / "bad.zip";
  for (const auto& c : too_big) {
    test::forge_zip(zip, c.entries);
    EXPECT_EQ(import(zip), fail(c.error));
    EXPECT_TRUE(copy_folders().empty());
  }
  for (const auto& c : cases) {
    test::forge_zip(zip, c.entries);
    EXPECT_EQ(import(zip), fail(c.error));
    EXPECT_TRUE(copy_folders().empty());
  }
  DataFolder::write_file(zip, "not a zip at all");
  const auto refused = import(zip);
  ASSERT_FALSE(refused);
  // Only the start of the message is fixed; the reason after the colon is free to differ.
  EXPECT_TRUE(refused.error().starts_with("not a zip file the launcher can read: "))
      << refused.error();
  EXPECT_TRUE(copy_folders().empty());
}

}  // namespace
}  // namespace pm
