/*
 * Builds small trees in a temporary folder, runs remove_tree on them and checks both sides: the
 * named path is gone, while what its links lead to is still there.
 */
#include "util/remove_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is closed when the statement ends; the parent folder must
// already exist.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

TEST(RemoveTree, RemovesLinksInsideAsLinksAndKeepsWhatTheyPointAt) {
  test::TempDir tmp;
  const auto outside = tmp.path() / "outside";
  fs::create_directories(outside / "deep");
  touch(outside / "keep.txt");
  touch(outside / "deep" / "keep2.txt");

  const auto victim = tmp.path() / "versions" / "v2.4.0";
  fs::create_directories(victim / "scripts");
  touch(victim / "scripts" / "PLAY_AMD.ps1");
  PM_TEST_FOLDER_LINK(outside, victim / "link-to-outside");
  // A link one level down checks the descent too, not just the top folder's own entries.
  PM_TEST_FOLDER_LINK(outside, victim / "scripts" / "nested-link");
  PM_TEST_LINK(outside / "keep.txt", victim / "file-link");

  ASSERT_TRUE(remove_tree(victim));
  EXPECT_FALSE(path_is_taken(victim));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "deep" / "keep2.txt"));
}

TEST(RemoveTree, LinkAsTheFolderItselfIsRemovedAsALink) {
  test::TempDir tmp;
  fs::create_directories(tmp.path() / "outside");
  touch(tmp.path() / "outside" / "keep.txt");
  PM_TEST_FOLDER_LINK(tmp.path() / "outside", tmp.path() / "v1");
  ASSERT_TRUE(remove_tree(tmp.path() / "v1"));
  EXPECT_TRUE(fs::exists(tmp.path() / "outside" / "keep.txt"));
  // path_is_taken sees a link even when its target is gone, so a dangling link left behind would
  // still fail here.
  EXPECT_FALSE(path_is_taken(tmp.path() / "v1"));
}

TEST(RemoveTree, MissingPathIsNoError) {
  test::TempDir tmp;
  EXPECT_TRUE(remove_tree(tmp.path() / "nothing-here"));
}

}  // namespace
}  // namespace pm
