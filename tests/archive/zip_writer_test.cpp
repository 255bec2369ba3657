/*
 * Tests that ZipWriter turns queued bytes, folders and files into an archive whose entries keep
 * the order in which they were added. Each test puts its source files in a temporary folder,
 * queues entries, and calls write once with the target path. The result is then read back by test
 * helpers for content and raw directory records, and in several tests also put to unzip_accepts.
 * Small piece sizes and several workers make files span many pieces, so that mistakes in joining
 * them show up.
 */
#include "archive/zip_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "archive/zip_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "support/zip_forge.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Bytes that compress somewhat, different at every offset, so that pieces put in the wrong
// order or cut at the wrong place would show.
std::string counting_text(std::size_t size) {
  std::string out;
  // Gives "0,7919,15838," and so on. As 100003 is prime, no number returns within its first 100003
  // steps, far more than the sizes used here need. The loop may overshoot, and resize then cuts
  // the last number.
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i * 7919 % 100003) + ",";
  out.resize(size);
  return out;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own dir_ and fixed
// names such as "out.zip" do not collide.
class ZipWriterTest : public ::testing::Test {
 protected:
  fs::path path(const std::string& name) const { return dir_.path() / name; }
  test::TempDir dir_;
};

TEST_F(ZipWriterTest, WritesEntriesInOrderWithFixedTimesFlagsAndModes) {
  const std::string big = counting_text(300'000);
  write_text(path("big.bin"), big);
  write_text(path("empty.bin"), "");
  write_text(path("small.txt"), "hello");

  // At 4096 bytes a piece, the 300,000 bytes of big.bin make 74 pieces, the last of 992 bytes.
  ZipWriter zip({.workers = 3, .piece_bytes = 4096});
  zip.add_bytes("manifest.json", R"({"a":1})");
  zip.add_folder("saves");
  zip.add_file("saves/big.bin", path("big.bin"), big.size());
  zip.add_file("saves/empty.bin", path("empty.bin"), 0);
  zip.add_folder("saves/Jos\xC3\xA9/");
  zip.add_file("saves/Jos\xC3\xA9/\xE2\x82\xAC.txt", path("small.txt"), 5);
  ASSERT_TRUE(zip.write(path("out.zip")));

  using Entry = std::pair<std::string, std::string>;
  // A folder added as "saves" gains its trailing slash, and one added with a slash does not get a
  // second.
  EXPECT_EQ(test::read_zip_entries(path("out.zip")),
            (std::vector<Entry>{{"manifest.json", R"({"a":1})"},
                                {"saves/", ""},
                                {"saves/big.bin", big},
                                {"saves/empty.bin", ""},
                                {"saves/Jos\xC3\xA9/", ""},
                                {"saves/Jos\xC3\xA9/\xE2\x82\xAC.txt", "hello"}}));

  const auto records = test::read_central_directory(path("out.zip"));
  ASSERT_EQ(records.size(), 6u);
  for (const auto& r : records) {
    SCOPED_TRACE(r.name);
    // 0x0021 is 1 January 1980, the first day a DOS date can express.
    EXPECT_EQ(r.dos_date, 0x0021);
    EXPECT_EQ(r.dos_time, 0);
    EXPECT_EQ(r.flags & 0x0001, 0) << "encrypted";
    const bool ascii = std::all_of(r.name.begin(), r.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII names read the same in either encoding, so the flag is expected only on the two names
    // under the accented folder.
    EXPECT_EQ((r.flags & 0x0800) != 0, !ascii) << "UTF-8 flag";
    if (r.name.ends_with('/')) {
      EXPECT_EQ(r.method, 0);
      EXPECT_EQ(r.made_by, 3);
      // The upper 16 bits hold the Unix mode, here a directory with permissions 755, which counts
      // because made_by 3 means Unix.
      EXPECT_EQ(r.external_attributes, 040755u << 16);
    } else {
      EXPECT_EQ(r.method, 8);
    }
  }
  EXPECT_EQ(records[2].crc, test::zip_crc32(big));
  EXPECT_LT(records[2].compressed_size, big.size());
  EXPECT_TRUE(test::unzip_accepts(path("out.zip")));
}

TEST_F(ZipWriterTest, PiecesOfManyFilesOnManyCoresComeOutWhole) {
  std::vector<std::string> contents;
  ZipWriter zip({.workers = 8, .piece_bytes = 1000});
  for (int i = 0; i < 40; ++i) {
    // Sizes run from 0 to 38,103 bytes: an empty file, one that fits in a single piece, and others
    // of up to 39 pieces, each ending in a partial one.
    contents.push_back(counting_text(static_cast<std::size_t>(i) * 977));
    write_text(path("f" + std::to_string(i)), contents.back());
    zip.add_file("f" + std::to_string(i), path("f" + std::to_string(i)), contents.back().size());
  }
  ASSERT_TRUE(zip.write(path("out.zip")));
  const auto entries = test::read_zip_entries(path("out.zip"));
  ASSERT_EQ(entries.size(), contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(entries[i].second, contents[i]);
  EXPECT_TRUE(test::unzip_accepts(path("out.zip")));
}

TEST_F(ZipWriterTest, AFileThatShrankHoldsWhatItHasLeft) {
  write_text(path("a"), "only this");
  ZipWriter zip({.workers = 2, .piece_bytes = 4});
  // The file is announced as 40 bytes but holds 9, so the data ends inside the third 4-byte piece
  // and the later ones find nothing.
  zip.add_file("a", path("a"), 40);
  ASSERT_TRUE(zip.write(path("out.zip")));
  EXPECT_EQ(test::read_zip_entries(path("out.zip"))[0].second, "only this");
  EXPECT_TRUE(test::unzip_accepts(path("out.zip")));
}

TEST_F(ZipWriterTest, AnUnreadableFileFailsTheWholeArchive) {
  write_text(path("a"), "fine");
  ZipWriter zip;
  zip.add_file("a", path("a"), 4);
  // Queuing a missing file reports nothing here; the error comes from write, which leaves no
  // archive behind although the first entry was readable.
  zip.add_file("gone", path("gone"), 10);
  const auto written = zip.write(path("out.zip"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), os_error_text(ENOENT));
  EXPECT_FALSE(path_is_taken(path("out.zip")));
}

TEST_F(ZipWriterTest, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
  write_text(path("elsewhere"), "keep");
  PM_TEST_LINK(path("elsewhere"), path("out.zip"));
  ZipWriter zip;
  zip.add_bytes("a", "b");
  ASSERT_TRUE(zip.write(path("out.zip")));
  EXPECT_FALSE(test::is_link(path("out.zip")));
  // Writing through the link would have overwritten this file with the archive.
  EXPECT_EQ(read_text(path("elsewhere")), "keep");
}

}  // namespace
}  // namespace pm
