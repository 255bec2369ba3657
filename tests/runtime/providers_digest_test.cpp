/*
 * Checks the digest comparison that the runtime checks rest on, for files through
 * verify_file_sha256 and for bytes in memory through sha256_matches. Both take an expected digest
 * as text and accept nothing but the 64 lower-case hex digits of the whole content. A path that
 * cannot be read as a file gives false, not an error.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.hpp"
#include "runtime/providers.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Binary mode matters: in text mode Windows would turn newline bytes into two, and the digest of
// the string would no longer be that of the file.
void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Changes just the letters a to f, the ones a hex digest can contain.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

TEST(FileDigestCheck, OnlyTheExactLowerCaseDigestOfTheWholeContentMatches) {
  test::TempDir dir;
  // Several MiB that do not end on a 1 MiB boundary: many full reads and a short last one.
  std::string big((5u << 20) + 12'345, '\0');
  // Varies the bytes, so that the content is not one repeated value.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 9));
  write(dir.path() / "big.bin", big);
  write(dir.path() / "empty.bin", "");
  fs::create_directories(dir.path() / "folder");
  const std::string digest = sha256_hex(big);
  // Confirms the constant before the cases lean on it, both as a match and as a wrong digest.
  ASSERT_EQ(sha256_hex(""), kEmptyDigest);

  struct Case {
    std::string what;
    fs::path file;
    std::string expected;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"the digest of the whole content", dir.path() / "big.bin", digest, true},
      {"upper case", dir.path() / "big.bin", upper(digest), false},
      {"with a sha256: prefix", dir.path() / "big.bin", "sha256:" + digest, false},
      {"with a trailing newline", dir.path() / "big.bin", digest + "\n", false},
      {"one digit short", dir.path() / "big.bin", digest.substr(1), false},
      {"another file's digest", dir.path() / "big.bin", kEmptyDigest, false},
      {"an empty file and the empty digest", dir.path() / "empty.bin", kEmptyDigest, true},
      {"an empty file and the empty text", dir.path() / "empty.bin", "", false},
      {"a folder", dir.path() / "folder", kEmptyDigest, false},
      {"a missing file", dir.path() / "missing.bin", kEmptyDigest, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_file_sha256(c.file, c.expected), c.matches) << c.what;
  }
}

TEST(FileDigestCheck, AFileOpenForWritingElsewhereIsStillRead) {
  test::TempDir dir;
  auto open = OutputFile::create_new(dir.path() / "busy.bin");
  ASSERT_TRUE(open);
  ASSERT_TRUE(open->write("being written"));
  // The writer is still open here. The check must share the file with it and see the bytes already
  // written.
  EXPECT_TRUE(verify_file_sha256(dir.path() / "busy.bin", sha256_hex("being written")));
}

TEST(FileDigestCheck, BytesInMemoryFollowTheSameRule) {
  EXPECT_TRUE(sha256_matches(kEmptyDigest, ""));
  EXPECT_FALSE(sha256_matches(sha256_hex("x"), ""));
  EXPECT_TRUE(sha256_matches(sha256_hex("runtime"), "runtime"));
  // Upper case and a trailing space are refused here too; the expected text is not normalised
  // first.
  EXPECT_FALSE(sha256_matches(upper(sha256_hex("runtime")), "runtime"));
  EXPECT_FALSE(sha256_matches(sha256_hex("runtime") + " ", "runtime"));
}

}  // namespace
}  // namespace pm
