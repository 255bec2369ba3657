#include "archive/zip_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "support/temp_dir.hpp"
#include "support/zip_forge.hpp"
#include "util/os_error.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::ForgedEntry;

class ZipReaderTest : public ::testing::Test {
 protected:
  fs::path archive() const { return dir_.path() / "a.zip"; }
  ZipReader open(const std::vector<ForgedEntry>& entries) {
    test::forge_zip(archive(), entries);
    auto reader = ZipReader::open(archive());
    if (!reader) throw std::runtime_error(reader.error().text);
    return std::move(*reader);
  }
  static std::expected<std::string, ZipReadError> content(const ZipReader& reader,
                                                          std::uint64_t index,
                                                          std::uint64_t limit = UINT64_MAX) {
    std::string out;
    auto read = reader.read(index, limit, [&](std::string_view bytes) -> Status {
      out.append(bytes);
      return {};
    });
    if (!read) return std::unexpected(read.error());
    EXPECT_EQ(*read, out.size());
    return out;
  }
  test::TempDir dir_;
};

TEST_F(ZipReaderTest, NamesAreUtf8WhenFlaggedAndCodePage437Otherwise) {
  ForgedEntry cp437 = ForgedEntry::file("M\x81sica/\x94.sav", "x");  // ü and ö in CP437
  cp437.utf8 = false;
  ForgedEntry flagged = ForgedEntry::file("Musik/\xC3\xB6.sav", "y");
  ForgedEntry unflagged_utf8 = ForgedEntry::file("\xC3\xB6", "z");
  unflagged_utf8.utf8 = false;  // read strictly: two CP437 characters
  const auto reader = open({cp437, flagged, unflagged_utf8, ForgedEntry::folder("dir\\")});
  ASSERT_EQ(reader.entry_count(), 4u);
  EXPECT_EQ(reader.entry(0)->name, "M\xC3\xBCsica/\xC3\xB6.sav");
  EXPECT_EQ(reader.entry(1)->name, "Musik/\xC3\xB6.sav");
  EXPECT_EQ(reader.entry(2)->name, "\xE2\x94\x9C\xE2\x95\xA2");
  EXPECT_FALSE(reader.entry(0)->folder);
  EXPECT_TRUE(reader.entry(3)->folder);

  // The same name twice is refused when the archive is opened, and said so.
  test::forge_zip(archive(), {ForgedEntry::file("a", "1"), ForgedEntry::file("a", "2")});
  EXPECT_EQ(ZipReader::open(archive()).error().kind, ZipOpenError::Kind::SameName);
}

TEST_F(ZipReaderTest, NamesAreReadAsStored) {
  ForgedEntry nul_unflagged = ForgedEntry::file(std::string("b\0\x82", 3), "x");
  nul_unflagged.utf8 = false;
  const auto reader =
      open({ForgedEntry::file(std::string("a\0b", 3), "x"), nul_unflagged,
            ForgedEntry::file("del\x7f", "x"), ForgedEntry::file("c\xC0\xAE", "x"),
            ForgedEntry::file("d\xED\xA0\x80", "x"), ForgedEntry::file("e\xF4\x90\x80\x80", "x")});
  ASSERT_EQ(reader.entry_count(), 6u);
  // A NUL stays a NUL, in a name of either kind, and so does DEL.
  EXPECT_EQ(reader.entry(0)->name, std::string("a\0b", 3));
  EXPECT_EQ(reader.entry(1)->name, std::string("b\0\xC3\xA9", 4));
  EXPECT_EQ(reader.entry(2)->name, "del\x7f");
  EXPECT_FALSE(reader.entry(2)->name_damaged);
  // Flagged as UTF-8 but not UTF-8: damaged, with no name to write anything under.
  for (std::uint64_t i = 3; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(reader.entry(i)->name_damaged);
    EXPECT_EQ(reader.entry(i)->name, "");
  }

  // libzip takes a control character in a name flagged as UTF-8 for damage, and refuses a
  // flagged name that is not UTF-8 by its own reading; the reader tells which it is.
  const struct Case {
    std::string name;
    ZipOpenError::Kind kind;
  } cases[] = {
      {"a\x01", ZipOpenError::Kind::ControlInName},
      {"a\x1F", ZipOpenError::Kind::ControlInName},
      {"a\xFF", ZipOpenError::Kind::DamagedName},
      {"a\x80", ZipOpenError::Kind::DamagedName},      // a lone continuation byte
      {"a\xE2\x82", ZipOpenError::Kind::DamagedName},  // a cut sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::forge_zip(archive(), {ForgedEntry::file("fine", "1"), ForgedEntry::file(c.name, "2")});
    const auto refused = ZipReader::open(archive());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, c.kind);
    EXPECT_EQ(refused.error().text, "Zip archive inconsistent");
  }
}

