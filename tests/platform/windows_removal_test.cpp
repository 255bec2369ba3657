// Removal of entries and trees on Windows, where an entry marked read-only refuses to go.
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/windows/win_text.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm::windows {
namespace {

namespace fs = std::filesystem;

void make_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// Marks the entry itself (a link as the link) read-only.
void mark_read_only(const fs::path& path) {
  OwnedHandle entry(
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(entry) << utf8_of(path);
  FILE_BASIC_INFO info{};
  ASSERT_TRUE(::GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &info, sizeof info));
  info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  ASSERT_TRUE(::SetFileInformationByHandle(entry.get(), FileBasicInfo, &info, sizeof info));
}

bool read_only(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

TEST(WindowsRemoval, ReadOnlyEntriesGoWithTheTree) {
  test::TempDir temp;
  const fs::path root = temp.path() / "tree";
  make_file(root / "plain.txt");
  make_file(root / "a" / "b" / "deep.txt");
  make_file(root / "kept" / "inside.txt");
  for (const fs::path& entry : {root / "a" / "b" / "deep.txt", root / "kept" / "inside.txt",
                                root / "kept", root / "plain.txt"}) {
    mark_read_only(entry);
  }
  ASSERT_TRUE(read_only(root / "a" / "b" / "deep.txt"));
  const auto removed = remove_tree(root);
  EXPECT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(root));

  // One entry alone too.
  make_file(temp.path() / "alone.txt");
  mark_read_only(temp.path() / "alone.txt");
  std::error_code ec;
  remove_entry(temp.path() / "alone.txt", ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(temp.path() / "alone.txt"));
  remove_entry(temp.path() / "alone.txt", ec);
  EXPECT_FALSE(ec) << "a missing entry is no error";
}

// A read-only file that cannot go for another reason (another holder keeps others from
// deleting it) stays as it was, mark included.
TEST(WindowsRemoval, AFailedRemovalLeavesTheMark) {
  test::TempDir temp;
  const fs::path file = temp.path() / "held.txt";
  make_file(file);
  mark_read_only(file);
  OwnedHandle held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  std::error_code ec;
  remove_entry(file, ec);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(read_only(file));
  held.reset();
  remove_entry(file, ec);
  EXPECT_FALSE(ec) << ec.message();
}

// The mark is taken from the link, never from what it points at.
TEST(WindowsRemoval, ALinksTargetKeepsItsMark) {
  test::TempDir temp;
  PM_NEED_FOLDER_LINKS();
  const fs::path target = temp.path() / "target";
  make_file(target / "keep.txt");
  mark_read_only(target / "keep.txt");
  mark_read_only(target);
  fs::create_directories(temp.path() / "holder");
  test::make_test_folder_link(target, temp.path() / "holder" / "link");
  mark_read_only(temp.path() / "holder" / "link");
  const auto removed = remove_tree(temp.path() / "holder");
  EXPECT_TRUE(removed) << removed.error();
  EXPECT_FALSE(path_is_taken(temp.path() / "holder"));
  EXPECT_TRUE(read_only(target));
  EXPECT_TRUE(read_only(target / "keep.txt"));
}

}  // namespace
}  // namespace pm::windows
