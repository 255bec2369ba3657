/*
 * Checks a folder copy that refuses links, by running it on real folders under a temporary folder
 * and looking at what is on disk afterwards. The tests plant a source tree, copy it to the target,
 * then read the target back or compare the error text. The last two tests use the copy's optional
 * callback as the other writer: it changes the target while the copy is under way, so the race
 * comes at a known point without threads.
 */
#include "storage/folder_copy.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "support/data_folder.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

struct FolderCopy : ::testing::Test {
  // Has to stay the first member: source and target are initialised from its path, and members are
  // initialised in the order they are declared.
  test::TempDir temp;
  fs::path source = temp.path() / "source";
  fs::path target = temp.path() / "out" / "target";
};

TEST_F(FolderCopy, EmptySourceMakesTheTarget) {
  fs::create_directories(source);
  ASSERT_TRUE(copy_folder_no_links(source, target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(FolderCopy, NestedTreeAndReplacedFiles) {
  // The length is given because the bytes begin with a zero: built from the bare literal, the
  // string would end there and be empty.
  DataFolder::write_file(source / "a" / "b" / "c" / "deep.bin", std::string("\0\1\2", 3));
  DataFolder::write_file(source / "top.txt", "new");
  fs::create_directories(source / "a" / "empty");
  // Longer than the new text (14 bytes against 3), so a copy that wrote over the file without
  // shortening it would leave a tail and fail the comparison.
  DataFolder::write_file(target / "top.txt", "old and longer");
  const auto copied = copy_folder_no_links(source, target);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(DataFolder::read_file(target / "a" / "b" / "c" / "deep.bin"), std::string("\0\1\2", 3));
  EXPECT_EQ(DataFolder::read_file(target / "top.txt"), "new");
  EXPECT_TRUE(fs::is_directory(target / "a" / "empty"));
}

TEST_F(FolderCopy, LinksAnywhereRefuseTheCopy) {
  PM_NEED_LINKS();
  DataFolder::write_file(temp.path() / "outside" / "secret", "s");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"file link",
       [&] { test::make_test_link(temp.path() / "outside" / "secret", source / "l"); }},
      {"folder link",
       [&] { test::make_test_folder_link(temp.path() / "outside", source / "sub" / "l"); }},
      {"dangling link",
       [&] { test::make_test_link(temp.path() / "nothing", source / "sub" / "l"); }},
  };
  for (const Case& c : cases) {
    // Clears the link the case before planted; with it still there, a later case could be refused
    // for the wrong link.
    fs::remove_all(source);
    fs::remove_all(target);
    DataFolder::write_file(source / "sub" / "plain", "p");
    c.plant();
    const auto copied = copy_folder_no_links(source, target);
    ASSERT_FALSE(copied) << c.name;
    EXPECT_EQ(copied.error(), "the saves folder holds a link: nothing was changed") << c.name;
    EXPECT_FALSE(path_is_taken(target / "sub" / "l")) << c.name;
    EXPECT_FALSE(path_is_taken(target / "l")) << c.name;
  }
}

TEST_F(FolderCopy, SystemFailuresNameTheSystemsText) {
  const auto missing = copy_folder_no_links(temp.path() / "missing", target);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  DataFolder::write_file(source / "f", "x");
  DataFolder::write_file(temp.path() / "blocked", "a file where the target should be");
  // The target's parent is a regular file here. Only the form of the error is compared, not its
  // number.
  const auto blocked = copy_folder_no_links(source, temp.path() / "blocked" / "t");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error"), std::string::npos) << blocked.error();
}

// Another writer removes the folder the copy fills while it runs: the copy fails instead of
// making the folders again and counting what it copied after that as a whole tree.
TEST_F(FolderCopy, ATargetThatGoesAwayMidwayFailsTheCopy) {
  // Three sibling folders leave files to copy after the first one, in whatever order the folders
  // are listed.
  for (const char* folder : {"d1", "d2", "d3"}) {
    DataFolder::write_file(source / folder / "inner" / "f", folder);
  }
  int copied_files = 0;
  const auto copied = copy_folder_no_links(source, target, [&](const fs::path&) {
    if (++copied_files == 1) fs::remove_all(target);
  });
  ASSERT_FALSE(copied);
  EXPECT_NE(copied.error().find("(os error"), std::string::npos) << copied.error();
  EXPECT_EQ(copied_files, 1);
  EXPECT_FALSE(path_is_taken(target));
}

// A link that appears at a folder's name in the target while the copy runs (another writer
// put it there) is never copied through: the copy fails and writes nothing where it leads.
TEST_F(FolderCopy, ALinkAtAFoldersNameInTheTargetFailsTheCopy) {
  PM_NEED_FOLDER_LINKS();
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside);
  // Whichever file is copied first, at most one of the folders is in the target by then.
  const std::vector<std::string> folders = {"d1", "d2"};
  DataFolder::write_file(source / "f", "top");
  for (const auto& folder : folders) DataFolder::write_file(source / folder / "f", folder);
  bool planted = false;
  const auto copied = copy_folder_no_links(source, target, [&](const fs::path&) {
    if (std::exchange(planted, true)) return;
    for (const auto& folder : folders) {
      // If d1/f is copied first, d1 is already a folder and only d2 becomes a link; if the top f
      // comes first, both do. Either way the copy still has a link to meet.
      if (!path_is_taken(target / folder)) test::make_test_folder_link(outside, target / folder);
    }
  });
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), os_error_text(std::errc::file_exists));
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace pm
