#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/files.hpp"
#include "support/os_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {
using test::TempDir;

TEST(Ascii, CaseRulesTouchOnlyAsciiLetters) {
  EXPECT_EQ(to_ascii_lower("ABC-xyz_\xC3\x89"), "abc-xyz_\xC3\x89");
  EXPECT_EQ(to_ascii_upper("abc\xC3\xA9"), "ABC\xC3\xA9");
  EXPECT_TRUE(iequals_ascii("PLAY_AMD.ps1", "play_amd.PS1"));
  EXPECT_FALSE(iequals_ascii("\xC3\x89", "\xC3\xA9"));
  EXPECT_TRUE(istarts_with_ascii("HTTPS://x", "https://"));
  EXPECT_TRUE(iends_with_ascii("a.ZIP", ".zip"));
  EXPECT_FALSE(iends_with_ascii("zip", ".zip"));
  EXPECT_EQ(ifind_ascii("one TWO two", "two"), 4u);
  EXPECT_EQ(ifind_ascii("one TWO two", "two", 5), 8u);
  EXPECT_EQ(ifind_ascii("ab", "abc"), std::string_view::npos);
}

TEST(PathText, Utf8RoundTripsAndPlainFiles) {
  TempDir dir;
  const std::string name = "Partidas guardadas \xC3\xB1";
  const auto path = dir.path() / path_from_utf8(name);
  EXPECT_EQ(utf8_of(path.filename()), name);
  ASSERT_TRUE(write_file_durably(path, "x"));
  EXPECT_TRUE(is_plain_file(path));
  EXPECT_FALSE(is_plain_file(dir.path()));
  EXPECT_FALSE(is_plain_file(dir.path() / "missing"));
}

TEST(PathText, PlainFoldersTakenNamesAndLossyNames) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.path() / "folder");
  EXPECT_TRUE(is_plain_folder(dir.path() / "folder"));
  EXPECT_FALSE(is_plain_folder(dir.path() / "missing"));
  EXPECT_TRUE(path_is_taken(dir.path() / "folder"));
  EXPECT_FALSE(path_is_taken(dir.path() / "missing"));

  EXPECT_EQ(lossy_utf8_of(path_from_utf8("Jos\xC3\xA9")), "Jos\xC3\xA9");
#ifdef _WIN32
  // A Windows name is UTF-16: what is not Unicode there is an unpaired surrogate.
  EXPECT_EQ(lossy_utf8_of(fs::path(L"bad\xD800\xDC00\xDC00.sav")),
            "bad\xF0\x90\x80\x80\xEF\xBF\xBD.sav");
#else
  EXPECT_EQ(lossy_utf8_of(fs::path("bad\xFF\xC3.sav")), "bad\xEF\xBF\xBD\xEF\xBF\xBD.sav");
#endif
}

// A link is neither a plain file nor a plain folder, whatever it points at, and takes its
// name even when its target is gone.
TEST(PathText, LinksAreNotPlainButTakeTheirName) {
  TempDir dir;
  namespace fs = std::filesystem;
  const auto file = dir.path() / path_from_utf8("Partidas guardadas \xC3\xB1");
  ASSERT_TRUE(write_file_durably(file, "x"));
  fs::create_directory(dir.path() / "folder");
  PM_TEST_LINK(file, dir.path() / "link");
  PM_TEST_FOLDER_LINK(dir.path() / "folder", dir.path() / "folder-link");
  PM_TEST_LINK(dir.path() / "gone", dir.path() / "dangling");
  EXPECT_FALSE(is_plain_file(dir.path() / "link"));
  EXPECT_FALSE(is_plain_folder(dir.path() / "folder-link"));
  EXPECT_TRUE(path_is_taken(dir.path() / "dangling"));
  EXPECT_TRUE(path_is_taken(dir.path() / "folder-link"));
}

// Each entry of the folder by name, with its kind as the listing's entry tells it; a kind
// the path tells otherwise is a failure.
std::map<std::string, std::filesystem::file_type> listed_kinds(const std::filesystem::path& dir) {
  std::map<std::string, std::filesystem::file_type> kinds;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::error_code ec;
    const auto kind = entry_type(entry, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::error_code path_ec;
    EXPECT_EQ(kind, entry_type(entry.path(), path_ec)) << utf8_of(entry.path());
    kinds[utf8_of(entry.path().filename())] = kind;
  }
  return kinds;
}

