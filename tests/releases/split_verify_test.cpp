/*
 * Drives the check of a zip that arrives in parts, comparing the exact error text of the first
 * failure. engine_of() derives sizes and digests from good parts, so a case only has to change
 * what is delivered or one expected digest. run() keeps the order the check works in: feed a
 * part's chunks, end that part, and finish once after the last, which consumes the check.
 */
#include "releases/split_verify.hpp"

#include <gtest/gtest.h>

#include "util/sha256.hpp"

namespace pm {
namespace {

Engine engine_of(const std::vector<std::string>& parts) {
  Engine e;
  e.tag = "v9.0.0";
  e.zip_name = "a.zip";
  std::string whole;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Part names count from 1, so parts[0] is "a.zip.001", the name the expected errors carry. The
    // fixed "00" gives three digits for up to nine parts.
    e.parts.push_back({"a.zip.00" + std::to_string(i + 1), parts[i].size(), sha256_hex(parts[i])});
    whole += parts[i];
  }
  e.zip_sha256 = sha256_hex(whole);
  e.zip_size = whole.size();
  return e;
}

// Feeds every part in chunks of `chunk` bytes; the first failure is the answer.
Status run(const Engine& e, const std::vector<std::string>& parts, std::size_t chunk) {
  ZipPartsCheck check(e);
  for (const std::string& part : parts) {
    // substr shortens the last chunk: 333 bytes in sevens end with 4 bytes at offset 329. A chunk
    // of 0 would never advance.
    for (std::size_t at = 0; at < part.size(); at += chunk) {
      if (auto ok = zip_parts_feed(check, std::string_view(part).substr(at, chunk)); !ok) return ok;
    }
    if (auto ok = zip_parts_end_part(check); !ok) return ok;
  }
  return zip_parts_finish(std::move(check));
}

TEST(ZipPartsCheck, VerifiesEveryPartAndTheWhole) {
  const std::vector<std::string> parts = {std::string(1000, 'x'), std::string(333, 'y'), "z"};
  const Engine e = engine_of(parts);
  for (std::size_t chunk : {1u, 7u, 1000u, 5000u}) EXPECT_TRUE(run(e, parts, chunk)) << chunk;

  struct Case {
    const char* what;
    std::vector<std::string> delivered;
    std::string error;
  };
  std::string corrupted = parts[1];
  // Flipping one bit keeps the length, so only the digest can reveal the change.
  corrupted[100] ^= 1;
  const std::vector<Case> cases = {
      {"one corrupted part", {parts[0], corrupted, parts[2]}, "SHA-256 mismatch in a.zip.002"},
      {"a part one byte long", {parts[0] + "x", parts[1], parts[2]}, "Oversized a.zip.001"},
      {"a part one byte short", {parts[0].substr(1), parts[1], parts[2]}, "Incomplete a.zip.001"},
      {"an extra part", {parts[0], parts[1], parts[2], "w"}, "more data than the catalog lists"},
      {"a missing part", {parts[0], parts[1]}, "missing parts"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(e, c.delivered, 64), std::unexpected(c.error)) << c.what;
  }
  Engine wrong_whole = e;
  // Every part still matches its own digest, so the failure comes from the whole and names the
  // tag, not a part.
  wrong_whole.zip_sha256 = sha256_hex("other");
  EXPECT_EQ(run(wrong_whole, parts, 64), std::unexpected(std::string("v9.0.0 SHA-256 mismatch")));
  Engine upper = e;
  // Digests are compared with letter case: the same hex digits in capitals do not match.
  for (char& c : upper.parts[0].sha256) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(run(upper, parts, 64), std::unexpected(std::string("SHA-256 mismatch in a.zip.001")));
}

TEST(ZipPartsCheck, AnExcessInsideOneChunkAndEmptyChunks) {
  const std::vector<std::string> parts = {"abcd", "ef"};
  const Engine e = engine_of(parts);
  ZipPartsCheck check(e);
  EXPECT_TRUE(zip_parts_feed(check, ""));
  EXPECT_TRUE(zip_parts_feed(check, "ab"));
  // Two of the four bytes are already in, so these three make five: the chunk is refused although
  // its first two bytes would fit.
  EXPECT_EQ(zip_parts_feed(check, "cdX"), std::unexpected(std::string("Oversized a.zip.001")));

  ZipPartsCheck fresh(e);
  EXPECT_EQ(zip_parts_end_part(fresh), std::unexpected(std::string("Incomplete a.zip.001")));
}

TEST(ZipPartsCheck, EachPartDigestStartsClean) {
  // The second part alone has the digest of its own bytes, whatever came before.
  const std::vector<std::string> parts = {"first", "second"};
  EXPECT_TRUE(run(engine_of(parts), parts, 3));
}

}  // namespace
}  // namespace pm
