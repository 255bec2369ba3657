// Two launchers on one data folder, each a process of its own, changing the same saved games
// at the same moment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "platform/services.hpp"
#include "storage/backup.hpp"
#include "storage/saves_actions.hpp"
#include "support/storage_data.hpp"
#include "support/zip_forge.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

constexpr int kFilesASlot = 120;

// A second launcher: the work runs in a child process once the test says go, and its answer
// comes back through a pipe.
class OtherProcess {
 public:
  OtherProcess(int go, std::function<std::string()> work) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(out[0]);
      char byte = 0;
      (void)!::read(go, &byte, 1);
      const std::string answer = work();
      (void)!::write(out[1], answer.data(), answer.size());
      ::_exit(0);
    }
    ::close(out[1]);
    answer_fd_ = out[0];
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  ~OtherProcess() {
    if (answer_fd_ >= 0) ::close(answer_fd_);
  }

  std::string answer() {
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(answer_fd_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    return text;
  }

 private:
  pid_t pid_ = -1;
  int answer_fd_ = -1;
};

// The test's clock for the copies' names, with real waits: a launcher waiting for the other
// one's change must really wait for it.
class RealWaits final : public Clock {
 public:
  explicit RealWaits(const Clock& named) : named_(named) {}
  std::int64_t unix_now() const override { return named_.unix_now(); }
  std::chrono::steady_clock::time_point steady_now() const override { return real_.steady_now(); }
  void sleep_for(std::chrono::milliseconds duration) const override { real_.sleep_for(duration); }

 private:
  const Clock& named_;
  StdClock real_;
};

class TwoLaunchers : public ::testing::Test {
 protected:
  void SetUp() override { services().clock = &clock_; }
  void TearDown() override { services().clock = &data_.fakes.clock; }

  fs::path copies() const { return data_.launcher_dir() / "saves"; }
  SavesDirs dirs() const { return {data_.saves(), copies()}; }

  static void write_slot(const fs::path& saves, const std::string& slot) {
    for (int i = 0; i < kFilesASlot; ++i) {
      DataFolder::write_file(saves / "u" / "c" / slot / std::to_string(i),
                             slot + std::to_string(i));
    }
  }
  // The game has three slots; two named copies hold one slot each.
  void set_up_round() const {
    fs::remove_all(data_.game());
    fs::remove_all(copies());
    for (const auto* slot : {"SARC0001~1", "SARC0002~2", "SARC0003~3"})
      write_slot(data_.saves(), slot);
    for (const auto& [id, slot] :
         {std::pair{"copy-1-0", "SARC0007~7"}, {"copy-2-0", "SARC0008~8"}}) {
      write_slot(copies() / id / "saves", slot);
      DataFolder::write_file(copies() / id / "name.txt", id);
    }
  }
  // The slots of one saves tree; each must hold every one of its files.
  static std::set<std::string> whole_slots(const fs::path& saves) {
    std::set<std::string> slots;
    std::error_code ec;
    for (const auto& slot : fs::directory_iterator(saves / "u" / "c", ec)) {
      const std::string name = utf8_of(slot.path().filename());
      int files = 0;
      for (const auto& file : fs::directory_iterator(slot.path())) {
        EXPECT_EQ(DataFolder::read_file(file.path()), name + utf8_of(file.path().filename()));
        ++files;
      }
      EXPECT_EQ(files, kFilesASlot) << "a half slot in " << saves << ": " << name;
      slots.insert(name);
    }
    return slots;
  }
  // No slot lost and none half there: every slot the round began with is whole in the game's
  // saves or in a listed copy, the work folders are gone, and each answer is the launcher's own.
  void expect_round_sound(const std::vector<std::string>& answers) const {
    for (const auto& answer : answers) {
      EXPECT_TRUE(answer == "ok" || answer == kNoSuchSlotText) << answer;
    }
    std::set<std::string> found = whole_slots(data_.saves());
    const auto state = read_saves_state(dirs());
    for (const auto& copy : state.copies) {
      for (const auto& slot : whole_slots(copies() / copy.id / "saves")) found.insert(slot);
    }
    EXPECT_EQ(found, (std::set<std::string>{"SARC0001~1", "SARC0002~2", "SARC0003~3", "SARC0007~7",
                                            "SARC0008~8"}));
    EXPECT_EQ(StorageData::names_in(data_.game()), std::vector<std::string>{"saves"});
    for (const auto& name : StorageData::names_in(copies())) {
      EXPECT_TRUE(is_copy_id(name)) << "left behind: " << name;
    }
  }
  // Both launchers change the saves at once.
  std::vector<std::string> at_once(std::string_view first, std::string_view first_id,
                                   std::string_view second, std::string_view second_id) const {
    int go[2];
    EXPECT_EQ(::pipe(go), 0);
    const auto change = [](std::string action, std::string id) {
      return [action, id] {
        const auto done = change_saves(action, id);
        return done ? std::string("ok") : done.error();
      };
    };
    OtherProcess a(go[0], change(std::string(first), std::string(first_id)));
    OtherProcess b(go[0], change(std::string(second), std::string(second_id)));
    (void)!::write(go[1], "gg", 2);
    ::close(go[0]);
    ::close(go[1]);
    return {a.answer(), b.answer()};
  }
  StorageData data_;
  RealWaits clock_{data_.fakes.clock};
};

