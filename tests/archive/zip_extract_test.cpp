/*
 * Archives are unpacked into a staging folder and the result is compared with the exact tree
 * expected there. The check of entry names is tested first on its own, then through whole
 * archives, where one bad name has to stop the extraction before any file is written. Ordinary
 * archives come from write_zip; forge_zip makes those whose raw names, flags or offsets have to be
 * set by hand. The fixture keeps a folder outside the staging folder as a witness, and tests look
 * there for anything that got out.
 */
#include "archive/zip_extract.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "support/zip_builder.hpp"
#include "support/zip_forge.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

// A file that cannot be opened reads as an empty string, so an empty result does not prove that
// the file exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every path below the folder, relative, sorted; links listed as links.
std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  // A missing folder gives the same empty list as an empty one, so a comparison with an empty list
  // accepts both.
  if (!path_is_taken(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = fs::relative(it->path(), root).generic_string();
    if (test::is_link(it->path())) {
      name += " -> link";
      // Without this, a link to a folder could be entered and its target's files listed as if they
      // lay below the root.
      it.disable_recursion_pending();
    }
    out.push_back(name);
  }
  // Directory iteration has no set order, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EnclosedEntryName, KeepsNamesInsideAndRefusesTheRest) {
  // No value means that the name is refused. That differs from an empty string, which is the
  // accepted result for "./", the folder itself.
  struct Case {
    std::string name;
    std::optional<std::string> expected;
  };
  // Accepted names come back with forward slashes and without "." or empty parts, so "a//b" gives
  // "a/b". A ".." is refused even where the path would stay inside, as in "a/../b". Device names
  // count in either case and with an extension, but com10 is no device. C2 9F is U+009F, the last
  // C1 control, and is refused; C2 A0 is U+00A0, just after it, and is kept. The last refusals are
  // not valid UTF-8: C0 AE is an overlong ".", ED A0 80 is U+D800, and F4 90 80 80 is U+110000.
  const std::vector<Case> cases = {
      {"pellmar-amd.exe", "pellmar-amd.exe"},
      {"scripts/PLAY_AMD.ps1", "scripts/PLAY_AMD.ps1"},
      {"scripts\\ENV_AMD.ps1", "scripts/ENV_AMD.ps1"},
      {"./a", "a"},
      {"a//b", "a/b"},
      {"tools/", "tools"},
      {"./", ""},
      {"console.txt", "console.txt"},
      {"com10", "com10"},
      {"connect/x", "connect/x"},
      {"", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/../b", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"/x", std::nullopt},
      {"\\x", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"//server/share/x", std::nullopt},
      {"C:x", std::nullopt},
      {"C:\\Windows\\x", std::nullopt},
      {"a.dll:stream", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"CON", std::nullopt},
      {"nul.txt", std::nullopt},
      {"bin/COM1.log", std::nullopt},
      {"lpt9", std::nullopt},
      {"con .txt", std::nullopt},
      {"CONOUT$", std::nullopt},
      {"a.b/c", "a.b/c"},
      {".hidden", ".hidden"},
      {"saves./x", std::nullopt},
      {"saves /x", std::nullopt},
      {"x...", std::nullopt},
      {"tab\there", std::nullopt},
      {"line\nfeed", std::nullopt},
      {std::string("bell\x07"), std::nullopt},
      {"del\x7f", std::nullopt},
      {"c1\xC2\x85", std::nullopt},
      {"c1\xC2\x9F", std::nullopt},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"nbsp\xC2\xA0x", "nbsp\xC2\xA0x"},
      {"overlong\xC0\xAE", std::nullopt},
      {"surrogate\xED\xA0\x80", std::nullopt},
      {"beyond\xF4\x90\x80\x80", std::nullopt},
      {"lone\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enclosed_entry_name(c.name), c.expected) << "name: " << c.name;
  }
}

// The temporary folder holds engine.zip, the folder outside, and root with the staging folder in
// it. Tests write the archive, extract it, then compare the staging tree and, where something
// could get out, call expect_nothing_escaped.
class ExtractZip : public ::testing::Test {
 protected:
  fs::path archive() const { return dir_.path() / "engine.zip"; }
  fs::path staging() const { return dir_.path() / "root" / "v2.4.0.staging"; }
  fs::path outside() const { return dir_.path() / "outside"; }

  void SetUp() override {
    fs::create_directories(outside());
    std::ofstream(outside() / "keep.txt") << "mine";
  }
  void write(const std::vector<ZipEntry>& entries) { test::write_zip(archive(), entries); }

  // Nothing but the archive, the root with the staging folder, and the untouched outside.
  void expect_nothing_escaped() {
    EXPECT_EQ(tree(outside()), std::vector<std::string>{"keep.txt"});
    // The listing alone would miss a keep.txt overwritten in place, so its text is compared too.
    EXPECT_EQ(read_text(outside() / "keep.txt"), "mine");
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      top.push_back(e.path().filename().string());
    }
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"engine.zip", "outside", "root"}));
    // Root needs its own listing because one ".." from staging ends there: "../outside/evil.txt"
    // would create root/outside, not touch the witness folder.
    std::vector<std::string> root;
    for (const auto& e : fs::directory_iterator(dir_.path() / "root")) {
      root.push_back(e.path().filename().string());
    }
    // The staging folder has to be there even after a refusal, since this list is exact.
    EXPECT_EQ(root, std::vector<std::string>{"v2.4.0.staging"});
  }

  test::TempDir dir_;
};

