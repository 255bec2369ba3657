#include "storage/saves_lock.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "launch/saves_copy.hpp"
#include "platform/folder_lock.hpp"
#include "platform/services.hpp"
#include "storage/backup.hpp"
#include "storage/cleanup.hpp"
#include "storage/restore.hpp"
#include "storage/saves_actions.hpp"
#include "storage/saves_import.hpp"
#include "support/storage_data.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::StorageData;

// Another launcher on the same data folder, in the middle of a change of the saved games.
struct OtherLauncher {
  explicit OtherLauncher(const fs::path& data_dir) {
    fs::create_directories(data_dir);
    auto taken = FolderLock::try_take(data_dir, kSavesLockFileName);
    if (taken && *taken) lock = std::move(**taken);
  }
  std::optional<FolderLock> lock;
};

class SavesChangeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataFolder::write_file(data_.saves() / "u" / "c" / "SARC0001~1" / "a", "mine");
    DataFolder::write_file(data_.outside() / "u" / "c" / "SARC0005~5" / "e", "imported");
    auto zip = storage_backup(std::nullopt);
    ASSERT_TRUE(zip) << zip.error();
    backup_ = path_from_utf8(*zip);
  }
  // What the saved games and the launcher's copies and backups look like.
  std::vector<std::string> everything() const {
    std::vector<std::string> all;
    for (const auto& root : {data_.game(), data_.launcher_dir() / "saves", data_.backups()}) {
      for (auto& path : StorageData::tree(root))
        all.push_back(utf8_of(root.filename()) + "/" + path);
    }
    return all;
  }
  // Every way the saved games change, each answering only whether it went through and why not.
  std::vector<std::pair<std::string, std::function<std::optional<std::string>()>>> changes() {
    const auto why = [](const auto& answer) -> std::optional<std::string> {
      if (answer) return std::nullopt;
      return answer.error();
    };
    const SavesDirs dirs{data_.saves(), data_.launcher_dir() / "saves"};
    return {
        {"keep", [=] { return why(change_saves("keep", "Mine")); }},
        {"delete-slot", [=] { return why(change_saves("delete-slot", "SARC0001~1")); }},
        {"import", [=, this] { return why(import_saves_blocking(utf8_of(data_.outside()))); }},
        {"backup", [=] { return why(storage_backup(std::nullopt)); }},
        {"restore", [=, this] { return why(storage_restore(utf8_of(backup_), std::nullopt)); }},
        {"clean-up", [=] { return why(cleanup_delete({"saves-leftovers"})); }},
        {"copy before a start",
         [=] { return why(backup_saves_before_start(dirs, "v2.4.0", 1'800'000'000)); }},
    };
  }
  StorageData data_;
  fs::path backup_;
};

// Every change of the saved games waits for another launcher's change to end; past the wait
// it answers why, in the launcher's own words, and changes nothing.
TEST_F(SavesChangeLockTest, AChangeBesideAnotherLaunchersChangeWaitsThenSaysWhy) {
  const auto before = everything();
  const OtherLauncher other(data_.data_dir());
  ASSERT_TRUE(other.lock);
  for (auto& [name, change] : changes()) {
    SCOPED_TRACE(name);
    const auto waited_from = data_.fakes.clock.steady_now();
    const auto refused = change();
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->ends_with(kSavesBusyElsewhereText)) << *refused;
    EXPECT_GE(data_.fakes.clock.steady_now() - waited_from, kSavesLockPatience);
    EXPECT_EQ(everything(), before);
  }
}

// A change that waits goes ahead as soon as the other launcher lets go.
TEST_F(SavesChangeLockTest, AChangeGoesAheadOnceTheOtherLauncherLetsGo) {
  class LetsGoAfter final : public Clock {
   public:
    LetsGoAfter(OtherLauncher& other, const Clock& real) : other_(other), real_(real) {}
    std::int64_t unix_now() const override { return real_.unix_now(); }
    std::int64_t utc_offset_at(std::int64_t t) const override { return real_.utc_offset_at(t); }
    std::chrono::steady_clock::time_point steady_now() const override { return real_.steady_now(); }
    void sleep_for(std::chrono::milliseconds duration) const override {
      real_.sleep_for(duration);
      if (++sleeps == 3) other_.lock.reset();
    }
    mutable int sleeps = 0;

   private:
    OtherLauncher& other_;
    const Clock& real_;
  };
  OtherLauncher other(data_.data_dir());
  ASSERT_TRUE(other.lock);
  LetsGoAfter clock(other, data_.fakes.clock);
  Clock* replaced = services().clock;
  services().clock = &clock;
  const auto kept = change_saves("keep", "Mine");
  services().clock = replaced;
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(clock.sleeps, 3);
  ASSERT_EQ(kept->copies.size(), 1u);
  EXPECT_EQ(kept->copies[0].name, "Mine");
}

}  // namespace
}  // namespace pm
