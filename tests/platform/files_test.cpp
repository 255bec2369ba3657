#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "support/os_texts.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

// Inside a scope a file is read once: later readers get the same bytes (or the same absence)
// even when the file changed meanwhile; outside any scope, and after it, every read goes to
// the disk again.
TEST(FileReadOnce, AnswersTheFirstReadOfEachPathUntilTheOutermostScopeEnds) {
  test::TempDir dir;
  const auto path = dir.path() / "config.json";
  const auto missing = dir.path() / "missing.txt";
  const auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  };
  write(path, "first");
  {
    const FileReadOnce scope;
    EXPECT_EQ(read_whole_file(path).value_or(""), "first");
    EXPECT_FALSE(read_file_if_present(missing).value().has_value());
    write(path, "second");
    write(missing, "now here");
    {
      const FileReadOnce inner;
      EXPECT_EQ(read_whole_file(path).value_or(""), "first");
    }
    // The inner scope's end forgets nothing.
    EXPECT_EQ(read_file_if_present(path).value().value_or(""), "first");
    EXPECT_FALSE(read_file_if_present(missing).value().has_value());
  }
  EXPECT_EQ(read_whole_file(path).value_or(""), "second");
  EXPECT_EQ(read_whole_file(missing).value_or(""), "now here");
  write(path, "third");
  EXPECT_EQ(read_whole_file(path).value_or(""), "third");
}

// A file takes a new name only where nothing stands: what stands there (a file, a link, even
// one that points nowhere) stays as it was, and so does the file under its old name.
TEST(RenameFileIfFree, TakesOnlyAFreeName) {
  test::TempDir dir;
  const auto write = [](const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  };
  const auto from = dir.path() / "new.part";
  const auto to = dir.path() / "new";
  write(from, "mine");
  write(to, "theirs");
  EXPECT_EQ(rename_file_if_free(from, to), Result<bool>(false));
  EXPECT_EQ(read_whole_file(to).value_or(""), "theirs");
  EXPECT_EQ(read_whole_file(from).value_or(""), "mine");

  std::filesystem::remove(to);
  EXPECT_EQ(rename_file_if_free(from, to), Result<bool>(true));
  EXPECT_EQ(read_whole_file(to).value_or(""), "mine");
  EXPECT_FALSE(std::filesystem::exists(from));

  EXPECT_FALSE(rename_file_if_free(from, dir.path() / "other"));  // nothing to move
#ifndef _WIN32
  const auto dangling = dir.path() / "dangling";
  std::filesystem::create_symlink(dir.path() / "nowhere", dangling);
  EXPECT_EQ(rename_file_if_free(to, dangling), Result<bool>(false));
  EXPECT_TRUE(std::filesystem::is_symlink(dangling));
  EXPECT_EQ(read_whole_file(to).value_or(""), "mine");
#endif
}

TEST(FileSha256, MatchesAOneShotDigestWhateverTheReadSplit) {
  test::TempDir dir;
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (std::size_t size : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                           std::size_t{3} * (1 << 20) + 17}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) ^ (i >> 9));
    auto path = dir.path() / ("f" + std::to_string(size));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    auto digest = file_sha256_hex(path);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, sha256_hex(bytes)) << size;
    EXPECT_EQ(digest->find_first_not_of("0123456789abcdef"), std::string::npos);
  }
}

TEST(FileSha256, AMissingFileOrAFolderIsTheSystemsError) {
  test::TempDir dir;
  EXPECT_EQ(file_sha256_hex(dir.path() / "missing"),
            std::unexpected(std::string(os_error_text(ENOENT))));
  EXPECT_EQ(file_sha256_hex(dir.path()), std::unexpected(test::folder_opened_as_file_text()));
}

// The tail is the file's last bytes, and says whether anything came before them.
TEST(FileTail, IsTheLastBytesAndSaysWhetherTheFileWasLonger) {
  test::TempDir dir;
  const auto path = dir.path() / "run.log";
  std::ofstream(path, std::ios::binary) << "0123456789";
  struct Case {
    std::size_t max_bytes;
    std::string bytes;
    bool cut;
  };
  for (const Case& c : std::vector<Case>{{100, "0123456789", false},
                                         {10, "0123456789", false},
                                         {9, "123456789", true},
                                         {1, "9", true},
                                         {0, "", true}}) {
    const auto tail = read_file_tail(path, c.max_bytes);
    ASSERT_TRUE(tail) << tail.error();
    EXPECT_EQ(tail->bytes, c.bytes) << c.max_bytes;
    EXPECT_EQ(tail->cut, c.cut) << c.max_bytes;
  }
  EXPECT_EQ(read_file_tail(dir.path() / "missing", 10).error(), os_error_text(ENOENT));
  EXPECT_EQ(read_file_tail(dir.path(), 10).error(), test::folder_opened_as_file_text());
}

// A range is the bytes from its offset on, fewer at the end of the file and none past it.
TEST(FileRange, IsTheBytesFromTheOffsetAsFarAsTheFileGoes) {
  test::TempDir dir;
  const auto path = dir.path() / "progress.txt";
  std::ofstream(path, std::ios::binary) << "0123456789";
  struct Case {
    std::uint64_t offset;
    std::size_t size;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 4, ""}, {20, 4, ""}, {3, 0, ""}}) {
    std::string into(c.size, '\0');
    const auto got = read_file_range(path, c.offset, into);
    ASSERT_TRUE(got) << got.error();
    into.resize(*got);
    EXPECT_EQ(into, c.bytes) << c.offset << " " << c.size;
  }
  char byte;
  EXPECT_EQ(read_file_range(dir.path() / "missing", 0, std::span<char>(&byte, 1)).error(),
            os_error_text(ENOENT));
  EXPECT_EQ(read_file_range(dir.path(), 0, std::span<char>(&byte, 1)).error(),
            test::folder_opened_as_file_text());
}

}  // namespace
}  // namespace pm
