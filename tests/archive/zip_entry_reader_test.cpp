/*
 * Each archive is built twice from one list of entries, as bytes in memory and as a file on disk,
 * and both ways of opening it have to give the same contents, or the same error text for the cases
 * refused on open. Contents are looked up by entry name with a limit on the bytes returned. The
 * last test leaves the reader and unpacks a whole archive from memory, to show that names are
 * checked there too.
 */
#include "archive/zip_entry_reader.hpp"

#include <gtest/gtest.h>

#include "archive/zip_extract.hpp"
#include "support/data_folder.hpp"
#include "support/zip_builder.hpp"
#include "support/zip_forge.hpp"
#include "util/os_error.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::ZipEntry;

TEST(ZipEntryReader, ReadsNamedEntriesFromMemoryAndFromAFile) {
  test::TempDir dir;
  const std::vector<ZipEntry> entries = {ZipEntry::file("D3D12/D3D12Core.dll", "library"),
                                         ZipEntry::file("big.bin", std::string(100'000, 'b'))};
  const std::string bytes = test::zip_bytes(entries);
  test::write_zip(dir.path() / "a.zip", entries);

  auto memory = ZipEntryReader::open_bytes(bytes);
  ASSERT_TRUE(memory) << memory.error();
  auto file = ZipEntryReader::open_file(dir.path() / "a.zip");
  ASSERT_TRUE(file) << file.error();
  // The list holds pointers into the two results, so memory and file have to outlive the loop.
  for (ZipEntryReader* reader : {&*memory, &*file}) {
    EXPECT_EQ(reader->read_entry("D3D12/D3D12Core.dll", 1 << 20), "library");
    // Reading stops at the limit.
    EXPECT_EQ(reader->read_entry("big.bin", 10), std::string(10, 'b'));
    // Names match by exact case: the entry is stored as D3D12/D3D12Core.dll, and d3d12 does not
    // find it.
    EXPECT_EQ(reader->read_entry("d3d12/D3D12Core.dll", 1 << 20).error(),
              "specified file not found in archive");
  }
}

TEST(ZipEntryReader, ArchiversLocalHeadersAreReadAsTheDirectorySays) {
  test::TempDir dir;
  auto entries = test::archiver_shaped_entries();
  const std::string bytes = test::forge_zip_bytes(entries);
  test::forge_zip(dir.path() / "a.zip", entries);
  auto memory = ZipEntryReader::open_bytes(bytes);
  ASSERT_TRUE(memory) << memory.error();
  auto file = ZipEntryReader::open_file(dir.path() / "a.zip");
  ASSERT_TRUE(file) << file.error();
  for (ZipEntryReader* reader : {&*memory, &*file}) {
    for (const auto& entry : entries) {
      EXPECT_EQ(reader->read_entry(entry.name, 1 << 20), entry.content) << entry.name;
    }
  }

  // A record whose local header is another entry's is refused: this reader looks at no names,
  // and the contents are alike (empty), so nothing else would find it. So is one in the
  // directory that libzip reads while another end record names the entries' own.
  auto moved = entries;
  // Offset 0 is the start of the archive, so record 4 now points at a local header that is not its
  // own. Its content is cleared so that size and checksum cannot give the mismatch away.
  moved[4].content.clear();
  moved[4].directory_offset = 0;
  const auto cases = test::misread_archives(entries, moved);
  for (const auto& c : cases) {
    // The distance from the first case is the index, which names the failing case in the output.
    SCOPED_TRACE(&c - cases.data());
    test::forge_zip(dir.path() / "b.zip", c.entries, c.end);
    for (const auto& refused : {ZipEntryReader::open_bytes(test::forge_zip_bytes(c.entries, c.end)),
                                ZipEntryReader::open_file(dir.path() / "b.zip")}) {
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), "invalid Zip archive: Zip archive inconsistent");
    }
  }
}

TEST(ZipEntryReader, OpeningFailuresAreTheSystemsOrTheReadersTexts) {
  test::TempDir dir;
  EXPECT_EQ(ZipEntryReader::open_file(dir.path() / "missing.zip").error(),
            os_error_text(std::errc::no_such_file_or_directory));
  // The bytes begin with the signature of a local header, but no end record follows, so they do
  // not count as an archive.
  EXPECT_EQ(ZipEntryReader::open_bytes("PK\x03\x04 not really").error(),
            "invalid Zip archive: Not a zip archive");
}

TEST(ZipExtractBytes, UnpacksFromMemoryWithTheSameNameChecks) {
  test::TempDir dir;
  const std::string good = test::zip_bytes(
      {ZipEntry::file("pwsh.exe", "program"), ZipEntry::file("Modules/a.psd1", "@{}")});
  ASSERT_TRUE(extract_zip_bytes(good, dir.path() / "out"));
  EXPECT_EQ(test::DataFolder::read_file(dir.path() / "out" / "Modules" / "a.psd1"), "@{}");
  const std::string hostile =
      test::zip_bytes({ZipEntry::file("pwsh.exe", "program"), ZipEntry::file("../evil", "e")});
  EXPECT_EQ(extract_zip_bytes(hostile, dir.path() / "out2").error(), "unsafe path in the archive");
  // From out2, "../evil" would land beside it as evil in the temporary folder, so that is the
  // place to look.
  EXPECT_FALSE(fs::exists(dir.path() / "evil"));
}

}  // namespace
}  // namespace pm
