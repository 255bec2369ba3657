/*
 * Checks how file attributes and held files treat symbolic links on POSIX. One test builds a file,
 * a folder and links to them, then asks about each name twice: through the link and about the
 * entry itself. The other opens a plain file, reads it twice, and expects a link in its place to
 * be refused.
 */
#include <gtest/gtest.h>

#include "platform/file_attributes.hpp"
#include "platform/held_file.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

TEST(PosixFileAttributes, LinksAreFollowedOrSeenAsLinks) {
  test::TempDir dir;
  test::DataFolder::write_file(dir.path() / "file", "x");
  fs::create_directories(dir.path() / "folder");
  fs::create_symlink(dir.path() / "file", dir.path() / "link");
  fs::create_directory_symlink(dir.path() / "folder", dir.path() / "folder-link");
  // Its target is never created, so following it fails while the link's own entry can still be
  // read.
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");

  struct Case {
    std::string name;
    AttributeRead followed;
    bool followed_directory;
    bool entry_read;
    bool entry_link;
  };
  const std::vector<Case> cases = {
      {"file", AttributeRead::Read, false, true, false},
      {"folder", AttributeRead::Read, true, true, false},
      {"link", AttributeRead::Read, false, true, true},
      {"folder-link", AttributeRead::Read, true, true, true},
      {"dangling", AttributeRead::Failed, false, true, true},
      {"missing", AttributeRead::Failed, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FollowedAttributes followed = followed_attributes(dir.path() / c.name);
    EXPECT_EQ(followed.outcome, c.followed);
    // Attributes count only after a successful read, so followed_directory is not compared in the
    // two Failed rows. A followed link must report its target, hence no name_surrogate even for
    // "link".
    if (followed.outcome == AttributeRead::Read) {
      EXPECT_EQ(followed.attributes.directory, c.followed_directory);
      EXPECT_FALSE(followed.attributes.name_surrogate);
    }
    const auto entry = entry_attributes(dir.path() / c.name);
    EXPECT_EQ(entry.has_value(), c.entry_read);
    if (entry) {
      EXPECT_EQ(entry->name_surrogate, c.entry_link);
      EXPECT_EQ(entry->reparse_point, c.entry_link);
    }
  }
}

TEST(HeldFile, ReadsTheFileItselfAndRefusesALink) {
  test::TempDir dir;
  test::DataFolder::write_file(dir.path() / "installer.exe", std::string(200'000, 'i'));
  fs::create_symlink(dir.path() / "installer.exe", dir.path() / "link.exe");
  auto held = HeldFile::open(dir.path() / "installer.exe");
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->read_all(), std::string(200'000, 'i'));
  // Read again from the start through the same handle.
  EXPECT_EQ(held->read_all(), std::string(200'000, 'i'));
  // The target is the same file that was just opened, so the refusal can only come from the link.
  const auto link = HeldFile::open(dir.path() / "link.exe");
  ASSERT_FALSE(link);
  // The message has to carry the system's error number, not just a text of our own.
  EXPECT_NE(link.error().find("(os error"), std::string::npos);
  EXPECT_FALSE(HeldFile::open(dir.path() / "missing.exe"));
}

}  // namespace
}  // namespace pm
