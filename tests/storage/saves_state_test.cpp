/*
 * Builds small trees of slot and copy folders on disk and checks what the storage code reads back
 * from them. Most tests fill the fixture's own data folder through its helpers, call
 * read_saves_state on the two roots from dirs(), and compare the whole ordered list, so a wrong
 * order, an extra entry or one changed field fails. The rule for copy ids needs no folders and is
 * tested on names alone. File times must be set after a file is written, because writing stamps it
 * anew.
 */
#include "storage/saves_state.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/storage_data.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

// The file clock's epoch is up to the library, so Unix seconds go through the system clock first.
// A negative value gives a time before 1970.
void set_time(const fs::path& path, std::int64_t unix_seconds) {
  using namespace std::chrono;
  fs::last_write_time(path, file_clock::from_sys(sys_seconds(seconds(unix_seconds))));
}

class SavesState : public ::testing::Test {
 protected:
  fs::path slot(std::string_view user, std::string_view container, std::string_view name) const {
    return data_.saves() / user / container / name;
  }
  fs::path copies() const { return data_.launcher_dir() / "saves"; }
  SavesDirs dirs() const { return {data_.saves(), copies()}; }
  // A copy folder with a label and the given slot folders in its saves.
  void make_copy(std::string_view id, std::optional<std::string> label,
                 std::vector<std::string> slots = {}) const {
    const fs::path folder = copies() / id;
    // Made on its own first, so a copy with neither label nor slots still exists on disk.
    fs::create_directories(folder);
    if (label) DataFolder::write_file(folder / "name.txt", *label);
    // The slots sit under a user and a container folder, as in the game's saves. They stay empty,
    // which is enough for a test that only counts them.
    for (const auto& name : slots) fs::create_directories(folder / "saves" / "u" / "c" / name);
  }
  std::vector<std::string> copy_ids() const {
    std::vector<std::string> ids;
    for (const auto& copy : list_saves_copies(copies())) ids.push_back(copy.id);
    return ids;
  }
  StorageData data_;
};

