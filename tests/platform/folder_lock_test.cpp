#include "platform/folder_lock.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace pm