TEST(PathText, AListedEntryHasTheKindOfItsOwnName) {
  TempDir dir;
  namespace fs = std::filesystem;
  ASSERT_TRUE(write_file_durably(dir.path() / path_from_utf8("Jos\xC3\xA9.sav"), "x"));
  fs::create_directory(dir.path() / "folder");
  const std::map<std::string, fs::file_type> expected{{"Jos\xC3\xA9.sav", fs::file_type::regular},
                                                      {"folder", fs::file_type::directory}};
  EXPECT_EQ(listed_kinds(dir.path()), expected);
}

// A walk that asks the listed entry never takes a link for what it leads to.
TEST(PathText, AListedLinkIsALinkWhateverItLeadsTo) {
  TempDir dir;
  namespace fs = std::filesystem;
  const auto links = dir.path() / "links";
  fs::create_directories(links);
  fs::create_directory(dir.path() / "folder");
  ASSERT_TRUE(write_file_durably(dir.path() / "file", "x"));
  PM_TEST_LINK(dir.path() / "file", links / "file-link");
  PM_TEST_FOLDER_LINK(dir.path() / "folder", links / "folder-link");
  PM_TEST_LINK(dir.path() / "gone", links / "dangling");
  const std::map<std::string, fs::file_type> expected{{"file-link", fs::file_type::symlink},
                                                      {"folder-link", fs::file_type::symlink},
                                                      {"dangling", fs::file_type::symlink}};
  EXPECT_EQ(listed_kinds(links), expected);
}

// A name that is no Unicode (any bytes on Linux, any 16-bit units on Windows) comes out with
// U+FFFD for each unit that cannot be read, never as an exception.
TEST(PathText, LossyTextOfNamesOfTheSystemsOwnUnits) {
  const struct Case {
    std::filesystem::path::string_type name;
    std::string text;
  } cases[] = {
#ifdef _WIN32
      {L"Jos\x00E9.sav", "Jos\xC3\xA9.sav"},
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"},  // a pair is one character
      {L"bad\xD800.sav", "bad\xEF\xBF\xBD.sav"},
      {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // the wrong order is two lone halves
      {L"end\xD83D", "end\xEF\xBF\xBD"},
#else
      {"Jos\xC3\xA9.sav", "Jos\xC3\xA9.sav"},
      {"bad\xFF.sav", "bad\xEF\xBF\xBD.sav"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8_of(std::filesystem::path(c.name)), c.text) << c.text;
  }
}

// Text of a name: the lossy form always, the exact one only when it spells the name.
TEST(PathText, ExactTextOnlyOfNamesTextCanSpell) {
  const struct {
    std::filesystem::path name;
    std::string lossy;
    bool exact;
  } cases[] = {
#ifdef _WIN32
      {L"Jos\x00E9.sav", "Jos\xC3\xA9.sav", true},
      {L"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
      {L"bad\xD800.sav", "bad\xEF\xBF\xBD.sav", false},
      {L"end\xDC00", "end\xEF\xBF\xBD", false},
#else
      {"Jos\xC3\xA9.sav", "Jos\xC3\xA9.sav", true},
      {"bad\xFF.sav", "bad\xEF\xBF\xBD.sav", false},
#endif
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8_of(c.name), c.lossy);
    const auto exact = exact_utf8_of(c.name);
    EXPECT_EQ(exact.has_value(), c.exact) << c.lossy;
    if (exact) {
      EXPECT_EQ(*exact, c.lossy);
      EXPECT_EQ(path_from_utf8(*exact), c.name);
    }
#ifdef _WIN32
    // Never an exception on Windows, where the library's own conversion throws.
    EXPECT_EQ(utf8_of(c.name), c.lossy);
#endif
  }
}

TEST(WholeFile, ReadsMissingFoldersAndContent) {
  TempDir dir;
  ASSERT_TRUE(write_file_durably(dir.path() / "f", std::string("a\0b", 3)));
  EXPECT_EQ(*read_whole_file(dir.path() / "f"), std::string("a\0b", 3));
  auto missing = read_file_if_present(dir.path() / "nope" / "f");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_EQ(read_whole_file(dir.path() / "nope").error(), os_error_text(ENOENT));
  EXPECT_EQ(read_whole_file(dir.path()).error(), test::folder_opened_as_file_text());
}

}  // namespace
}  // namespace pm