// The length limit is pinned from both sides: 24 characters after "copy-" pass and 25 do not. A
// lone dash after the prefix passes too, while a letter does not.
TEST(CopyId, TheTest) {
  const struct Case {
    std::string name;
    bool copy;
  } cases[] = {
      {"copy-1", true},
      {"auto-1800000000-0", true},
      {"copy--", true},
      {"copy-" + std::string(24, '9'), true},
      {"copy-" + std::string(25, '9'), false},
      {"copy-", false},
      {"COPY-1", false},
      {"copy-1.part", false},
      {"copy-1a", false},
      {"import-1-2.tmp", false},
      {"other-1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_copy_id(c.name), c.copy) << c.name;
}

TEST_F(SavesState, SlotsAreTheThirdLevelOnlyNewestFirstAndMeasured) {
  DataFolder::write_file(slot("u1", "c1", "SARC0001~a") / "f", "12345");
  DataFolder::write_file(slot("u1", "c1", "SARC0001~a") / "deep" / "g", "678");
  // The slot's size is the sum over its whole tree, 5 + 3 = 8 bytes, and its time is that of the
  // newest file, 3000 from the nested one rather than 1000.
  set_time(slot("u1", "c1", "SARC0001~a") / "f", 1000);
  set_time(slot("u1", "c1", "SARC0001~a") / "deep" / "g", 3000);
  DataFolder::write_file(slot("u1", "c1", "SARC0002~B") / "f", "1");
  set_time(slot("u1", "c1", "SARC0002~B") / "f", 3000);
  DataFolder::write_file(slot("u2", "c1", "SARC0001~a") / "f", "22");
  set_time(slot("u2", "c1", "SARC0001~a") / "f", 2000);
  fs::create_directories(slot("u2", "c1", "SARC0003~c"));  // empty: 0 bytes, no time
  DataFolder::write_file(slot("u2", "c1", "SARC0004~d") / "old", "xyz");
  set_time(slot("u2", "c1", "SARC0004~d") / "old", -100);  // before 1970: bytes, no time
  // Not slots: wrong level, wrong names, the player profile.
  fs::create_directories(data_.saves() / "SARC0009~9");
  fs::create_directories(data_.saves() / "u1" / "SARC0009~9");
  // From here the level is right and only the name rules the folder out: another prefix, three
  // digits instead of four, nothing after the tilde, or three characters after it.
  fs::create_directories(slot("u1", "c1", "Player~1"));
  fs::create_directories(slot("u1", "c1", "SARC001~1"));
  fs::create_directories(slot("u1", "c1", "SARC0001~"));
  fs::create_directories(slot("u1", "c1", "SARC0001~xyz"));

  const auto state = read_saves_state(dirs());
  const std::vector<SaveSlot> expected = {
      {"SARC0001", "SARC0001~a", 8, 3000}, {"SARC0002", "SARC0002~B", 1, 3000},
      {"SARC0001", "SARC0001~a", 2, 2000}, {"SARC0003", "SARC0003~c", 0, 0},
      {"SARC0004", "SARC0004~d", 3, 0},
  };
  // Order counts here: the two slots at 3000 and the two without a time each come out by id.
  EXPECT_EQ(state.slots, expected);
  EXPECT_TRUE(state.copies.empty());
}

// A link to a slot, or to a user's folder, is no slot; a link inside a slot adds nothing.
TEST_F(SavesState, LinksAreNoSlotsAndAddNothing) {
  DataFolder::write_file(slot("u1", "c1", "SARC0002~B") / "f", "1");
  set_time(slot("u1", "c1", "SARC0002~B") / "f", 3000);
  fs::create_directories(data_.outside() / "SARC0008~8");
  DataFolder::write_file(data_.outside() / "SARC0008~8" / "big", std::string(100, 'x'));
  PM_TEST_FOLDER_LINK(data_.outside() / "SARC0008~8", slot("u1", "c1", "SARC0008~8"));
  PM_TEST_FOLDER_LINK(data_.outside(), data_.saves() / "linked-user");
  // Following this link would add 100 bytes to the slot's single one.
  PM_TEST_LINK(data_.outside() / "SARC0008~8" / "big", slot("u1", "c1", "SARC0002~B") / "l");
  EXPECT_EQ(read_saves_state(dirs()).slots,
            (std::vector<SaveSlot>{{"SARC0002", "SARC0002~B", 1, 3000}}));
}

TEST_F(SavesState, CopiesAreListedNewestFirstWithTheirLabels) {
  // Player~1 is not a slot, so this copy counts 2 and not 3.
  make_copy("copy-100-0", "Mine", {"SARC0001~1", "SARC0002~2", "Player~1"});
  make_copy("auto-100-0", std::nullopt);
  make_copy("copy-100-10", " spaced \n");
  // The last number is compared as a number: 10 comes before 9 in the newest-first list, where a
  // comparison as text would swap them.
  make_copy("copy-100-9", "nine");
  make_copy("copy-200-0", "newest");
  make_copy("copy-1900000000-0", "before the clock went back");  // the clock reads 1800000000
  make_copy("copy--1", "no time");
  // Twenty digits overflow a 64-bit integer, so the time reads as 0, but the copy is still listed.
  make_copy("copy-99999999999999999999", "too big");
  // A label that is not valid UTF-8 is dropped and the id stands in as the name, as for a copy
  // with no label.
  DataFolder::write_file(copies() / "copy-300-1" / "name.txt", "\xff bad utf-8");
  // Never copies.
  make_copy("copy-400-0.part", "staging");
  make_copy("import-400-7.tmp", "import");
  make_copy("COPY-400-0", "upper");
  make_copy("copy-", "bare");
  make_copy("copy-" + std::string(25, '1'), "long");
  // The name is a valid copy id, so only being a file keeps it out.
  DataFolder::write_file(copies() / "copy-500-0", "a file");

  const auto state = read_saves_state(dirs());
  const std::vector<SavesCopy> expected = {
      {"copy-300-1", "copy-300-1", false, 300, 0},
      {"copy-200-0", "newest", false, 200, 0},
      {"copy-100-10", " spaced \n", false, 100, 0},
      {"copy-100-9", "nine", false, 100, 0},
      {"copy-100-0", "Mine", false, 100, 2},
      {"auto-100-0", "auto-100-0", true, 100, 0},
      {"copy-99999999999999999999", "too big", false, 0, 0},
      {"copy--1", "no time", false, 0, 0},
      {"copy-1900000000-0", "before the clock went back", false, 1'900'000'000, 0},
  };
  // The copy dated ahead of the clock keeps its time of 1900000000 but comes last, even after
  // those with no time.
  EXPECT_EQ(state.copies, expected);
  EXPECT_TRUE(state.slots.empty());
}

TEST_F(SavesState, ALinkIsNoCopy) {
  make_copy("copy-200-0", "newest");
  // Listed, the link would come first, as 600 is later than 200.
  PM_TEST_FOLDER_LINK(copies() / "copy-200-0", copies() / "copy-600-0");
  EXPECT_EQ(read_saves_state(dirs()).copies,
            (std::vector<SavesCopy>{{"copy-200-0", "newest", false, 200, 0}}));
}

TEST_F(SavesState, JsonFormKeepsItsKeysInOrder) {
  DataFolder::write_file(slot("u", "c", "SARC0001~1") / "f", "ab");
  set_time(slot("u", "c", "SARC0001~1") / "f", 1234);
  make_copy("auto-5-0", "A", {"SARC0001~1"});
  // Comparing the dumped text also pins the key order, which comparing parsed values could miss.
  // The slot's time comes from its file, the copy's 5 from its id.
  EXPECT_EQ(saves_state_json(read_saves_state(dirs())).dump(),
            R"({"slots":[{"name":"SARC0001","id":"SARC0001~1","bytes":2,"modified":1234}],)"
            R"("copies":[{"id":"auto-5-0","name":"A","automatic":true,"created":5,"slots":1}]})");
  // An empty state still has both keys, each with an empty array.
  EXPECT_EQ(saves_state_json({}).dump(), R"({"slots":[],"copies":[]})");
}

}  // namespace
}  // namespace pm
