#pragma once
// Verifies a split ZIP archive while its parts stream in: each part's length and SHA-256,
// then the SHA-256 of all the bytes together. Nothing is ever read back from disk.
#include <cstdint>
#include <string_view>

#include "releases/catalog.hpp"
#include "util/result.hpp"
#include "util/sha256.hpp"

namespace pm {

struct ZipPartsCheck {
  explicit ZipPartsCheck(const Engine& entry) : engine(&entry) {}
  const Engine* engine;
  std::size_t index = 0;
  std::uint64_t received = 0;
  Sha256 part_digest;
  Sha256 whole_digest;
};

Status zip_parts_feed(ZipPartsCheck& check, std::string_view chunk);
// The length checks of zip_parts_feed alone, for a caller that feeds both digests itself
// (elsewhere, in order) before it ends the part.
Status zip_parts_admit(ZipPartsCheck& check, std::size_t size);
Status zip_parts_end_part(ZipPartsCheck& check);
Status zip_parts_finish(ZipPartsCheck check);

}  // namespace pm
