/*
 * Tests how zip entry names are split into plain path parts, and how an archive held in a string
 * is opened, listed and read. The archives are built in memory, either from ordinary entries or
 * with forged names, offsets and end records. Each one goes through MemoryZip::open, whose result
 * is asserted before use; entries are then reached by zero-based index, and content arrives piece
 * by piece in a callback. Failures are compared by their exact text, so rewording an error message
 * breaks these tests.
 */
#include "archive/zip_memory.hpp"

#include <gtest/gtest.h>

#include "support/zip_builder.hpp"
#include "support/zip_forge.hpp"

namespace pm {
namespace {

using test::ZipEntry;

TEST(PlainEntryComponents, EveryPartNamedPlainly) {
  using Parts = std::optional<std::vector<std::string>>;
  struct Case {
    std::string name;
    Parts expected;
  };
  // Both slash kinds separate parts, and a single trailing one is dropped: "mods/x/" gives two
  // parts, but "mods/x//" leaves an empty part and yields nullopt. One bad part refuses the whole
  // name, even when the others are fine. The name with a NUL needs its explicit length of 8, since
  // a plain literal would end at "mods/a" and test something else. The bytes C0 AE are an overlong
  // encoding of a dot.
  const std::vector<Case> cases = {
      {"mods/MorvaMenu.asi", Parts({"mods", "MorvaMenu.asi"})},
      {"mods\\MorvaMenu\\settings.ini", Parts({"mods", "MorvaMenu", "settings.ini"})},
      {"mods/", Parts({"mods"})},
      {"mods\\", Parts({"mods"})},
      {"a.b/c", Parts({"a.b", "c"})},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"mods/../menus.json", std::nullopt},
      {"mods/..", std::nullopt},
      {"mods//x", std::nullopt},
      {"mods/./x", std::nullopt},
      {"./mods/x", std::nullopt},
      {"mods/x/", Parts({"mods", "x"})},
      {"mods/x//", std::nullopt},
      {"mods/x.", std::nullopt},
      {"mods/x ", std::nullopt},
      {"mods /x", std::nullopt},
      {"mods/...", std::nullopt},
      {"C:x", std::nullopt},
      {"mods/x:stream", std::nullopt},
      {"/mods/x", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"mods/CON", std::nullopt},
      {"mods/lpt1.txt", std::nullopt},
      {std::string("mods/a\0b", 8), std::nullopt},
      {"mods/a\x7f", std::nullopt},
      {"mods/a\xC2\x85", std::nullopt},
      {"mods/\xC0\xAE", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(plain_entry_components(c.name), c.expected) << c.name;
}

TEST(MemoryZip, EntriesAndTheirBytesFromMemory) {
  const std::string bytes = test::zip_bytes(
      {ZipEntry::folder("mods/"), ZipEntry::file("mods/a.txt", std::string(20'000, 'a')),
       ZipEntry::link("mods/link", "/etc"), ZipEntry::windows_link("mods/junction", "C:\\", 10)});
  auto zip = MemoryZip::open(bytes);
  ASSERT_TRUE(zip) << zip.error();
  ASSERT_EQ(zip->entry_count(), 4u);
  const auto first = zip->entry(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "mods/");
  EXPECT_TRUE(first->folder);
  const auto file = zip->entry(1);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size, 20'000u);
  EXPECT_FALSE(file->link);
  EXPECT_TRUE(zip->entry(2)->link);
  EXPECT_TRUE(zip->entry(3)->link);
  std::string read;
  std::size_t pieces = 0;
  ASSERT_TRUE(zip->read(1, [&](std::string_view piece) -> Status {
    EXPECT_LE(piece.size(), 8192u);
    ++pieces;
    read += piece;
    return {};
  }));
  EXPECT_EQ(read, std::string(20'000, 'a'));
  // Two pieces of at most 8192 bytes hold 16384, so 20,000 bytes need at least three.
  EXPECT_GE(pieces, 3u);
  // An error from the callback becomes the error of the read itself. This is also a second read of
  // entry 1, so a finished read must leave the entry readable.
  EXPECT_EQ(zip->read(1, [](std::string_view) -> Status { return fail("stop"); }).error(), "stop");
  EXPECT_FALSE(zip->entry(9));

  EXPECT_EQ(MemoryZip::open("no archive").error(), "Not a zip archive");
}

// Names as stored: a NUL stays (libzip makes it a blank), and a name flagged as UTF-8 that is
// not UTF-8 is damage, not a name to write anything under.
TEST(MemoryZip, NamesAreReadAsStored) {
  using test::ForgedEntry;
  // The three malformed names fail in different ways: C0 AE is overlong, ED A0 80 encodes a
  // surrogate, and F4 90 80 80 lies beyond U+10FFFF.
  const std::string bytes = test::forge_zip_bytes(
      {ForgedEntry::file(std::string("mods/a\0b", 8), "x"), ForgedEntry::file("mods/\xC0\xAE", "y"),
       ForgedEntry::file("mods/\xED\xA0\x80", "y"),
       ForgedEntry::file("mods/\xF4\x90\x80\x80", "y")});
  auto zip = MemoryZip::open(bytes);
  ASSERT_TRUE(zip) << zip.error();
  ASSERT_EQ(zip->entry_count(), 4u);
  EXPECT_EQ(zip->entry(0)->name, std::string("mods/a\0b", 8));
  // The name is handed out with its NUL, so it is the split into components that turns it down.
  EXPECT_FALSE(plain_entry_components(zip->entry(0)->name));
  // The archive opens and counts these entries; the error appears only when each is asked for.
  for (std::uint64_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto entry = zip->entry(i);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "Zip archive inconsistent");
  }
}

TEST(MemoryZip, ArchiversLocalHeadersAreReadAsTheDirectorySays) {
  const auto entries = test::archiver_shaped_entries();
  const std::string bytes = test::forge_zip_bytes(entries);
  auto zip = MemoryZip::open(bytes);
  ASSERT_TRUE(zip) << zip.error();
  ASSERT_EQ(zip->entry_count(), entries.size());
  for (std::uint64_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(zip->entry(i)->name, entries[i].name);
    std::string read;
    ASSERT_TRUE(zip->read(i, [&](std::string_view piece) -> Status {
      read += piece;
      return {};
    }));
    EXPECT_EQ(read, entries[i].content);
  }

  // A record whose local header is another entry's is refused, also in the directory that
  // libzip reads while another end record names the entries' own.
  auto moved = entries;
  // Offset 0 is where the archive's first local header lies, so the second record now points at
  // the first entry's header.
  moved[1].directory_offset = 0;
  for (const auto& c : test::misread_archives(entries, moved)) {
    const auto refused = MemoryZip::open(test::forge_zip_bytes(c.entries, c.end));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Zip archive inconsistent");
  }
}

// Info-ZIP's zip gives the count of an archive of more entries than 16 bits count modulo
// 65536, where libzip reads on while the directory has records; so are the names read.
TEST(MemoryZip, AnArchiveOfMoreEntriesThanItsEndRecordCountsOpens) {
  using test::ForgedEntry;
  std::vector<ForgedEntry> entries;
  // The loop includes 0xFFFF and so adds 65,536 entries, "0" to "65535". With the last one there
  // are 65,537, which a 16-bit count holds as 1.
  for (int i = 0; i <= 0xFFFF; ++i) entries.push_back(ForgedEntry::file(std::to_string(i), ""));
  entries.push_back(ForgedEntry::file("last/\xC3\xB6.txt", "the last entry"));
  const std::string bytes = test::forge_zip_bytes(entries);
  auto zip = MemoryZip::open(bytes);
  ASSERT_TRUE(zip) << zip.error();
  ASSERT_EQ(zip->entry_count(), 0x10001u);
  EXPECT_EQ(zip->entry(0xFFFF)->name, "65535");
  ASSERT_TRUE(zip->entry(0x10000)) << zip->entry(0x10000).error();
  EXPECT_EQ(zip->entry(0x10000)->name, "last/\xC3\xB6.txt");
  std::string read;
  ASSERT_TRUE(zip->read(0x10000, [&](std::string_view piece) -> Status {
    read += piece;
    return {};
  }));
  EXPECT_EQ(read, "the last entry");
}

TEST(MemoryZip, ADamagedEntryFailsItsRead) {
  std::string bytes = test::zip_bytes({ZipEntry::file("a.txt", "hello world", true)});
  // This works only while the content lies uncompressed in the archive; otherwise find returns
  // npos and replace throws. The new text has the same length, so offsets and sizes still fit and
  // only the checksum disagrees, which shows on reading and not on opening.
  bytes.replace(bytes.find("hello"), 5, "jello");
  auto zip = MemoryZip::open(bytes);
  ASSERT_TRUE(zip) << zip.error();
  auto read = zip->read(0, [](std::string_view) -> Status { return {}; });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "CRC error");
}

}  // namespace
}  // namespace pm
