#include "storage/saves_actions.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/files.hpp"
#include "storage/saves_zip.hpp"
#include "support/storage_data.hpp"
#include "support/test_links.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

const std::vector<std::string> kGameTree = {
    "u",
    "u/c",
    "u/c/Player~1",
    "u/c/Player~1/p",
    "u/c/SARC0001~1",
    "u/c/SARC0001~1/a",
    "u/c/SARC0002~2",
    "u/c/SARC0002~2/b",
    "u/c/SettingsProfileSettings~1",
    "u/c/SettingsProfileSettings~1/s",
};

class SavesActions : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, file] : {std::pair{"SARC0001~1", "a"},
                                     {"SARC0002~2", "b"},
                                     {"Player~1", "p"},
                                     {"SettingsProfileSettings~1", "s"}}) {
      DataFolder::write_file(data_.saves() / "u" / "c" / name / file, name);
    }
  }
  fs::path copies() const { return data_.launcher_dir() / "saves"; }
  SavesDirs dirs() const { return {data_.saves(), copies()}; }
  std::vector<std::string> copy_folders() const {
    return fs::exists(copies()) ? StorageData::names_in(copies()) : std::vector<std::string>{};
  }
  std::string label_of(std::string_view id) const {
    return DataFolder::read_file(copies() / id / "name.txt").value_or("<none>");
  }
  // A named copy of a saves tree with one slot.
  void make_copy(std::string_view id, std::string_view slot) const {
    DataFolder::write_file(copies() / id / "saves" / "u" / "c" / slot / "x", "restored");
    DataFolder::write_file(copies() / id / "name.txt", "old");
  }
  void expect_game_intact() const { EXPECT_EQ(StorageData::tree(data_.saves()), kGameTree); }
  StorageData data_;
};

// A move or a removal that fails when its path ends with the given name.
SavesFileOps failing_at(std::string name, bool in_move) {
  SavesFileOps ops;
  const auto refused = [name](const fs::path& path) { return path.filename() == name; };
  if (in_move) {
    ops.move = [refused](const fs::path& from, const fs::path& to) -> Status {
      if (refused(from) || refused(to)) return fail("Injected (os error 5)");
      return rename_path(from, to);
    };
  } else {
    ops.remove = [refused](const fs::path& path) -> Status {
      if (refused(path)) return fail("Injected (os error 5)");
      return remove_tree(path);
    };
  }
  return ops;
}

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CopyLabel, TheLabelRules) {
  StorageData data;
  DataFolder::write_file(data.saves() / "u" / "c" / "SARC0001~1" / "a", "x");
  const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
  const struct Case {
    std::string label;
    bool valid;
  } cases[] = {
      {"   ", false},
      {"", false},
      {std::string(49, 'x'), false},
      {"tab\tinside", false},
      {"del\x7f", false},
      {"c1 \xc2\x85", false},
      {"  " + std::string(44, 'x') + "  ", true},
      {std::string(48, 'x'), true},
      {std::string(24, 'x') + repeated("\xc3\xb1", 24), true},  // 48 characters, 72 bytes
      {repeated("\xc3\xb1", 49), false},
  };
  for (const auto& c : cases) {
    const auto made = make_saves_copy(dirs, c.label, false);
    if (c.valid) {
      ASSERT_TRUE(made) << c.label << ": " << made.error();
      ASSERT_TRUE(*made);
      EXPECT_EQ(DataFolder::read_file(dirs.second / **made / "name.txt"),
                std::string(trim_unicode(c.label)));
    } else {
      EXPECT_EQ(made, fail("the name of the copy is not valid")) << c.label;
    }
  }
}

TEST_F(SavesActions, KeepCopiesTheWholeSavesFolderUnderAFreeId) {
  const auto first = make_saves_copy(dirs(), "  Mine  ", false);
  const auto second = make_saves_copy(dirs(), "Again", false);
  ASSERT_TRUE(first && *first && second && *second);
  EXPECT_EQ(**first, "copy-1800000000-0");
  EXPECT_EQ(**second, "copy-1800000000-1");
  EXPECT_EQ(StorageData::tree(copies() / **first / "saves"), kGameTree);
  EXPECT_EQ(label_of(**first), "Mine");
  EXPECT_EQ(StorageData::names_in(copies() / **first),
            (std::vector<std::string>{"name.txt", "saves"}));
  expect_game_intact();
}

// A staging folder may be another launcher's copy under way: a new copy claims a name of its
// own and leaves it alone (a kill's leftover goes at the next start).
TEST_F(SavesActions, AStagingFolderOfAnotherWriterIsNeitherMixedInNorRemoved) {
  DataFolder::write_file(copies() / "copy-1800000000-0.part" / "saves" / "stale", "old");
  const auto made = make_saves_copy(dirs(), "Mine", false);
  ASSERT_TRUE(made && *made);
  EXPECT_EQ(**made, "copy-1800000000-1");
  EXPECT_EQ(StorageData::tree(copies() / **made / "saves"), kGameTree);
  EXPECT_EQ(copy_folders(),
            (std::vector<std::string>{"copy-1800000000-0.part", "copy-1800000000-1"}));
  EXPECT_EQ(DataFolder::read_file(copies() / "copy-1800000000-0.part" / "saves" / "stale"), "old");
}

