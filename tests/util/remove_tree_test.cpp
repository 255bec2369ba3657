#include "util/remove_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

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
  fs::create_directory_symlink(outside, victim / "link-to-outside");
  fs::create_directory_symlink(outside, victim / "scripts" / "nested-link");
  fs::create_symlink(outside / "keep.txt", victim / "file-link");

  ASSERT_TRUE(remove_tree(victim));
  EXPECT_FALSE(fs::exists(fs::symlink_status(victim)));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(outside / "deep" / "keep2.txt"));
}

TEST(RemoveTree, LinkAsTheFolderItselfIsRemovedAsALink) {
  test::TempDir tmp;
  fs::create_directories(tmp.path() / "outside");
  touch(tmp.path() / "outside" / "keep.txt");
  fs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "v1");
  ASSERT_TRUE(remove_tree(tmp.path() / "v1"));
  EXPECT_TRUE(fs::exists(tmp.path() / "outside" / "keep.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "v1")));
}

TEST(RemoveTree, MissingPathIsNoError) {
  test::TempDir tmp;
  EXPECT_TRUE(remove_tree(tmp.path() / "nothing-here"));
}

}  // namespace
}  // namespace pm
