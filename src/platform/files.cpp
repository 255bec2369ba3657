// The parts of the file functions that every platform shares, built on its primitives.
#include "platform/files.hpp"

#include "util/sha256.hpp"

namespace pm {

Result<std::string> file_sha256_hex(const std::filesystem::path& path) {
  Sha256 hasher;
  auto read = read_file_pieces(path, std::size_t{1} << 20,
                               [&](std::string_view piece) { hasher.update(piece); });
  if (!read) return fail(read.error());
  return hasher.finish_hex();
}

}  // namespace pm