TEST_F(ExtractZip, UnpacksFilesAndFoldersOnSeveralCores) {
  std::vector<ZipEntry> entries = {
      ZipEntry::file("pellmar-amd.exe", std::string(300'000, 'x')),
      ZipEntry::file("build-info.json", "{}", true),
      ZipEntry::folder("tools/"),
      ZipEntry::file("shaders\\cache\\a.bin", "deep"),
      ZipEntry::file("./b.txt", "dot"),
  };
  // Sizes and letters vary so that contents swapped between workers show up: f1 is 97 times 'b',
  // and f27 has the same letter but 2619 bytes. f0 is empty.
  for (int i = 0; i < 60; ++i) {
    entries.push_back(
        ZipEntry::file("lib/f" + std::to_string(i), std::string(i * 97, 'a' + i % 26)));
  }
  write(entries);
  ASSERT_TRUE(extract_zip(archive(), staging(), {.workers = 4}));

  EXPECT_EQ(read_text(staging() / "pellmar-amd.exe"), std::string(300'000, 'x'));
  EXPECT_EQ(read_text(staging() / "build-info.json"), "{}");
  EXPECT_TRUE(fs::is_directory(staging() / "tools"));
  // A folder entry with nothing below it still has to create its folder.
  EXPECT_TRUE(fs::is_empty(staging() / "tools"));
  EXPECT_EQ(read_text(staging() / "shaders" / "cache" / "a.bin"), "deep");
  EXPECT_EQ(read_text(staging() / "b.txt"), "dot");
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(read_text(staging() / "lib" / ("f" + std::to_string(i))),
              std::string(i * 97, 'a' + i % 26));
  }
  expect_nothing_escaped();
}

// The tree has to be exactly the new archive's, so a file left by an earlier run cannot end up
// among the unpacked ones.
TEST_F(ExtractZip, EmptiesALeftOverStagingFolderFirst) {
  fs::create_directories(staging() / "old");
  std::ofstream(staging() / "old" / "foreign.dll") << "left by a crash";
  write({ZipEntry::file("a.txt", "new")});
  ASSERT_TRUE(extract_zip(archive(), staging()));
  EXPECT_EQ(tree(staging()), std::vector<std::string>{"a.txt"});
}

TEST_F(ExtractZip, ReplacesAStagingLinkWithoutTouchingItsTarget) {
  fs::create_directories(staging().parent_path());
  PM_TEST_FOLDER_LINK(outside(), staging());
  // The entry has the name of the file behind the link, so writing through the link would change
  // the text "mine" in the outside folder.
  write({ZipEntry::file("keep.txt", "overwritten?")});
  ASSERT_TRUE(extract_zip(archive(), staging()));
  EXPECT_FALSE(test::is_link(staging()));
  EXPECT_EQ(read_text(staging() / "keep.txt"), "overwritten?");
  EXPECT_EQ(read_text(outside() / "keep.txt"), "mine");
}

TEST_F(ExtractZip, RefusesHostileArchivesBeforeWritingAnything) {
  const std::string escape = "../outside/evil.txt";
  // In the first case a harmless entry comes before the bad one: if names were checked while
  // unpacking, good.txt would already be in staging. Links are refused whatever they point at,
  // both Unix links and Windows reparse points. Two names also clash when they differ just in case
  // or separator, or when a file takes a folder's name.
  const std::vector<std::pair<std::string, std::vector<ZipEntry>>> cases = {
      {"traversal", {ZipEntry::file("good.txt", "g"), ZipEntry::file(escape, "e")}},
      {"deep traversal", {ZipEntry::file("a/b/../../../outside/evil.txt", "e")}},
      {"absolute", {ZipEntry::file((outside() / "evil.txt").string(), "e")}},
      {"backslash root", {ZipEntry::file("\\outside\\evil.txt", "e")}},
      {"drive", {ZipEntry::file("C:evil.txt", "e")}},
      {"network", {ZipEntry::file("\\\\host\\share\\evil.txt", "e")}},
      {"stream", {ZipEntry::file("pellmar-amd.exe:payload", "e")}},
      {"device", {ZipEntry::file("bin/NUL.dll", "e")}},
      {"link", {ZipEntry::link("lnk", outside().string()), ZipEntry::file("lnk/evil.txt", "e")}},
      {"link alone", {ZipEntry::link("pellmar-amd.exe", "/bin/sh")}},
      {"DOS reparse point", {ZipEntry::windows_link("lib", "C:\\Windows", ZIP_OPSYS_DOS)}},
      {"NTFS reparse point",
       {ZipEntry::windows_link("pellmar-amd.exe", "C:\\x.exe", ZIP_OPSYS_WINDOWS_NTFS)}},
      {"twice in another case",
       {ZipEntry::file("Lib/a.dll", "1"), ZipEntry::file("lib/A.dll", "2")}},
      {"twice with another separator",
       {ZipEntry::file("lib/a.dll", "1"), ZipEntry::file("lib\\a.dll", "2")}},
      {"file over folder", {ZipEntry::folder("tools/"), ZipEntry::file("tools", "x")}},
  };
  for (const auto& [what, entries] : cases) {
    SCOPED_TRACE(what);
    write(entries);
    const auto result = extract_zip(archive(), staging());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "unsafe path in the archive");
    EXPECT_EQ(tree(staging()), std::vector<std::string>{});
    expect_nothing_escaped();
  }
}

// A name without the UTF-8 flag is code page 437, whose bytes below 0x80 are ASCII: a control
// character in it is refused as such, not unpacked as the picture libzip draws for it.
TEST_F(ExtractZip, AControlCharacterInACodePage437NameIsRefused) {
  // 0x82 is a letter in code page 437 but not valid UTF-8 here, so the second name also covers a
  // control character next to a non-ASCII one.
  for (const std::string name :
       {"bin/a\x01.dll", "bin/\x82\x1b.dll", "bin/a\x1f.dll", "bin/a\x7f.dll"}) {
    test::ForgedEntry entry = test::ForgedEntry::file(name, "e");
    // The forged entry's name is flagged as UTF-8 unless this is cleared.
    entry.utf8 = false;
    test::forge_zip(archive(), {entry});
    const auto result = extract_zip(archive(), staging());
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), "unsafe path in the archive");
    EXPECT_EQ(tree(staging()), std::vector<std::string>{});
  }
}

