#include "platform/file_attributes.hpp"

#include <system_error>

#include "util/path_text.hpp"

namespace pm {

namespace fs = std::filesystem;

// Following a link here always ends on the file itself, so what is read never is a link;
// and Linux has no application execution aliases.
FollowedAttributes followed_attributes(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return {};
  FollowedAttributes read;
  read.outcome = AttributeRead::Read;
  read.attributes.directory = fs::is_directory(status);
  return read;
}

std::optional<PathAttributes> entry_attributes(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  PathAttributes attributes;
  attributes.directory = fs::is_directory(status);
  if (fs::is_symlink(status)) {
    attributes.reparse_point = true;
    attributes.name_surrogate = true;
  }
  return attributes;
}

}  // namespace pm

namespace pm {

std::filesystem::file_type entry_type(const std::filesystem::path& path, std::error_code& ec) {
  return std::filesystem::symlink_status(path, ec).type();
}

}  // namespace pm
