#include "releases/download_lanes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// Bytes that differ at every offset, so a chunk written out of place shows.
std::string counting_bytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

Engine one_part(const std::string& bytes) {
  Engine e;
  e.tag = "v9.0.0";
  e.parts.push_back({"a.zip.001", bytes.size(), sha256_hex(bytes)});
  e.zip_sha256 = sha256_hex(bytes);
  e.zip_size = bytes.size();
  return e;
}

// Every chunk size pattern a network gives: tiny, TLS-record sized, empty, and one larger than
// the ring itself (which the lanes take in pieces but report once).
TEST(DownloadLanes, ReportsEachChunkOnceInOrderAfterItIsWrittenAndHashed) {
  const std::vector<std::vector<std::size_t>> patterns = {
      {1, 3, 16384, 0, 16384, 5},
      {kDownloadRingBytes + 12345, 1},
      {kDownloadRingBytes / 2 + 1, kDownloadRingBytes / 2 + 1, kDownloadRingBytes / 2 + 1}};
  for (const auto& sizes : patterns) {
    std::vector<std::size_t> chunks;
    std::size_t total = 0;
    // Many rounds of the pattern, so the ring wraps several times.
    while (total < 3 * kDownloadRingBytes) {
      for (std::size_t size : sizes) {
        chunks.push_back(size);
        total += size;
      }
    }
    const std::string bytes = counting_bytes(total);
    const Engine engine = one_part(bytes);
    test::TempDir temp;
    const fs::path path = temp.path() / "download.bin";
    auto file = OutputFile::create_fresh(path);
    ASSERT_TRUE(file);
    ZipPartsCheck check(engine);
    std::mutex mutex;
    std::vector<std::uint64_t> reports;
    std::vector<std::uint64_t> on_disk;
    auto lanes = DownloadLanes::start(
        check, *file,
        [&](std::uint64_t done, std::uint64_t all) {
          EXPECT_EQ(all, total);
          std::error_code ec;
          const auto size = fs::file_size(path, ec);
          std::lock_guard lock(mutex);
          reports.push_back(done);
          on_disk.push_back(size);
        },
        total);
    ASSERT_TRUE(lanes);
    std::uint64_t done = 0;
    std::vector<std::uint64_t> expected;
    for (std::size_t size : chunks) {
      ASSERT_TRUE(zip_parts_admit(check, size));
      done += size;
      ASSERT_TRUE(lanes->push(std::string_view(bytes).substr(done - size, size), done));
      expected.push_back(done);
    }
    ASSERT_TRUE(lanes->drain());
    // Drained: both digests are complete and the part closes.
    EXPECT_TRUE(zip_parts_end_part(check));
    ASSERT_TRUE(lanes->close());
    lanes.reset();
    ASSERT_TRUE(file->close());
    EXPECT_TRUE(zip_parts_finish(std::move(check)));
    EXPECT_EQ(reports, expected);
    for (std::size_t i = 0; i < reports.size(); ++i) {
      ASSERT_GE(on_disk[i], reports[i]) << "reported before it was written: chunk " << i;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(written == bytes);
  }
}

TEST(DownloadLanes, AWriteErrorIsAnsweredAndNothingMoreIsReported) {
  const std::string bytes = counting_bytes(1 << 20);
  const Engine engine = one_part(bytes);
  test::TempDir temp;
  auto file = OutputFile::create_fresh(temp.path() / "download.bin");
  ASSERT_TRUE(file);
  // A closed file fails every write, as a full disk would.
  ASSERT_TRUE(file->close());
  ZipPartsCheck check(engine);
  std::atomic<int> reports{0};
  auto lanes = DownloadLanes::start(
      check, *file, [&](std::uint64_t, std::uint64_t) { ++reports; }, bytes.size());
  ASSERT_TRUE(lanes);
  Status first;
  for (std::size_t at = 0; at < bytes.size() && first; at += 4096) {
    (void)zip_parts_admit(check, 4096);
    first = lanes->push(std::string_view(bytes).substr(at, 4096), at + 4096);
  }
  const Status drained = lanes->drain();
  ASSERT_FALSE(drained);
#ifdef _WIN32
  // The system's words for ERROR_INVALID_HANDLE, which differ between Windows and Wine.
  EXPECT_EQ(drained.error(), os_error_text(6));
  EXPECT_TRUE(drained.error().ends_with(" (os error 6)")) << drained.error();
#else
  EXPECT_EQ(drained.error(), "Bad file descriptor (os error 9)");
#endif
  if (!first) {
    EXPECT_EQ(first.error(), drained.error());
  }
  EXPECT_FALSE(lanes->close());
  EXPECT_EQ(reports.load(), 0);
}

}  // namespace
}  // namespace pm