// Archivers that store a name in a code page give its UTF-8 form in a Unicode path extra field,
// which libzip reads in the name's place while the field's checksum is the stored name's.
TEST_F(ZipReaderTest, AUnicodePathFieldNamesItsEntry) {
  const std::string stored = "Jos\x82/slot";  // "José/slot" in code page 437
  ForgedEntry named = ForgedEntry::file(stored, "1");
  named.utf8 = false;
  named.extra = test::unicode_path_field(stored, "Jos\xC3\xA9 P\xC3\xA9rez/slot");
  ForgedEntry stale = ForgedEntry::file("Ren\x82" "e", "2");
  stale.utf8 = false;
  stale.extra = test::unicode_path_field("Ren\x82" "e", "Other", 0);
  std::vector<ForgedEntry> entries = {named, stale};
  for (const std::string not_utf8 : {"a\xFF", "a\x80", "a\xE2\x82"}) {
    ForgedEntry entry = ForgedEntry::file("Caf\x82" + std::to_string(entries.size()), "3");
    entry.utf8 = false;
    entry.extra = test::unicode_path_field(entry.name, not_utf8);
    entries.push_back(entry);
  }
  const auto reader = open(entries);
  ASSERT_EQ(reader.entry_count(), 5u);
  EXPECT_EQ(reader.entry(0)->name, "Jos\xC3\xA9 P\xC3\xA9rez/slot");
  EXPECT_FALSE(reader.entry(0)->name_damaged);
  // A field whose checksum is another name's stands for nothing: the stored name counts.
  EXPECT_EQ(reader.entry(1)->name, "Ren\xC3\xA9" "e");
  EXPECT_FALSE(reader.entry(1)->name_damaged);
  // So does a field whose name is not UTF-8; the archive is sound.
  for (std::uint64_t i = 2; i < 5; ++i) {
    EXPECT_EQ(reader.entry(i)->name, "Caf\xC3\xA9" + std::to_string(i));
    EXPECT_FALSE(reader.entry(i)->name_damaged);
  }
}

// Local headers may differ from their directory records as the format allows; the archive is
// read as its directory says.
TEST_F(ZipReaderTest, ArchiversLocalHeadersAreReadAsTheDirectorySays) {
  const auto entries = test::archiver_shaped_entries();
  const auto reader = open(entries);
  ASSERT_EQ(reader.entry_count(), 6u);
  for (std::uint64_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(reader.entry(i)->name, entries[i].name);
    EXPECT_EQ(reader.entry(i)->size, entries[i].content.size());
    EXPECT_EQ(content(reader, i), entries[i].content);
  }
}

