#include "platform/claimed_file.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "util/path_text.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {
constexpr int kAttemptsPerName = 3;
}  // namespace

Result<std::optional<fs::path>> claim_new_file(
    std::size_t count, const std::function<fs::path(std::size_t)>& candidate) {
  for (std::size_t n = 0; n < count; ++n) {
    fs::path path = candidate(n);
    for (int attempt = 1;; ++attempt) {
      if (path_is_taken(path)) break;
      auto created = OutputFile::create_new(path);
      if (created) {
        if (auto closed = created->close(); !closed) {
          std::error_code ec;
          fs::remove(path, ec);
          return fail(closed.error());
        }
        return std::optional<fs::path>(std::move(path));
      }
      // Taken meanwhile by another writer: the next candidate. Free again by now (a staging
      // name another writer held and has moved on from): this one once more, a few times.
      if (path_is_taken(path)) break;
      if (attempt == kAttemptsPerName) return fail(created.error());
    }
  }
  return std::optional<fs::path>();
}

}  // namespace pm
