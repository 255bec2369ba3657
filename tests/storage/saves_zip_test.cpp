/*
 * Forges ZIP archives, extracts them and compares what lands on disk, along with the exact refusal
 * text, against what is expected. The fixture keeps the archive, the destination and a folder that
 * must stay unchanged side by side in one temporary folder. Tests that unpack several archives
 * clear the destination in between, because extraction neither rolls back nor starts afresh. The
 * disk-full tests set the free room through fake services and check when a failure is reworded.
 * The last tests cover slot names and the search for slot folders, which work without an archive.
 */
#include "storage/saves_zip.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <system_error>

#include "support/fakes.hpp"
#include "support/storage_data.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "support/zip_forge.hpp"
#include "util/os_error.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::ForgedEntry;
using test::StorageData;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a missing file shows up as a text mismatch.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SavesZip : public ::testing::Test {
 protected:
  fs::path zip() const { return dir_.path() / "saves.zip"; }
  fs::path dest() const { return dir_.path() / "work"; }
  fs::path outside() const { return dir_.path() / "outside"; }
  // The destination is deliberately not made here: tests check whether the extraction creates it
  // or leaves it absent.
  void SetUp() override {
    fs::create_directories(outside());
    std::ofstream(outside() / "keep.sav") << "mine";
  }
  // The same archive path serves each call, but the destination is not cleared, so a second call
  // in one test needs remove_all(dest()) first. Without the last argument the default limits
  // apply.
  Status unpack(const std::vector<ForgedEntry>& entries, const SavesZipLimits& limits = {}) {
    test::forge_zip(zip(), entries);
    return extract_saves_zip(zip(), dest(), limits);
  }
  // The listing catches a file added or removed, and the text catches keep.sav being overwritten
  // in place; neither check would notice both.
  void expect_outside_untouched() {
    EXPECT_EQ(StorageData::tree(outside()), std::vector<std::string>{"keep.sav"});
    EXPECT_EQ(read_text(outside() / "keep.sav"), "mine");
  }
  // All three places are siblings in here, so "../outside/evil.sav" taken from the destination
  // would land right beside keep.sav, where expect_outside_untouched() sees it.
  test::TempDir dir_;
};

