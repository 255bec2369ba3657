#include "platform/file_attributes.hpp"

#include <system_error>

#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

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

std::filesystem::file_type entry_type(const std::filesystem::directory_entry& entry,
                                      std::error_code& ec) {
  // The entry's own tests answer from the kind the listing gave, where it gave one; an entry
  // that is no link has the same kind followed or not.
  if (entry.is_symlink(ec)) return std::filesystem::file_type::symlink;
  if (!ec && entry.is_directory(ec)) return std::filesystem::file_type::directory;
  if (!ec && entry.is_regular_file(ec)) return std::filesystem::file_type::regular;
  return entry.symlink_status(ec).type();
}

void remove_entry(const std::filesystem::path& path, std::error_code& ec) {
  std::filesystem::remove(path, ec);
}

}  // namespace pm