TEST_F(TwoLaunchers, ARestoreBesideADeletionLosesNoSlot) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    set_up_round();
    expect_round_sound(at_once("restore", "copy-1-0", "delete-slot", "SARC0002~2"));
  }
}

TEST_F(TwoLaunchers, TwoRestoresLeaveNoHalfCopy) {
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    set_up_round();
    expect_round_sound(at_once("restore", "copy-1-0", "restore", "copy-2-0"));
  }
}

// The saved games' files a backup holds, by entry name.
std::map<std::string, std::string> saves_in(const fs::path& archive) {
  std::map<std::string, std::string> files;
  for (const auto& [name, content] : test::read_zip_entries(archive)) {
    if (name.starts_with("saves/") && !name.ends_with("/")) files[name] = content;
  }
  return files;
}

// Launchers on two data folders back up into one folder in the same second: the other one
// makes its whole backup while this one's archive waits, whole, under its staging name.
// Neither takes the other's staging file for a leftover or for its own, and each answer is a
// backup of that launcher's own saves.
TEST(TwoBackupWriters, EachBacksUpItsOwnSavesIntoOneFolder) {
  StorageData data;
  const fs::path chosen = data.temp.path() / "chosen";
  const fs::path other_data = data.temp.path() / "other data";
  DataFolder::write_file(data.saves() / "SARC0001~1" / "x", "mine");
  DataFolder::write_file(game_data_dir(other_data) / "saves" / "SARC0002~2" / "x", "theirs");
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  OtherProcess other(go[0], [&] {
    const auto written = write_saves_backup_zip(other_data, chosen, "");
    if (!written) return written.error();
    return *written ? utf8_of(**written) : std::string("no backup");
  });
  std::optional<std::string> theirs;
  const auto let_the_other_run = [&] {
    if (theirs) return;
    (void)!::write(go[1], "g", 1);
    theirs = other.answer();
  };
  const auto mine = write_saves_backup_zip(data.data_dir(), chosen, "", {},
                                           [&](const fs::path&) { let_the_other_run(); });
  let_the_other_run();
  ::close(go[0]);
  ::close(go[1]);

  ASSERT_TRUE(mine) << mine.error();
  ASSERT_TRUE(*mine);
  EXPECT_EQ(saves_in(**mine), (std::map<std::string, std::string>{{"saves/SARC0001~1/x", "mine"}}));
  ASSERT_TRUE(theirs->starts_with(utf8_of(chosen))) << *theirs;
  EXPECT_EQ(saves_in(path_from_utf8(*theirs)),
            (std::map<std::string, std::string>{{"saves/SARC0002~2/x", "theirs"}}));
  EXPECT_EQ(StorageData::names_in(chosen),
            (std::vector<std::string>{"BY MORVA Saves 2027-01-15 08-00-00 (2).zip",
                                      "BY MORVA Saves 2027-01-15 08-00-00.zip"}));
}

}  // namespace
}  // namespace pm