TEST_F(SavesActions, AThousandCopiesInOneSecondAreTheLimit) {
  for (int n = 0; n < 1000; ++n) {
    fs::create_directories(copies() / ("copy-1800000000-" + std::to_string(n)));
  }
  EXPECT_EQ(make_saves_copy(dirs(), "Mine", false), fail("too many copies at once"));
  EXPECT_EQ(copy_folders().size(), 1000u);
  // A broken link takes its name too.
  fs::remove(copies() / "copy-1800000000-999");
  PM_TEST_LINK(data_.outside() / "gone", copies() / "copy-1800000000-999");
  EXPECT_EQ(make_saves_copy(dirs(), "Mine", false), fail("too many copies at once"));
}

TEST_F(SavesActions, NothingToCopyGivesNothing) {
  fs::remove_all(data_.saves() / "u" / "c");
  const auto made = make_saves_copy(dirs(), "Mine", false);
  ASSERT_TRUE(made);
  EXPECT_FALSE(*made);
  EXPECT_TRUE(copy_folders().empty());
}

TEST_F(SavesActions, AFailedCopyLeavesNoStagingAndTheSavesIntact) {
  EXPECT_EQ(make_saves_copy(dirs(), "Mine", false, failing_at("copy-1800000000-0", true)),
            fail("the copy failed, nothing was changed: Injected (os error 5)"));
  EXPECT_TRUE(copy_folders().empty());
  expect_game_intact();
}

// A staging folder that cannot be made for another reason than a name taken meanwhile fails
// the copy at once: the next id would fail the same way.
TEST_F(SavesActions, AStagingFolderThatCannotBeMadeFailsTheCopy) {
  int tries = 0;
  SavesFileOps refused;
  refused.make_folder = [&](const fs::path& path, std::error_code& ec) {
    // Past a few tries the folder is made, so that a copy trying again ends rather than hangs.
    if (++tries > 5) return fs::create_directory(path, ec);
    ec = std::make_error_code(std::errc::permission_denied);
    return false;
  };
  EXPECT_EQ(make_saves_copy(dirs(), "Mine", false, refused),
            fail(std::string(kCopyFailedText) + os_error_text(std::errc::permission_denied)));
  EXPECT_EQ(tries, 1);
  EXPECT_TRUE(copy_folders().empty());
  expect_game_intact();
}

// A write that fails for want of room says so: told by the failure itself, or by the room
// while the partial copy is still there (its removal gives the room back).
TEST_F(SavesActions, ACopyOnAFullDiskSaysSo) {
  const std::string full = "the copy failed, nothing was changed: " + std::string(kDiskFullText);
  SavesFileOps no_space;
  no_space.move = [](const fs::path&, const fs::path&) -> Status {
    return fail(os_error_text(std::errc::no_space_on_device));
  };
  EXPECT_EQ(make_saves_copy(dirs(), "Mine", false, no_space), fail(full));
  {
    const test::RoomWhileThere room(copies() / "copy-1800000000-0.part");
    EXPECT_EQ(make_saves_copy(dirs(), "Mine", false, failing_at("copy-1800000000-0", true)),
              fail(full));
  }
  EXPECT_TRUE(copy_folders().empty());
  expect_game_intact();

  make_copy("copy-9-0", "SARC0009~9");
  PM_TEST_FOLDER_LINK(data_.outside(), copies() / "copy-9-0" / "saves" / "u" / "l");
  const test::RoomWhileThere room(data_.game() / "saves.next");
  EXPECT_EQ(restore_saves_copy(dirs(), "copy-9-0"), fail(std::string(kDiskFullText)));
  EXPECT_FALSE(path_is_taken(data_.game() / "saves.next"));
  expect_game_intact();
}

TEST_F(SavesActions, ALinkInTheSavesFailsTheCopyAndLeavesNoStaging) {
  PM_TEST_FOLDER_LINK(data_.outside(), data_.saves() / "u" / "l");
  EXPECT_EQ(make_saves_copy(dirs(), "Mine", false),
            fail("the copy failed, nothing was changed: the saves folder holds a link: nothing "
                 "was changed"));
  EXPECT_TRUE(copy_folders().empty());
  fs::remove(data_.saves() / "u" / "l");
  expect_game_intact();
}

