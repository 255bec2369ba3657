#include "platform/folder_lock.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/file_calls.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// One holder at a time, in this process as across processes; letting go (or ending) hands it
// to the next one.
TEST(FolderLock, OneHolderAtATime) {
  test::TempDir dir;
  auto first = FolderLock::try_take(dir.path());
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(*first);
  EXPECT_TRUE(fs::exists(dir.path() / "launcher.lock"));
  auto second = FolderLock::try_take(dir.path());
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(*second);

  (*first)->release();
  auto third = FolderLock::try_take(dir.path());
  ASSERT_TRUE(third && *third);
  { const FolderLock moved = std::move(**third); }
  auto fourth = FolderLock::try_take(dir.path());
  EXPECT_TRUE(fourth && *fourth) << "a holder that ends lets go";
}

TEST(FolderLock, ALinkAtTheLockFileIsNeverFollowed) {
  test::TempDir dir;
  const fs::path target = dir.path() / "elsewhere.txt";
  std::ofstream(target, std::ios::binary) << "mine";
  fs::create_directories(dir.path() / "data");
  PM_TEST_LINK(target, dir.path() / "data" / "launcher.lock");
  auto taken = FolderLock::try_take(dir.path() / "data");
  EXPECT_FALSE(taken && *taken);
  std::stringstream text;
  text << std::ifstream(target, std::ios::binary).rdbuf();
  EXPECT_EQ(text.str(), "mine");
}

// Opens the lock file as the system does, and then lets the holder of that lock go with its
// file (release_removing) before the opening is locked: the moment that a writer which has
// just opened a lock file meets a remover that holds it.
class HolderLeavesAfterTheOpening : public FileCalls {
 public:
  HolderLeavesAfterTheOpening(FolderLock& holder, std::filesystem::path folder)
      : holder_(holder), folder_(std::move(folder)) {}
  int open_lock_file(const std::filesystem::path& file, std::intptr_t& handle) override {
    const int error = FileCalls::open_lock_file(file, handle);
    holder_.release_removing(folder_, file.filename().string());
    return error;
  }

 private:
  FolderLock& holder_;
  std::filesystem::path folder_;
};

// Whatever becomes of a lock file its holder removes while another opening waits for it,
// there is never more than one holder of the lock of that name, and never none once the
// holder has gone.
TEST(FolderLock, AFileItsHolderRemovesIsNeverHeldTwice) {
  test::TempDir dir;
  auto first = FolderLock::try_take(dir.path(), "writer.lock");
  ASSERT_TRUE(first && *first);
  Result<std::optional<FolderLock>> second = fail(std::string("not run"));
  {
    HolderLeavesAfterTheOpening calls(**first, dir.path());
    const ScopedFileCalls scope(calls);
    second = FolderLock::try_take(dir.path(), "writer.lock");
  }
  ASSERT_TRUE(second) << second.error();
  auto third = FolderLock::try_take(dir.path(), "writer.lock");
  ASSERT_TRUE(third) << third.error();
  EXPECT_NE(second->has_value(), third->has_value());
}

}  // namespace
}  // namespace pm