TEST_F(SavesZip, UnpacksFoldersAndFilesUnderTheirNames) {
  // The byte 0x82 must come out as the UTF-8 bytes C3 A9 in the listing below.
  ForgedEntry cp437 = ForgedEntry::file("saves/Caf\x82.txt", "cp437 name");  // é in CP437
  cp437.utf8 = false;
  ForgedEntry deflated = ForgedEntry::file("saves/SARC0001~1a/big.sav", std::string(50'000, 'z'));
  deflated.deflate = true;
  // Link bits live in the Unix mode, which counts only when the entry says it was made on Unix.
  // With made_by 0, the number for MS-DOS, the same bits mean nothing and the entry is a plain
  // file holding the link's text.
  ForgedEntry dos_link_bits = ForgedEntry::unix_link("saves/plain.txt", "not a link here");
  dos_link_bits.made_by = 0;
  // The names also test normalising: backslashes separate like slashes, and "./saves/a//b.txt"
  // becomes saves/a/b.txt. No entry names the folder saves/a, so it has to be made for the file in
  // it.
  ASSERT_TRUE(unpack({ForgedEntry::folder("saves/"), ForgedEntry::folder("saves\\empty\\"),
                      ForgedEntry::file("./saves/a//b.txt", "b"), cp437, deflated, dos_link_bits}));
  EXPECT_EQ(StorageData::tree(dest()),
            (std::vector<std::string>{"saves", "saves/Caf\xC3\xA9.txt", "saves/SARC0001~1a",
                                      "saves/SARC0001~1a/big.sav", "saves/a", "saves/a/b.txt",
                                      "saves/empty", "saves/plain.txt"}));
  EXPECT_EQ(read_text(dest() / "saves/SARC0001~1a/big.sav"), std::string(50'000, 'z'));
  EXPECT_EQ(read_text(dest() / "saves/plain.txt"), "not a link here");
}

// An empty archive is a success, so success alone does not prove that the destination exists.
TEST_F(SavesZip, AnArchiveWithoutEntriesLeavesNoFolder) {
  ASSERT_TRUE(unpack({}));
  EXPECT_FALSE(fs::exists(dest()));
}

// Each case expects one exact error text, so an archive refused for the wrong reason fails the
// test too. A name that could leave the folder or that Windows treats specially, a repeated name,
// a link and damage each have their own text.
TEST_F(SavesZip, RefusesHostileArchives) {
  const std::string leaves(kZipNameLeavesText);
  // Joined from pieces because a literal turned into a string would end at the NUL. Code that
  // stopped there would see the harmless "saves/x" and miss the climb after it.
  const std::string with_nul = std::string("saves/x") + '\0' + "/../../../outside/evil.sav";
  // The data and its sizes agree here and only the recorded checksum is wrong, so nothing but
  // comparing the checksum can catch it.
  ForgedEntry bad_crc = ForgedEntry::file("saves/b.sav", std::string(3000, 'c'));
  bad_crc.crc = 1;
  // This and the next entry sit one byte either side of the truth: 3000 bytes inflate where 2999
  // or 3001 are declared. Reading only up to the declared size would miss the first, and not
  // checking for an early end would miss the second.
  ForgedEntry longer = ForgedEntry::file("saves/b.sav", std::string(3000, 'c'));
  longer.deflate = true;
  longer.declared_size = 2999;
  ForgedEntry shorter = ForgedEntry::file("saves/b.sav", std::string(3000, 'c'));
  shorter.deflate = true;
  shorter.declared_size = 3001;
  // Stored data has no compression to explain a difference, so 3000 bytes against a declared 10
  // contradict each other.
  ForgedEntry stored_longer = ForgedEntry::file("saves/b.sav", std::string(3000, 'c'));
  stored_longer.declared_size = 10;
  // A name without the UTF-8 flag is code page 437, whose bytes below 0x80 are ASCII: its
  // control characters are refused as such, not unpacked as the pictures libzip draws for them.
  const auto unflagged = [](std::string name) {
    ForgedEntry entry = ForgedEntry::file(std::move(name), "e");
    entry.utf8 = false;
    return entry;
  };
  const struct Case {
    std::string what;
    std::vector<ForgedEntry> entries;
    std::string error;
  } cases[] = {
      {"parent", {ForgedEntry::file("../outside/evil.sav", "e")}, leaves},
      {"deep parent", {ForgedEntry::file("saves/a/../../../outside/evil.sav", "e")}, leaves},
      {"a/../b", {ForgedEntry::file("a/../b", "e")}, leaves},
      {"root", {ForgedEntry::file("/outside/evil.sav", "e")}, leaves},
      {"backslash root", {ForgedEntry::file("\\outside\\evil.sav", "e")}, leaves},
      {"drive", {ForgedEntry::file("C:\\evil.sav", "e")}, leaves},
      {"drive relative", {ForgedEntry::file("C:evil.sav", "e")}, leaves},
      {"network", {ForgedEntry::file("\\\\host\\share\\evil.sav", "e")}, leaves},
      {"stream", {ForgedEntry::file("saves/a.sav:hidden", "e")}, leaves},
      {"device", {ForgedEntry::file("saves/aux.sav", "e")}, leaves},
      {"trailing dot", {ForgedEntry::file("saves./a.sav", "e")}, leaves},
      {"trailing blank", {ForgedEntry::file("saves/a.sav ", "e")}, leaves},
      {"tab", {ForgedEntry::file("saves/a\tb.sav", "e")}, leaves},
      // libzip takes a control character in a name marked as UTF-8 for damage; it is the
      // name that is refused.
      {"escape", {ForgedEntry::file("saves/a\x1b.sav", "e")}, leaves},
      {"del", {ForgedEntry::file("saves/a\x7f.sav", "e")}, leaves},
      {"c1", {ForgedEntry::file("saves/a\xC2\x85.sav", "e")}, leaves},
      {"nul", {ForgedEntry::file(with_nul, "e")}, leaves},
      // libzip hands a NUL over as a blank; the name is read as stored.
      {"nul alone", {ForgedEntry::file(std::string("saves/a\0b.sav", 13), "e")}, leaves},
      {"the same name twice",
       {ForgedEntry::file("saves/a.sav", "1"), ForgedEntry::file("saves/a.sav", "2")},
       std::string(kZipSameNameText)},
      // Marked as UTF-8 but not UTF-8: no name Windows could take.
      {"overlong", {ForgedEntry::file("saves/\xC0\xAE.sav", "e")}, std::string(kZipDamagedText)},
      {"surrogate",
       {ForgedEntry::file("saves/\xED\xA0\x80.sav", "e")},
       std::string(kZipDamagedText)},
      {"beyond U+10FFFF",
       {ForgedEntry::file("saves/\xF4\x90\x80\x80.sav", "e")},
       std::string(kZipDamagedText)},
      // The reader itself refuses these on open; they are damage all the same.
      {"lone continuation byte",
       {ForgedEntry::file("saves/a.sav", "1"), ForgedEntry::file("saves/a\x80.sav", "e")},
       std::string(kZipDamagedText)},
      {"cut sequence",
       {ForgedEntry::file("saves/a.sav", "1"), ForgedEntry::file("saves/a\xE2\x82", "e")},
       std::string(kZipDamagedText)},
      {"code page 437 control", {unflagged("saves/a\x01b")}, leaves},
      {"code page 437 escape", {unflagged("saves/a\x1b.sav")}, leaves},
      {"code page 437 tab beside a letter", {unflagged("saves/Caf\x82\t.sav")}, leaves},
      {"unix link",
       {ForgedEntry::unix_link("saves", outside().string())},
       std::string(kZipLinkText)},
      {"crc", {bad_crc}, std::string(kZipDamagedText)},
      {"longer than declared", {longer}, std::string(kZipDamagedText)},
      {"shorter than declared", {shorter}, std::string(kZipDamagedText)},
      {"stored longer than declared", {stored_longer}, std::string(kZipDamagedText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A refused archive can leave its earlier entries behind, and those would mix with the next
    // case. Removing a folder that does not exist is no error, so the first round passes as well.
    fs::remove_all(dest());
    const auto result = unpack(c.entries);
    // Stops the test here on an unexpected success, since the next line reads an error that would
    // not be there.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    expect_outside_untouched();
  }
}

// Both orders are tried, because whichever entry comes second has to notice the clash. The folder
// may also be only implied: "saves/a/b" needs saves/a to be a folder, which clashes with a file of
// that name.
TEST_F(SavesZip, AFolderAndAFileOfOneNameAreSaidSo) {
  const struct Case {
    std::string what;
    std::vector<ForgedEntry> entries;
  } cases[] = {
      {"folder, then file", {ForgedEntry::folder("saves/a/"), ForgedEntry::file("saves/a", "f")}},
      {"file, then folder", {ForgedEntry::file("saves/a", "f"), ForgedEntry::folder("saves/a/")}},
      {"file, then a file inside it",
       {ForgedEntry::file("saves/a", "f"), ForgedEntry::file("saves/a/b", "g")}},
      {"a file inside, then the file",
       {ForgedEntry::file("saves/a/b", "g"), ForgedEntry::file("saves/a", "f")}},
      {"file, then a folder inside it",
       {ForgedEntry::file("saves/a", "f"), ForgedEntry::folder("saves/a/b/c/")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest());
    EXPECT_EQ(unpack(c.entries).error(), kZipFolderAndFileText);
  }
}

TEST(DiskFull, AFailureWhereTheDiskHasNoRoomLeftSaysSo) {
  test::FakeServices fakes;
  test::TempDir dir;
  // This text says nothing about room, so in the cases below only the fake's free bytes can turn
  // it into the disk-full message.
  const Status failure = fail(std::string("Input/output error (os error 5)"));
  // The boundary is 1 << 20 bytes: 1,048,575 free counts as full, 1,048,576 does not. When the
  // room cannot be learnt the failure stays as given even with free_bytes at 0, and a success
  // stays a success on a full disk.
  const struct Case {
    std::uint64_t free_bytes;
    std::optional<std::string> disk_error;
    Status given;
    Status told;
  } cases[] = {
      {0, {}, failure, fail(std::string(kDiskFullText))},
      {(1 << 20) - 1, {}, failure, fail(std::string(kDiskFullText))},
      {1 << 20, {}, failure, failure},
      {0, "no such volume", failure, failure},
      {0, {}, Status{}, Status{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free_bytes);
    fakes.system.free_bytes = c.free_bytes;
    fakes.system.disk_error = c.disk_error;
    // The place need not exist yet: the disk of the nearest folder that does is asked.
    EXPECT_EQ(told_if_disk_full(dir.path() / "not" / "made", c.given), c.told);
  }
}

// The failing write's own error tells a full disk, whatever room there is by the time it is
// asked (the partial output may have gone, and the room with it): in the system's words with
// their number, or in the C library's words after the ZIP library's own.
TEST(DiskFull, TheFailuresOwnErrorSaysSoWhateverRoomThereIsNow) {
  test::FakeServices fakes;
  test::TempDir dir;
  // With this much room the free-space check cannot give the answer, so a reworded failure must
  // come from its own text.
  fakes.system.free_bytes = 100ull << 30;
  // The wording differs between platforms, so it is asked for at run time rather than written out.
  const std::string no_space = std::generic_category().message(ENOSPC);
  const struct Case {
    std::string given;
    bool full;
  } cases[] = {
      {os_error_text(std::errc::no_space_on_device), true},
      {"Write error: " + no_space, true},
      {"Failure to create temporary file: " + no_space, true},
#ifdef _WIN32
      {os_error_text(112), true},  // ERROR_DISK_FULL
      {os_error_text(39), true},   // ERROR_HANDLE_DISK_FULL
#else
      {os_error_text(EDQUOT), true},
#endif
      {"Input/output error (os error 5)", false},
      {os_error_text(std::errc::file_exists), false},
      {"Write error: " + std::generic_category().message(EIO), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    // The rows that are not full must come back word for word. The EIO row shares the "Write
    // error: " start with a full one, so that start alone must not decide.
    EXPECT_EQ(told_if_disk_full(dir.path(), fail(c.given)),
              c.full ? fail(std::string(kDiskFullText)) : fail(c.given));
  }
  // Also when the disk's room cannot be learnt.
  fakes.system.disk_error = "no such volume";
  EXPECT_EQ(told_if_disk_full(dir.path(), fail(cases[0].given)), fail(std::string(kDiskFullText)));
}

// The same failure is provoked twice and only the free room changes, so the two different texts
// can only come from that.
TEST_F(SavesZip, AnUnpackingOnAFullDiskSaysSo) {
  test::FakeServices fakes;
  fakes.system.free_bytes = 0;
  // Any failure to write there: here the folder of the destination is a file.
  std::ofstream(dir_.path() / "file") << "x";
  test::forge_zip(zip(), {ForgedEntry::file("saves/SARC0001~1/x", "x")});
  EXPECT_EQ(extract_saves_zip(zip(), dir_.path() / "file" / "work").error(), kDiskFullText);
  // With room to spare the system's own reason must come through, or a wrong path would be blamed
  // on the disk.
  fakes.system.free_bytes = 100ull << 30;
  EXPECT_EQ(extract_saves_zip(zip(), dir_.path() / "file" / "work").error(),
            os_error_text(std::errc::not_a_directory));
}

// Entries are written as they are reached and not undone: first.sav stays, the link is refused,
// and after.sav is never written. Whoever needs all or nothing has to clear the destination after
// a failure.
TEST_F(SavesZip, ARefusalStopsAtItsEntryAndLeavesWhatCameBefore) {
  const auto result =
      unpack({ForgedEntry::file("saves/first.sav", "1"), ForgedEntry::unix_link("saves/link", "/"),
              ForgedEntry::file("saves/after.sav", "2")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kZipLinkText);
  EXPECT_EQ(StorageData::tree(dest()), (std::vector<std::string>{"saves", "saves/first.sav"}));
}

// Each of these names is a different spelling of the one folder "s", so that the count is what
// is tested, not how fast the disk makes 20,000 folders.
std::string spelling_of_s(int n) {
  std::string name = "s";
  // Each bit picks the separator before a "." that normalising drops. For n = 5, binary 101, the
  // name starts "s/.\./." and goes on with twelve times "\.". Fifteen bits give 32,768 spellings,
  // enough for the 20,000 needed.
  for (int bit = 0; bit < 15; ++bit) name += (n >> bit) & 1 ? "/." : "\\.";
  return name + "/";
}

// The limit counts entries, not the folders they come to: 20,000 spellings of one folder are just
// allowed.
TEST_F(SavesZip, CountsEntriesBeforeWritingAnything) {
  std::vector<ForgedEntry> entries;
  for (int i = 0; i < 20'000; ++i) entries.push_back(ForgedEntry::folder(spelling_of_s(i)));
  ASSERT_TRUE(unpack(entries));
  EXPECT_EQ(StorageData::tree(dest()), std::vector<std::string>{"s"});

  fs::remove_all(dest());
  // This is entry 20,001. The destination must not even exist afterwards, which shows that the
  // count is checked before the first folder is made.
  entries.push_back(ForgedEntry::folder("one-more/"));
  const auto result = unpack(entries);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kZipTooBigText);
  EXPECT_FALSE(fs::exists(dest()));
}

// 60 + 40 bytes reach the total of 100 exactly and pass, while 60 + 41 go one over. The limit for
// a single entry, 101, is out of reach of both, so it is the total that refuses.
TEST_F(SavesZip, DeclaredSizesAddUpToTheLimitAtMost) {
  SavesZipLimits limits;
  limits.max_entries = 10;
  limits.max_total_bytes = 100;
  limits.max_entry_bytes = 101;
  ASSERT_TRUE(unpack(
      {ForgedEntry::file("a", std::string(60, 'a')), ForgedEntry::file("b", std::string(40, 'b'))},
      limits));
  fs::remove_all(dest());
  const auto result = unpack(
      {ForgedEntry::file("a", std::string(60, 'a')), ForgedEntry::file("b", std::string(41, 'b'))},
      limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kZipTooBigText);
  // The sum is checked entry by entry, so "a" is already on disk when "b" goes over, and no part
  // of "b" is written.
  EXPECT_EQ(StorageData::tree(dest()), std::vector<std::string>{"a"});

  // One entry that only declares a huge size is refused before a byte of it is read.
  ForgedEntry huge = ForgedEntry::file("huge", "tiny");
  // That is 1,073,741,825 bytes, one more than the default total allows, though the data is four
  // bytes long.
  huge.declared_size = (1u << 30) + 1;
  fs::remove_all(dest());
  EXPECT_EQ(unpack({huge}).error(), kZipTooBigText);
  EXPECT_EQ(StorageData::tree(dest()), std::vector<std::string>{});
}

// Tests above that pass no limits depend on these numbers. The limit for one entry is one byte
// above the total, so an entry beyond it is beyond the total too.
TEST_F(SavesZip, TheDefaultLimitsAreThoseOfASavedGame) {
  const SavesZipLimits limits;
  EXPECT_EQ(limits.max_entries, 20'000u);
  EXPECT_EQ(limits.max_total_bytes, 1'073'741'824u);
  EXPECT_EQ(limits.max_entry_bytes, 1'073'741'825u);
}

// A file that cannot be opened gives the system's own words, while one that opens but is no
// archive gives the launcher's sentence followed by libzip's reason.
TEST_F(SavesZip, OpenFailuresSayWhatTheFileIs) {
  const auto missing = extract_saves_zip(dir_.path() / "missing.zip", dest());
  EXPECT_EQ(missing.error(), os_error_text(std::errc::no_such_file_or_directory));
  std::ofstream(zip()) << "just text";
  EXPECT_EQ(extract_saves_zip(zip(), dest()).error(),
            "not a zip file the launcher can read: Not a zip archive");
}

// The two tests overlap without one containing the other: "Player~" is a slot folder but no slot
// name, and a SARC name with 33 characters after the tilde is a slot name but no slot folder. Case
// matters in both, as the lower-case rows show.
TEST(SlotNames, NameTestAndSlotFolderTest) {
  const struct Case {
    std::string name;
    bool slot_name;
    bool slot_folder;
  } cases[] = {
      {"SARC0001~1a2B", true, true},
      {"SARC0001~", false, false},
      {"SARC001~ab", false, false},
      {"sarc0001~ab", false, false},
      {"SARC0001~ab~cd", false, false},
      {"SARC0001~" + std::string(32, 'f'), true, true},
      {"SARC0001~" + std::string(33, 'f'), true, false},
      {"SARCx001~ab", false, false},
      {"SARC0001ab", false, false},
      {"Player~", false, true},
      {"Player~0f", false, true},
      {"Player~xyz", false, false},
      {"player~0f", false, false},
      {"SettingsProfileSettings~12", false, true},
      {"SettingsProfileSettings~", false, true},
      {"Other~12", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_slot_name(c.name), c.slot_name) << c.name;
    EXPECT_EQ(is_slot_folder_name(c.name), c.slot_folder) << c.name;
  }
}

TEST(FindSavesFolder, FindsSlotFoldersInPathOrderDownToElevenLevels) {
  test::TempDir dir;
  const fs::path root = dir.path() / "saves";
  fs::create_directories(root / "b" / "SARC0002~2");
  fs::create_directories(root / "SARC0001~1" / "SARC0009~9");  // not looked into
  fs::create_directories(root / "a" / "Player~");
  fs::create_directories(root / "SARC0001~" / "Player~0f");  // no slot: searched inside
  fs::path deep = root;
  // Ends ten levels below the root, so a folder made in it is at level 11, the last one searched,
  // and a folder inside "e" is at level 12.
  for (int level = 1; level <= 10; ++level) deep /= "d" + std::to_string(level);
  fs::create_directories(deep / "SARC0011~11");        // 11 levels below: found
  fs::create_directories(deep / "e" / "SARC0012~12");  // 12 levels below: not found

  std::vector<fs::path> found;
  find_saves_folder(root, 0, found);
  std::vector<std::string> names;
  // Relative names with forward slashes let one expected list serve each platform.
  for (const auto& f : found) names.push_back(fs::relative(f, root).generic_string());
  // "SARC0001~" sorts before "SARC0001~1" because it is the shorter start of the same name, and
  // capitals come before small letters.
  EXPECT_EQ(names, (std::vector<std::string>{"SARC0001~/Player~0f", "SARC0001~1", "a/Player~",
                                             "b/SARC0002~2",
                                             "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/SARC0011~11"}));
}

// Following a link could lead out of the saves folder or round in a circle. The slot folder behind
// c-link would be found if it were followed.
TEST(FindSavesFolder, LinksAreNotLookedInto) {
  test::TempDir dir;
  const fs::path root = dir.path() / "saves";
  fs::create_directories(root / "b" / "SARC0002~2");
  fs::create_directories(dir.path() / "elsewhere" / "SARC0005~5");
  PM_TEST_FOLDER_LINK(dir.path() / "elsewhere", root / "c-link");
  std::vector<fs::path> found;
  find_saves_folder(root, 0, found);
  EXPECT_EQ(found, std::vector<fs::path>{root / "b" / "SARC0002~2"});
}

}  // namespace
}  // namespace pm