// The ZIP reader hands a name holding a NUL over with a blank in its place; the name is read
// from the archive's own directory, so the whole name, also what follows the NUL, goes through
// the check, and the NUL is refused.
TEST_F(ExtractZip, ANulInANameHidesNothingFromTheCheck) {
  // From staging, okX and the first ".." cancel out, and the next two lead past root to the
  // fixture's own outside folder. Cut at the NUL, the name would be a harmless "ok".
  const std::string hidden = "okX/../../../outside/evil.txt";
  write({ZipEntry::file(hidden, "e")});
  std::string with_nul = hidden;
  with_nul[2] = '\0';
  // The NUL replaces a single byte, so the lengths and offsets recorded in the archive still hold.
  test::patch_file(archive(), hidden, with_nul);
  const auto refused = extract_zip(archive(), staging());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unsafe path in the archive");
  expect_nothing_escaped();

  // This name has nothing wrong but the NUL, so the refusal cannot come from a "..".
  write({ZipEntry::file("abXcd", "e")});
  test::patch_file(archive(), "abXcd", std::string("ab\0cd", 5));
  const auto blank = extract_zip(archive(), staging());
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "unsafe path in the archive");
  EXPECT_EQ(tree(staging()), std::vector<std::string>{});
}

// Names flagged as UTF-8 as stored byte by byte, from a file and from memory: what the rules of
// names refuse is an unsafe path, a name that is not UTF-8 at all is damage, and neither is
// written under its bytes.
TEST_F(ExtractZip, NamesAreCheckedAsStored) {
  using test::ForgedEntry;
  const std::string unsafe = "unsafe path in the archive";
  const std::string damaged = "Zip archive inconsistent";
  // The NUL case passes its length, 5 + 1 + 4 = 10 bytes, because a plain literal would end at
  // "bin/a". The two error texts tell the kinds apart: unsafe for a readable name that breaks a
  // rule, damaged for bytes that are not UTF-8.
  const struct Case {
    std::string what;
    std::vector<ForgedEntry> entries;
    std::string error;
  } cases[] = {
      {"nul", {ForgedEntry::file(std::string("bin/a\0.dll", 10), "e")}, unsafe},
      {"0x01", {ForgedEntry::file("bin/a\x01.dll", "e")}, unsafe},
      {"escape", {ForgedEntry::file("bin/a\x1b.dll", "e")}, unsafe},
      {"0x1F", {ForgedEntry::file("bin/a\x1f.dll", "e")}, unsafe},
      {"del", {ForgedEntry::file("bin/a\x7f.dll", "e")}, unsafe},
      {"c1", {ForgedEntry::file("bin/a\xC2\x85.dll", "e")}, unsafe},
      {"the same name twice",
       {ForgedEntry::file("a.dll", "1"), ForgedEntry::file("a.dll", "2")},
       unsafe},
      {"overlong", {ForgedEntry::file("bin/\xC0\xAE.dll", "e")}, damaged},
      {"surrogate", {ForgedEntry::file("bin/\xED\xA0\x80.dll", "e")}, damaged},
      {"beyond U+10FFFF", {ForgedEntry::file("bin/\xF4\x90\x80\x80.dll", "e")}, damaged},
      // Names that libzip itself refuses on open, as damage.
      {"lone continuation byte", {ForgedEntry::file("bin/a\x80.dll", "e")}, damaged},
      {"cut sequence", {ForgedEntry::file("bin/a\xE2\x82", "e")}, damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = test::forge_zip_bytes(c.entries);
    test::forge_zip(archive(), c.entries);
    const auto from_file = extract_zip(archive(), staging());
    ASSERT_FALSE(from_file);
    EXPECT_EQ(from_file.error(), c.error);
    EXPECT_EQ(tree(staging()), std::vector<std::string>{});
    // The same entries go through the in-memory path into the same staging folder, and have to
    // fail with the same text.
    const auto from_memory = extract_zip_bytes(bytes, staging());
    ASSERT_FALSE(from_memory);
    EXPECT_EQ(from_memory.error(), c.error);
    EXPECT_EQ(tree(staging()), std::vector<std::string>{});
  }
}

// Without the flag, a name that is not UTF-8 by every rule is code page 437, also where it
// looks like UTF-8 to a laxer reading (an overlong form).
TEST_F(ExtractZip, AnUnflaggedNameThatIsNotUtf8IsCodePage437) {
  // In code page 437, 0xC0 is U+2514 and 0xAE is U+00AB. The file is therefore named 'a' followed
  // by their UTF-8 forms, three bytes and two. With the flag set, the bytes C0 AE count as damage
  // instead.
  test::ForgedEntry entry = test::ForgedEntry::file("a\xC0\xAE", "e");
  entry.utf8 = false;
  test::forge_zip(archive(), {entry});
  ASSERT_TRUE(extract_zip(archive(), staging()));
  EXPECT_EQ(tree(staging()), std::vector<std::string>{"a\xE2\x94\x94\xC2\xAB"});  // a└«
}

// The characters beside the control ranges are names, flagged as UTF-8 or not.
TEST_F(ExtractZip, TheNeighboursOfControlCharactersAreNames) {
  std::vector<test::ForgedEntry> entries;
  for (const bool utf8 : {true, false}) {
    // A blank is 0x20, right after the control range that ends at 0x1F, and '~' is 0x7E, right
    // before DEL. The prefixes u/ and c/ keep the names distinct, as a repeated name would be
    // refused.
    for (const std::string name : {"a b", "a~b"}) {
      entries.push_back(test::ForgedEntry::file((utf8 ? "u/" : "c/") + name, "e"));
      entries.back().utf8 = utf8;
    }
  }
  test::forge_zip(archive(), entries);
  ASSERT_TRUE(extract_zip(archive(), staging()));
  EXPECT_EQ(tree(staging()),
            (std::vector<std::string>{"c", "c/a b", "c/a~b", "u", "u/a b", "u/a~b"}));
}

// Local headers may differ from their directory records as the format allows, from a file and
// from memory, on one core and on several (each with a handle of its own).
TEST_F(ExtractZip, ArchiversLocalHeadersUnpack) {
  const auto entries = test::archiver_shaped_entries();
  test::forge_zip(archive(), entries);
  const std::string bytes = test::forge_zip_bytes(entries);
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    // All four runs unpack into the same staging folder, so each one also has to clear what the
    // run before it left.
    for (const bool from_file : {true, false}) {
      const auto done = from_file ? extract_zip(archive(), staging(), {.workers = workers})
                                  : extract_zip_bytes(bytes, staging(), {.workers = workers});
      ASSERT_TRUE(done) << done.error();
      for (const auto& entry : entries) {
        // A name ending in a slash is a folder and has no text to read.
        if (entry.name.back() != '/') {
          EXPECT_EQ(read_text(staging() / entry.name), entry.content);
        }
      }
      // The tree counts folders as well, so this equality needs an entry of its own for each
      // folder in the list.
      EXPECT_EQ(tree(staging()).size(), entries.size());
    }
  }

  // A record whose local header is another entry's is refused before anything is written, also
  // in the directory that libzip reads while another end record names the entries' own.
  auto moved = entries;
  // Record 1 now points at the start of the archive, where another entry's local header lies.
  moved[1].directory_offset = 0;
  const auto cases = test::misread_archives(entries, moved);
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases.data());
    test::forge_zip(archive(), c.entries, c.end);
    for (const bool from_file : {true, false}) {
      const auto refused =
          from_file ? extract_zip(archive(), staging())
                    : extract_zip_bytes(test::forge_zip_bytes(c.entries, c.end), staging());
      ASSERT_FALSE(refused);
      // The text comes without the "invalid Zip archive: " prefix that ZipEntryReader puts before
      // it.
      EXPECT_EQ(refused.error(), "Zip archive inconsistent");
      EXPECT_EQ(tree(staging()), std::vector<std::string>{});
    }
  }
}

