#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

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
  EXPECT_EQ(file_sha256_hex(dir.path()),
            std::unexpected(std::string("Is a directory (os error 21)")));
}

}  // namespace
}  // namespace pm