TEST_F(ZipReaderTest, DamageInArchiversShapesIsFound) {
  for (const auto shape : {ForgedEntry::Local::DataDescriptor, ForgedEntry::Local::Zip64}) {
    SCOPED_TRACE(static_cast<int>(shape));
    // A flipped data byte: the CRC tells.
    ForgedEntry entry = ForgedEntry::file("a.sav", "the saved game");
    entry.local = shape;
    std::string bytes = test::forge_zip_bytes({entry});
    bytes[bytes.find("saved")] ^= 0x20;
    std::ofstream(archive(), std::ios::binary | std::ios::trunc) << bytes;
    auto reader = ZipReader::open(archive());
    ASSERT_TRUE(reader) << reader.error().text;
    const auto read = content(*reader, 0);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ZipReadError::Kind::Damaged) << read.error().text;

    // A record whose local header is not where it says: another entry's, of the same content
    // (its CRC and sizes fit), or none at all.
    for (const std::uint32_t elsewhere : {0u, 1u}) {
      SCOPED_TRACE(elsewhere);
      ForgedEntry second = ForgedEntry::file("b.sav", "the saved game");
      second.local = shape;
      second.directory_offset = elsewhere;
      test::forge_zip(archive(), {entry, second});
      const auto refused = ZipReader::open(archive());
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error().kind, ZipOpenError::Kind::NotAnArchive);
      EXPECT_EQ(refused.error().text, "Zip archive inconsistent");
    }
  }
}

// The directory is found from the end record that the reader itself took, also when the
// archive's comment holds the bytes of another end record.
TEST_F(ZipReaderTest, AnEndRecordInTheCommentMisleadsNothing) {
  std::string bytes = test::forge_zip_bytes({ForgedEntry::file(std::string("a\0b", 3), "x")});
  std::string decoy = test::forge_zip_bytes({ForgedEntry::file("zz", "y")});
  decoy = decoy.substr(decoy.size() - 22);
  bytes[bytes.size() - 2] = static_cast<char>(decoy.size());
  bytes += decoy;
  std::ofstream(archive(), std::ios::binary) << bytes;
  auto reader = ZipReader::open(archive());
  ASSERT_TRUE(reader) << reader.error().text;
  ASSERT_EQ(reader->entry_count(), 1u);
  EXPECT_EQ(reader->entry(0)->name, std::string("a\0b", 3));
}

