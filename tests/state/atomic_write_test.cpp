#include "state/atomic_write.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

TEST(AtomicWrite, TemporaryName) {
  const std::pair<const char*, const char*> cases[] = {
      {"dir/config.json", "dir/config.tmp"},
      {"history.json", "history.tmp"},
      {"a.b.json", "a.b.tmp"},
      {"notes", "notes.tmp"},
      {"dir/.profile", "dir/.profile.tmp"},
  };
  for (const auto& [target, temp] : cases) EXPECT_EQ(atomic_temp_path(target), fs::path(temp));
}

TEST(AtomicWrite, CreatesTheFolderAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const fs::path target = dir.path() / "launcher" / "deeper" / "config.json";
  ASSERT_TRUE(atomic_write_file(target, "{\n}"));
  EXPECT_EQ(DataFolder::read_file(target), "{\n}");
  EXPECT_FALSE(fs::exists(dir.path() / "launcher" / "deeper" / "config.tmp"));

  ASSERT_TRUE(atomic_write_file(target, ""));
  EXPECT_EQ(DataFolder::read_file(target), "") << "an empty content writes an empty file";
}

TEST(AtomicWrite, FailedRenameKeepsTheTargetAndTheTemporaryFile) {
  test::TempDir dir;
  const fs::path target = dir.path() / "busy.json";
  fs::create_directories(target / "inside");  // a folder with content cannot be replaced
  auto written = atomic_write_file(target, "new");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(DataFolder::read_file(dir.path() / "busy.tmp"), "new");
}

TEST(AtomicWrite, FolderThatCannotBeCreated) {
  test::TempDir dir;
  DataFolder::write_file(dir.path() / "file", "x");
  auto written = atomic_write_file(dir.path() / "file" / "sub" / "a.json", "x");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
}

// Writers of one target share the temporary name; each reader must still see one whole
// content, never a mix of two.
TEST(AtomicWrite, ConcurrentWritersNeverMixContents) {
  test::TempDir dir;
  const fs::path target = dir.path() / "shared.json";
  std::vector<std::thread> writers;
  for (char c : std::string("abcdefgh")) {
    writers.emplace_back([&, c] {
      const std::string content(c == 'a' ? 200000 : 100000, c);
      for (int i = 0; i < 5; ++i) ASSERT_TRUE(atomic_write_file(target, content));
    });
  }
  for (auto& t : writers) t.join();
  const auto content = DataFolder::read_file(target);
  ASSERT_TRUE(content && !content->empty());
  EXPECT_EQ(content->find_first_not_of(content->front()), std::string::npos);
  EXPECT_EQ(content->size(), content->front() == 'a' ? 200000u : 100000u);
}

}  // namespace
}  // namespace pm
