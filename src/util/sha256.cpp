/*
 * Text conveniences over Sha256 that do not depend on which cryptographic library computes the
 * digest.
 */
#include "util/sha256.hpp"

namespace pm {

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

std::string Sha256::finish_hex() { return to_hex(finish()); }

std::string to_hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (std::uint8_t byte : digest) {
    // The high half goes first, so 0x0f becomes "0f" and 32 bytes fill the 64 reserved characters.
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish_hex();
}

}  // namespace pm
