#include "platform/claimed_file.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "util/path_text.hpp"

namespace pm {

namespace fs = std::filesystem;

Result<std::optional<fs::path>> claim_new_file(
    std::size_t count, const std::function<fs::path(std::size_t)>& candidate) {
  for (std::size_t n = 0; n < count; ++n) {
    fs::path path = candidate(n);
    if (path_is_taken(path)) continue;
    auto created = OutputFile::create_new(path);
    if (!created) {
      // Taken meanwhile by another writer: the next candidate.
      if (path_is_taken(path)) continue;
      return fail(created.error());
    }
    if (auto closed = created->close(); !closed) {
      std::error_code ec;
      fs::remove(path, ec);
      return fail(closed.error());
    }
    return std::optional<fs::path>(std::move(path));
  }
  return std::optional<fs::path>();
}

}  // namespace pm