TEST_F(ExtractZip, TakesAtMost4096Entries) {
  std::vector<ZipEntry> entries;
  // The files all lie directly in staging, so the tree has one line per entry and no folders to
  // add to the count.
  for (int i = 0; i < 4096; ++i)
    entries.push_back(ZipEntry::file("f" + std::to_string(i), "x", true));
  write(entries);
  ASSERT_TRUE(extract_zip(archive(), staging()));
  EXPECT_EQ(tree(staging()).size(), 4096u);

  entries.push_back(ZipEntry::file("one-more", "x", true));
  write(entries);
  const auto result = extract_zip(archive(), staging());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unexpected archive");
  // The run before left 4096 files here, so an archive refused for its number of entries must
  // still leave staging cleared.
  EXPECT_EQ(tree(staging()), std::vector<std::string>{});
}

TEST_F(ExtractZip, ChecksEveryEntrysCrc) {
  const std::string content = "the port executable " + std::string(5000, 'p') + " end";
  // The patch below looks for the content as plain bytes, so this entry has to be stored
  // uncompressed.
  write({ZipEntry::file("a.txt", "fine"), ZipEntry::file("pellmar-amd.exe", content, true)});
  std::string damaged = content;
  // Index 2000 lies within the run of 'p', which starts at 20. The length stays the same, so just
  // the checksum can reveal the change. The intact a.txt comes first, so the check has to go
  // beyond the first entry.
  damaged[2000] = 'q';
  test::patch_file(archive(), content, damaged);
  const auto result = extract_zip(archive(), staging());
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("CRC"), std::string::npos) << result.error();
}

TEST_F(ExtractZip, PassesOnTheReadersTextForAFileThatIsNoArchive) {
  std::ofstream(archive()) << "not a zip at all";
  const auto result = extract_zip(archive(), staging());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not a zip archive");

  const auto missing = extract_zip(dir_.path() / "missing.zip", staging());
  ASSERT_FALSE(missing);
  // The wording for a missing file is left open; it just must not be empty.
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace pm
