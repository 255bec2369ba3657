#pragma once
// Deterministic bytes for the benchmarks' archives: xorshift output, which neither compresses
// nor hashes any faster than real game data would.
#include <cstdint>
#include <string>

namespace pm::bench {

inline std::string xorshift_bytes(std::size_t n, std::uint32_t seed) {
  std::string out(n, '\0');
  std::uint32_t x = seed;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

}  // namespace pm::bench