TEST_F(SavesActions, OnlyTheTenNewestAutomaticCopiesStay) {
  for (int i = 0; i < 3; ++i) make_copy("copy-1-" + std::to_string(i), "SARC0001~1");
  for (int i = 0; i < 11; ++i) {
    data_.fakes.clock.unix_seconds = 1'800'000'000 + i;
    const auto made = make_saves_copy(dirs(), "auto", true);
    ASSERT_TRUE(made && *made);
  }
  std::vector<std::string> expected = {"copy-1-0", "copy-1-1", "copy-1-2"};
  for (int i = 1; i < 11; ++i)
    expected.push_back("auto-" + std::to_string(1'800'000'000 + i) + "-0");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(copy_folders(), expected);
  // A named copy prunes nothing.
  ASSERT_TRUE(make_saves_copy(dirs(), "named", false));
  EXPECT_EQ(copy_folders().size(), expected.size() + 1);
}

TEST_F(SavesActions, RestorePutsTheCopyInPlaceAfterAnAutomaticCopy) {
  make_copy("copy-5-0", "SARC0009~9");
  // Work folders an earlier run left are cleared first.
  DataFolder::write_file(data_.game() / "saves.next" / "stale", "x");
  DataFolder::write_file(data_.game() / "saves.before" / "stale", "x");
  ASSERT_TRUE(restore_saves_copy(dirs(), "copy-5-0"));
  EXPECT_EQ(StorageData::tree(data_.saves()),
            (std::vector<std::string>{"u", "u/c", "u/c/SARC0009~9", "u/c/SARC0009~9/x"}));
  EXPECT_EQ(StorageData::names_in(data_.game()), (std::vector<std::string>{"saves"}));
  EXPECT_EQ(label_of("auto-1800000000-0"), "Before choosing another saved game");
  EXPECT_EQ(StorageData::tree(copies() / "auto-1800000000-0" / "saves"), kGameTree);
  EXPECT_TRUE(fs::exists(copies() / "copy-5-0" / "saves"));
}

TEST_F(SavesActions, RestoreWithoutSavesMakesNoCopy) {
  fs::remove_all(data_.saves());
  make_copy("copy-5-0", "SARC0009~9");
  ASSERT_TRUE(restore_saves_copy(dirs(), "copy-5-0"));
  EXPECT_EQ(copy_folders(), (std::vector<std::string>{"copy-5-0"}));
  EXPECT_EQ(StorageData::names_in(data_.game()), (std::vector<std::string>{"saves"}));
}

TEST_F(SavesActions, RestoreRefusesWhatIsNoCopyAndKeepsTheSaves) {
  make_copy("copy-5-0", "SARC0009~9");
  DataFolder::write_file(copies() / "copy-6-0", "a file");
  PM_TEST_FOLDER_LINK(copies() / "copy-5-0", copies() / "copy-7-0");
  fs::create_directories(copies() / "copy-8-0");
  make_copy("copy-9-0", "SARC0009~9");
  PM_TEST_FOLDER_LINK(data_.outside(), copies() / "copy-9-0" / "saves" / "u" / "l");
  const struct Case {
    std::string id;
    SavesFileOps ops;
    std::string error;
  } cases[] = {
      {"copy-" + std::string(25, '1'), {}, "that copy is not there"},
      {"../copy-5-0", {}, "that copy is not there"},
      {"copy-6-0", {}, "that copy is not there"},
      {"copy-7-0", {}, "that copy is not there"},
      {"copy-8-0", {}, "that copy is not there"},
      {"copy-9-0", {}, "the saves folder holds a link: nothing was changed"},
      {"copy-5-0", failing_at("saves.before.deleted", false), "Injected (os error 5)"},
      {"copy-5-0", failing_at("saves", true), "Injected (os error 5)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(restore_saves_copy(dirs(), c.id, c.ops), fail(c.error)) << c.id;
    expect_game_intact();
    EXPECT_FALSE(fs::exists(data_.game() / "saves.before")) << c.id;
  }
}

TEST_F(SavesActions, AFailedSwapPutsTheSavesBack) {
  make_copy("copy-5-0", "SARC0009~9");
  SavesFileOps ops;
  ops.move = [&](const fs::path& from, const fs::path& to) -> Status {
    if (from.filename() == "saves.next") return fail("Injected (os error 5)");
    return rename_path(from, to);
  };
  EXPECT_EQ(restore_saves_copy(dirs(), "copy-5-0", ops), fail("Injected (os error 5)"));
  expect_game_intact();
  EXPECT_FALSE(fs::exists(data_.game() / "saves.before"));
}

TEST_F(SavesActions, StartOverRemovesSlotsAndThePlayerAfterACopy) {
  ASSERT_TRUE(start_saves_over(dirs()));
  EXPECT_EQ(StorageData::tree(data_.saves()),
            (std::vector<std::string>{"u", "u/c", "u/c/SettingsProfileSettings~1",
                                      "u/c/SettingsProfileSettings~1/s"}));
  EXPECT_EQ(label_of("auto-1800000000-0"), "Before starting from zero");
  EXPECT_EQ(StorageData::tree(copies() / "auto-1800000000-0" / "saves"), kGameTree);
}

TEST_F(SavesActions, DeleteSlotRemovesEveryFolderOfThatName) {
  DataFolder::write_file(data_.saves() / "v" / "c" / "SARC0001~1" / "a", "other user");
  ASSERT_TRUE(delete_save_slot(dirs(), "SARC0001~1"));
  EXPECT_FALSE(fs::exists(data_.saves() / "u" / "c" / "SARC0001~1"));
  EXPECT_FALSE(fs::exists(data_.saves() / "v" / "c" / "SARC0001~1"));
  EXPECT_TRUE(fs::exists(data_.saves() / "u" / "c" / "SARC0002~2"));
  EXPECT_EQ(label_of("auto-1800000000-0"), "Before deleting a saved game");
}

TEST_F(SavesActions, DeleteSlotRefusalsAndFailures) {
  fs::create_directories(data_.saves() / "u" / "SARC0003~3");
  const struct Case {
    std::string id;
    SavesFileOps ops;
    std::string error;
    bool copy_made;
  } cases[] = {
      {"Player~1", {}, "that saved game is not there", false},
      {"SARC0003~3", {}, "that saved game is not there", false},
      {"SARC0004~4", {}, "that saved game is not there", false},
      {"SARC0001~1", failing_at("SARC0001~1", true),
       "Injected (os error 5) (a copy of the saves was kept)", true},
      {"SARC0001~1", failing_at("saves.deleted", false),
       "Injected (os error 5) (a copy of the saves was kept)", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delete_save_slot(dirs(), c.id, c.ops), fail(c.error)) << c.id;
    EXPECT_EQ(copy_folders().size(), c.copy_made ? 1u : 0u) << c.id;
    (void)remove_tree(copies());
  }
  EXPECT_TRUE(fs::exists(data_.saves() / "u" / "c" / "SARC0001~1" / "a"));
}

TEST_F(SavesActions, DeleteCopyTakesRealCopiesOnly) {
  make_copy("auto-5-0", "SARC0009~9");
  PM_TEST_FOLDER_LINK(data_.outside(), copies() / "copy-7-0");
  ASSERT_TRUE(delete_saves_copy(copies(), "auto-5-0"));
  EXPECT_EQ(delete_saves_copy(copies(), "auto-5-0"), fail("that copy is not there"));
  EXPECT_EQ(delete_saves_copy(copies(), "copy-7-0"), fail("that copy is not there"));
  EXPECT_EQ(copy_folders(), (std::vector<std::string>{"copy-7-0"}));
}

// What an earlier removal cut short left at a removal name (no start-up tidied since: another
// launcher held the data folder) goes before the next folder leaves by that name.
TEST_F(SavesActions, WhatARemovalLeftAtItsNameGoesFirst) {
  const struct Case {
    const char* what;
    std::vector<fs::path> planted;  // files below the data folder
    std::function<Status()> change;
  } cases[] = {
      {"a copy's removal name",
       {"launcher/saves/copy-5-0.deleted/x"},
       [&] { return delete_saves_copy(copies(), "copy-5-0"); }},
      {"the old saves' removal name, an old folder aside too",
       {"data/7952987A/saves.before/stale", "data/7952987A/saves.before.deleted/stale"},
       [&] { return restore_saves_copy(dirs(), "copy-5-0"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    make_copy("copy-5-0", "SARC0009~9");
    for (const auto& file : c.planted) DataFolder::write_file(data_.data_dir() / file, "left");
    const Status done = c.change();
    EXPECT_TRUE(done) << done.error();
    EXPECT_EQ(StorageData::names_in(data_.game()), std::vector<std::string>{"saves"});
    for (const auto& name : copy_folders()) EXPECT_TRUE(is_copy_id(name)) << name;
  }
}

TEST_F(SavesActions, TheCommandAnswersTheFreshState) {
  auto kept = test::call_command("change_saves", {{"action", "keep"}, {"id", "Mine"}});
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ((*kept)["copies"][0]["name"], "Mine");
  EXPECT_EQ((*kept)["slots"].size(), 2u);

  EXPECT_EQ(test::call_command("change_saves", {{"action", "Keep"}, {"id", "x"}}),
            fail("unknown action"));
  fs::remove_all(data_.saves());
  EXPECT_EQ(test::call_command("change_saves", {{"action", "keep"}, {"id", "x"}}),
            fail("there are no saved games yet"));
  data_.fakes.processes.set({{4, "pellmar-amd.exe"}});
  EXPECT_EQ(test::call_command("change_saves", {{"action", "nonsense"}, {"id", ""}}),
            fail("close the game before changing the saved games"));
}

// However the ids of the earlier automatic copies sort against it, the copy a change makes
// first is among the ten that stay, and the change goes ahead with it.
TEST_F(SavesActions, TheAutomaticCopyJustMadeIsNeverPruned) {
  // Ten copies one second apart from `seconds` on; ten copies of one second numbered 1 to 10.
  const auto seconds_apart = [](std::uint64_t seconds) {
    std::vector<std::string> out;
    for (std::uint64_t i = 0; i < 10; ++i)
      out.push_back("auto-" + std::to_string(seconds + i) + "-0");
    return out;
  };
  const auto in_one_second = [](std::uint64_t seconds) {
    std::vector<std::string> out;
    for (int n = 1; n <= 10; ++n)
      out.push_back("auto-" + std::to_string(seconds) + "-" + std::to_string(n));
    return out;
  };
  const struct Case {
    const char* what;
    std::vector<std::string> earlier;
    std::uint64_t now;
    std::string made;
    std::string pruned;
  } cases[] = {
      {"copies stamped later than now", seconds_apart(1'900'000'000), 1'800'000'000,
       "auto-1800000000-0", "auto-1900000000-0"},
      // Eleven copies in one second, the first one deleted since: its number is not taken
      // again, the new copy ranks above those of its second.
      {"a number freed within one second", in_one_second(7), 7, "auto-7-11", "auto-7-1"},
      {"the usual order", seconds_apart(1'700'000'000), 1'800'000'000, "auto-1800000000-0",
       "auto-1700000000-0"},
  };
  for (const auto& c : cases) {
    StorageData data;
    DataFolder::write_file(data.saves() / "u" / "c" / "SARC0001~1" / "a", "x");
    DataFolder::write_file(data.saves() / "u" / "c" / "SARC0002~2" / "b", "y");
    const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
    for (const auto& id : c.earlier) {
      DataFolder::write_file(dirs.second / id / "saves" / "u" / "c" / "SARC0009~9" / "x", id);
    }
    data.fakes.clock.unix_seconds = static_cast<std::int64_t>(c.now);
    ASSERT_TRUE(delete_save_slot(dirs, "SARC0001~1")) << c.what;
    EXPECT_FALSE(fs::exists(data.saves() / "u" / "c" / "SARC0001~1")) << c.what;
    std::vector<std::string> expected = c.earlier;
    std::erase(expected, c.pruned);
    expected.push_back(c.made);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(StorageData::names_in(dirs.second), expected) << c.what;
    EXPECT_EQ(StorageData::tree(dirs.second / c.made / "saves"),
              (std::vector<std::string>{"u", "u/c", "u/c/SARC0001~1", "u/c/SARC0001~1/a",
                                        "u/c/SARC0002~2", "u/c/SARC0002~2/b"}))
        << c.what;
  }
}

// When the copy a change relies on is not there after the pruning (another hand took it), the
// change does not go ahead.
TEST_F(SavesActions, AChangeWhoseAutomaticCopyIsGoneIsRefused) {
  for (int i = 0; i < 10; ++i)
    make_copy("auto-17000000" + std::to_string(10 + i) + "-0", "SARC0009~9");
  SavesFileOps ops;
  ops.remove = [&](const fs::path& path) -> Status {
    if (path.filename().string().ends_with(".deleted") && fs::exists(path)) {
      (void)remove_tree(copies() / "auto-1800000000-0");
    }
    return remove_tree(path);
  };
  EXPECT_EQ(delete_save_slot(dirs(), "SARC0001~1", ops),
            fail("the automatic copy of the saves could not be kept: nothing was changed"));
  expect_game_intact();
}

// A removal cut short (a kill) leaves what it had not reached yet: the copy has left the list
// before that, whether the player deleted it or the pruning did.
TEST_F(SavesActions, ACopyWhoseRemovalIsCutShortIsNoLongerListed) {
  SavesFileOps ops;
  ops.remove = [](const fs::path& path) -> Status {
    if (!fs::is_directory(path) || path.filename().string().ends_with(".part")) {
      return remove_tree(path);
    }
    (void)remove_tree(path / "saves");
    throw std::runtime_error("killed");
  };
  const auto listed = [&] {
    std::vector<std::string> ids;
    for (const auto& copy : list_saves_copies(copies())) ids.push_back(copy.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  make_copy("copy-5-0", "SARC0009~9");
  EXPECT_THROW((void)delete_saves_copy(copies(), "copy-5-0", ops), std::runtime_error);
  EXPECT_EQ(listed(), std::vector<std::string>{});

  std::vector<std::string> automatic;
  for (int i = 0; i < 10; ++i) {
    automatic.push_back("auto-17000000" + std::to_string(10 + i) + "-0");
    make_copy(automatic.back(), "SARC0009~9");
  }
  EXPECT_THROW((void)start_saves_over(dirs(), ops), std::runtime_error);
  automatic.erase(automatic.begin());
  automatic.push_back("auto-1800000000-0");
  EXPECT_EQ(listed(), automatic);
  for (const auto& copy : list_saves_copies(copies())) EXPECT_GT(copy.slots, 0u) << copy.id;
}

struct Killed {};

// The first removal of a folder (other than a staging folder) is killed when half its files
// have gone.
SavesFileOps killed_halfway_through_a_removal() {
  SavesFileOps ops;
  ops.remove = [](const fs::path& path) -> Status {
    if (!fs::is_directory(path) || path.filename().string().ends_with(".part")) {
      return remove_tree(path);
    }
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    for (std::size_t i = 0; i < files.size() / 2; ++i) fs::remove(files[i]);
    throw Killed{};
  };
  return ops;
}

// A removal cut short (a kill) in the middle of a slot's files leaves no slot with part of its
// files where the game or the listing finds it: the slots left the saves folder before.
TEST(SlotRemoval, ARemovalCutShortLeavesNoHalfSlotInTheSaves) {
  const SavesFileOps ops = killed_halfway_through_a_removal();
  const struct Case {
    const char* what;
    std::function<Status(const SavesDirs&)> change;
    std::vector<std::string> saves_after;
  } cases[] = {
      {"delete-slot",
       [&](const SavesDirs& dirs) { return delete_save_slot(dirs, "SARC0003~3", ops); },
       {"u", "u/c", "u/c/SARC0001~1", "u/c/SARC0001~1/a"}},
      {"start-over",
       [&](const SavesDirs& dirs) { return start_saves_over(dirs, ops); },
       {"u", "u/c"}},
  };
  for (const auto& c : cases) {
    StorageData data;
    const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
    DataFolder::write_file(data.saves() / "u" / "c" / "SARC0001~1" / "a", "x");
    for (const char* file : {"1", "2", "3", "4"}) {
      DataFolder::write_file(data.saves() / "u" / "c" / "SARC0003~3" / file, file);
    }
    EXPECT_THROW((void)c.change(dirs), Killed) << c.what;
    EXPECT_EQ(StorageData::tree(data.saves()), c.saves_after) << c.what;
    EXPECT_EQ(StorageData::names_in(data.game()),
              (std::vector<std::string>{"saves", "saves.deleted"}))
        << c.what;
  }
}

// Whatever the clock did, the automatic copies that stay are those of the last ten changes,
// and the listing shows them newest first.
TEST(AutomaticCopies, TheCopiesOfTheLastChangesStay) {
  const auto ids = [](std::string_view prefix, std::uint64_t seconds, int from, int to) {
    std::vector<std::string> out;  // newest first
    for (int n = to; n >= from; --n) {
      out.push_back(std::string(prefix) + std::to_string(seconds) + "-" + std::to_string(n));
    }
    return out;
  };
  const auto seconds_apart = [](std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> out;  // newest first
    for (std::uint64_t s = to + 1; s-- > from;) out.push_back("auto-" + std::to_string(s) + "-0");
    return out;
  };
  const auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct Case {
    const char* what;
    std::vector<std::string> earlier;
    int changes;
    bool clock_moves;  // each change a second after the one before
    std::vector<std::string> kept;
  } cases[] = {
      {"thirteen changes within one second", {}, 13, false, ids("auto-", 1'800'000'000, 3, 12)},
      {"ten copies stamped before the clock went back", seconds_apart(1'900'000'000, 1'900'000'009),
       3, true,
       joined(seconds_apart(1'800'000'000, 1'800'000'002),
              seconds_apart(1'900'000'003, 1'900'000'009))},
  };
  for (const auto& c : cases) {
    StorageData data;
    const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
    for (int slot = 0; slot < c.changes; ++slot) {
      DataFolder::write_file(
          data.saves() / "u" / "c" / ("SARC00" + std::to_string(10 + slot) + "~1") / "a", "x");
    }
    for (const auto& id : c.earlier) {
      DataFolder::write_file(dirs.second / id / "saves" / "u" / "c" / "SARC0099~9" / "x", id);
    }
    for (int change = 0; change < c.changes; ++change) {
      data.fakes.clock.unix_seconds = 1'800'000'000 + (c.clock_moves ? change : 0);
      ASSERT_TRUE(delete_save_slot(dirs, "SARC00" + std::to_string(10 + change) + "~1")) << c.what;
    }
    std::vector<std::string> listed;
    for (const auto& copy : list_saves_copies(dirs.second)) listed.push_back(copy.id);
    EXPECT_EQ(listed, c.kept) << c.what;
  }
}

// A restore stopped at one of its renames (a kill: nothing of the restore runs after it) is
// completed or rolled back by the next start, so that the game finds a whole saves folder.
TEST(InterruptedRestore, TheNextStartPutsTheSavesFolderBack) {
  struct Killed {};
  const std::vector<std::string> chosen = {"u", "u/c", "u/c/SARC0009~9", "u/c/SARC0009~9/x"};
  const std::vector<std::string> game = {"u", "u/c", "u/c/SARC0001~1", "u/c/SARC0001~1/a"};
  const struct Case {
    const char* what;
    bool game_has_saves;
    std::string killed_at;  // what the rename where the kill comes moves
    bool killed_after;      // the kill comes right after that rename, not before it
    std::vector<std::string> saves_after;
  } cases[] = {
      {"after the old folder moved aside", true, "saves", true, chosen},
      {"before the old folder moved aside", true, "saves", false, game},
      {"no saves folder, before the copy was put in place", false, "saves.next", false, {}},
  };
  for (const auto& c : cases) {
    StorageData data;
    const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
    if (c.game_has_saves)
      DataFolder::write_file(data.saves() / "u" / "c" / "SARC0001~1" / "a", "x");
    DataFolder::write_file(dirs.second / "copy-5-0" / "saves" / "u" / "c" / "SARC0009~9" / "x",
                           "r");
    SavesFileOps ops;
    ops.move = [&](const fs::path& from, const fs::path& to) -> Status {
      if (from.filename() != c.killed_at) return rename_path(from, to);
      if (c.killed_after) (void)rename_path(from, to);
      throw Killed{};
    };
    EXPECT_THROW((void)restore_saves_copy(dirs, "copy-5-0", ops), Killed) << c.what;
    ASSERT_TRUE(finish_interrupted_restore(dirs)) << c.what;
    EXPECT_EQ(StorageData::tree(data.saves()), c.saves_after) << c.what;
    if (c.saves_after != game) {
      // Nothing of the restore's work is left beside it.
      EXPECT_EQ(StorageData::names_in(data.game()), c.saves_after.empty()
                                                        ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"saves"})
          << c.what;
    }
    EXPECT_TRUE(fs::exists(dirs.second / "copy-5-0" / "saves")) << c.what;
    // Done twice, it changes nothing more.
    ASSERT_TRUE(finish_interrupted_restore(dirs)) << c.what;
    EXPECT_EQ(StorageData::tree(data.saves()), c.saves_after) << c.what;
  }
}

// A change that finds the game's saves folder aside (a restore cut short, and no start-up put it
// back since) gives the game its saves back first: their automatic copy is made, and the old
// saves are never removed while the game has no saves folder.
TEST_F(SavesActions, AChangeFirstPutsTheSavesBackFromAside) {
  make_copy("copy-5-0", "SARC0009~9");
  const struct Case {
    std::string action;
    std::string id;
    std::vector<std::string> saves_after;
  } cases[] = {
      {"restore", "copy-5-0", {"u", "u/c", "u/c/SARC0009~9", "u/c/SARC0009~9/x"}},
      {"start-over",
       "",
       {"u", "u/c", "u/c/SettingsProfileSettings~1", "u/c/SettingsProfileSettings~1/s"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(rename_path(data_.saves(), data_.game() / "saves.before"));
    auto changed = test::call_command("change_saves", {{"action", c.action}, {"id", c.id}});
    ASSERT_TRUE(changed) << c.action << ": " << changed.error();
    EXPECT_EQ(StorageData::tree(data_.saves()), c.saves_after) << c.action;
    EXPECT_EQ(StorageData::names_in(data_.game()), std::vector<std::string>{"saves"}) << c.action;
    EXPECT_EQ(StorageData::tree(copies() / "auto-1800000000-0" / "saves"), kGameTree) << c.action;
    (void)remove_tree(data_.saves());
    (void)remove_tree(copies() / "auto-1800000000-0");
    SetUp();
  }
  // The restore itself never clears saves.before while the game has no saves folder.
  ASSERT_TRUE(rename_path(data_.saves(), data_.game() / "saves.before"));
  ASSERT_TRUE(restore_saves_copy(dirs(), "copy-5-0"));
  EXPECT_EQ(StorageData::tree(copies() / "auto-1800000000-0" / "saves"), kGameTree);
}

// The same for a restore of a backup stopped in its swap: the change works on the backup's
// saves, put in their place, and the old ones stay aside.
TEST_F(SavesActions, AChangeFirstFinishesABackupRestoreCutShort) {
  const fs::path previous = data_.launcher_dir() / "restore-previous" / "7";
  fs::create_directories(previous);
  ASSERT_TRUE(rename_path(data_.saves(), previous / "saves"));
  DataFolder::write_file(previous / ".unfinished", "");
  DataFolder::write_file(data_.game() / ".restore-7" / "saves" / "u" / "c" / "SARC0009~9" / "x",
                         "new");
  auto kept = test::call_command("change_saves", {{"action", "keep"}, {"id", "Mine"}});
  ASSERT_TRUE(kept) << kept.error();
  const std::vector<std::string> backups_saves = {"u", "u/c", "u/c/SARC0009~9", "u/c/SARC0009~9/x"};
  EXPECT_EQ(StorageData::tree(data_.saves()), backups_saves);
  EXPECT_EQ(StorageData::tree(copies() / "copy-1800000000-0" / "saves"), backups_saves);
  EXPECT_EQ(StorageData::tree(previous / "saves"), kGameTree);
}

// A removal of saves.before cut short (a kill) in the middle of its files leaves none of them
// under that name: a restore of a backup cut short later never gets them for the game's saves,
// and the backup's own saves are put in place.
TEST(InterruptedRestore, AHalfRemovedOldFolderIsNeverTakenBack) {
  const SavesFileOps ops = killed_halfway_through_a_removal();
  const auto write_saves = [](const fs::path& saves, std::string_view slot) {
    for (const char* file : {"1", "2", "3", "4"}) {
      DataFolder::write_file(saves / "u" / "c" / slot / file, file);
    }
  };
  const struct Case {
    const char* what;
    bool saves;  // the game has its saves folder
    bool before;
    bool next;
    std::function<Status(const SavesDirs&)> change;
  } cases[] = {
      {"the restore's last step", true, false, false,
       [&](const SavesDirs& dirs) { return restore_saves_copy(dirs, "copy-5-0", ops); }},
      {"a restore's finish", false, true, true,
       [&](const SavesDirs& dirs) { return finish_interrupted_restore(dirs, ops); }},
      {"an old folder beside the saves", true, true, false,
       [&](const SavesDirs& dirs) { return restore_saves_copy(dirs, "copy-5-0", ops); }},
  };
  for (const auto& c : cases) {
    StorageData data;
    const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
    write_saves(dirs.second / "copy-5-0" / "saves", "SARC0005~5");
    if (c.saves) write_saves(data.saves(), "SARC0001~1");
    if (c.before) write_saves(data.game() / "saves.before", "SARC0002~2");
    if (c.next) write_saves(data.game() / "saves.next", "SARC0003~3");
    EXPECT_THROW((void)c.change(dirs), Killed) << c.what;
    EXPECT_FALSE(path_is_taken(data.game() / "saves.before")) << c.what;

    // A restore of a backup stopped after the game's saves went aside.
    const fs::path previous = data.launcher_dir() / "restore-previous" / "7";
    fs::create_directories(previous);
    ASSERT_TRUE(rename_path(data.saves(), previous / "saves")) << c.what;
    DataFolder::write_file(previous / ".unfinished", "");
    DataFolder::write_file(data.game() / ".restore-7" / "saves" / "u" / "c" / "SARC0007~7" / "x",
                           "backup");
    ASSERT_TRUE(finish_interrupted_swaps(dirs, data.data_dir())) << c.what;
    EXPECT_EQ(StorageData::tree(data.saves()),
              (std::vector<std::string>{"u", "u/c", "u/c/SARC0007~7", "u/c/SARC0007~7/x"}))
        << c.what;
  }
}

// Only the old folder aside (its put-back was cut short): it comes back. A link at either work
// name is never moved into the game's place.
TEST(InterruptedRestore, TheOldFolderComesBackAndLinksStayWhereTheyAre) {
  StorageData data;
  const SavesDirs dirs{data.saves(), data.launcher_dir() / "saves"};
  DataFolder::write_file(data.game() / "saves.before" / "u" / "c" / "SARC0001~1" / "a", "x");
  ASSERT_TRUE(finish_interrupted_restore(dirs));
  EXPECT_EQ(StorageData::tree(data.saves()),
            (std::vector<std::string>{"u", "u/c", "u/c/SARC0001~1", "u/c/SARC0001~1/a"}));
  EXPECT_EQ(StorageData::names_in(data.game()), std::vector<std::string>{"saves"});

  fs::rename(data.saves(), data.outside());
  PM_TEST_FOLDER_LINK(data.outside(), data.game() / "saves.before");
  PM_TEST_FOLDER_LINK(data.outside(), data.game() / "saves.next");
  ASSERT_TRUE(finish_interrupted_restore(dirs));
  EXPECT_FALSE(path_is_taken(data.saves()));
  EXPECT_TRUE(fs::exists(data.outside() / "u" / "c" / "SARC0001~1" / "a"));
}
// The game's saves lie aside after a restore cut short, and putting them back fails: the
// change that asked must not go ahead over saves the game does not have in place.
TEST_F(SavesActions, ASwapThatCannotBePutRightStopsTheChange) {
  fs::rename(data_.saves(), data_.game() / "saves.before");
  const auto put_right =
      finish_interrupted_swaps(dirs(), data_.data_dir(), failing_at("saves", true));
  ASSERT_FALSE(put_right);
  EXPECT_EQ(put_right.error(), "Injected (os error 5)");
  EXPECT_EQ(StorageData::tree(data_.game() / "saves.before"), kGameTree);
}

}  // namespace
}  // namespace pm