// The directory checked is the one libzip reads: where a ZIP64 end locator stands before the
// plain end record, the one that the ZIP64 end record names, whatever the plain record says,
// and of several end records, the one libzip takes. A second directory of the same names,
// whose records point at other local headers, reads nothing stored under another name. Where
// libzip could take either, both are checked; where an end record misstates its directory,
// libzip reads none there, and neither does the check.
TEST_F(ZipReaderTest, TheDirectoryCheckedIsTheOneRead) {
  using NamedBy = test::ForgedEnd::DecoysNamedBy;
  using Misstated = test::ForgedEnd::Misstated;
  ForgedEntry save = ForgedEntry::file("slots/1.sav", "the save as checked");
  save.local = ForgedEntry::Local::Zip64;
  const auto both_on_this_disk = [&](Misstated misstated) {
    auto end = test::decoy_end({save}, NamedBy::EndRecordBeforeAnother);
    end.another_on_this_disk = true;
    end.decoys_misstated = misstated;
    return end;
  };
  const struct Case {
    std::string what;
    test::ForgedEnd end;
    bool opens;
  } cases[] = {
      {"as zip -fz ends it", {.zip64 = true}, true},
      {"end records of no directory in the comment", {.stray_end_records = 3}, true},
      {"the ZIP64 record names the other directory", test::decoy_end({save}), false},
      {"the plain record names the other directory", test::decoy_end({save}, NamedBy::PlainRecord),
       true},
      {"the end record libzip takes names the other directory",
       test::decoy_end({save}, NamedBy::EndRecordBeforeAnother), false},
      {"libzip could take either directory", both_on_this_disk(Misstated::Nothing), false},
      {"the other directory holds fewer records than its end record counts",
       both_on_this_disk(Misstated::CountOverRecords), true},
      {"the other directory's last record runs past its end",
       both_on_this_disk(Misstated::LastRecordPastEnd), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::forge_zip(archive(), {save}, c.end);
    auto reader = ZipReader::open(archive());
    if (!c.opens) {
      if (reader) {
        ADD_FAILURE() << "opened, and read: " << content(*reader, 0).value_or("");
        continue;
      }
      EXPECT_EQ(reader.error().kind, ZipOpenError::Kind::NotAnArchive);
      EXPECT_EQ(reader.error().text, "Zip archive inconsistent");
      continue;
    }
    if (!reader) {
      ADD_FAILURE() << reader.error().text;
      continue;
    }
    ASSERT_EQ(reader->entry_count(), 1u);
    EXPECT_EQ(reader->entry(0)->name, save.name);
    EXPECT_EQ(content(*reader, 0), save.content);
  }
}

TEST_F(ZipReaderTest, LinksByTheSystemThatMadeTheEntry) {
  ForgedEntry dos_with_unix_bits = ForgedEntry::unix_link("b", "target");
  dos_with_unix_bits.made_by = 0;
  ForgedEntry dos_reparse = ForgedEntry::file("c", "x");
  dos_reparse.external_attributes = 0x400;
  ForgedEntry unix_file = ForgedEntry::file("d", "x");
  unix_file.made_by = 3;
  unix_file.external_attributes = 0100644u << 16;
  const auto reader =
      open({ForgedEntry::unix_link("a", "/etc"), dos_with_unix_bits, dos_reparse, unix_file});
  EXPECT_TRUE(reader.entry(0)->link);
  EXPECT_FALSE(reader.entry(1)->link);
  EXPECT_TRUE(reader.entry(2)->link);
  EXPECT_FALSE(reader.entry(3)->link);
}

TEST_F(ZipReaderTest, ContentIsCheckedAgainstWhatTheArchiveDeclares) {
  const std::string text(10'000, 'q');
  ForgedEntry bad_crc = ForgedEntry::file("crc", text);
  bad_crc.crc = 12345;
  ForgedEntry short_content = ForgedEntry::file("short", text);
  short_content.deflate = true;
  short_content.declared_size = 20'000;
  ForgedEntry long_content = ForgedEntry::file("long", text);
  long_content.deflate = true;
  long_content.declared_size = 100;
  const auto reader = open({ForgedEntry::file("fine", text), bad_crc, short_content, long_content});

  EXPECT_EQ(content(reader, 0), text);
  for (std::uint64_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(reader.entry(i)->name);
    const auto read = content(reader, i);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, ZipReadError::Kind::Damaged) << read.error().text;
  }
  EXPECT_EQ(reader.entry(3)->size, 100u);
  // With a limit, no more than that is read: 101 bytes tell that the entry is too long.
  EXPECT_EQ(content(reader, 3, 101)->size(), 101u);
}

TEST_F(ZipReaderTest, ASinkErrorEndsTheRead) {
  const auto reader = open({ForgedEntry::file("a", std::string(1000, 'a'))});
  const auto read = reader.read(0, UINT64_MAX, [](std::string_view) -> Status {
    return fail("No space left on device (os error 28)");
  });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, ZipReadError::Kind::Failed);
  EXPECT_EQ(read.error().text, "No space left on device (os error 28)");
}

TEST_F(ZipReaderTest, OpeningTellsAMissingFileFromOneThatIsNoArchive) {
  const auto missing = ZipReader::open(dir_.path() / "missing.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ZipOpenError::Kind::Unreadable);
  EXPECT_EQ(missing.error().text, os_error_text(std::errc::no_such_file_or_directory));

  std::ofstream(archive()) << "a text file whose name ends in .zip";
  const auto text = ZipReader::open(archive());
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, ZipOpenError::Kind::NotAnArchive);
  EXPECT_EQ(text.error().text, "Not a zip archive");
}

}  // namespace
}  // namespace pm
