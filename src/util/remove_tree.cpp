/*
 * Deletes a path and what lies below it, children before their folder. remove_tree asks what
 * stands at the path itself, empties it through remove_below if it is a real folder, then removes
 * the entry. The first failure stops the walk and is passed up as text.
 */
#include "util/remove_tree.hpp"

#include <system_error>

#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

Status os_failure(const std::error_code& ec) {
  return fail(ec.category() == std::system_category() || ec.category() == std::generic_category()
                  ? os_error_text(ec)
                  : ec.message());
}

Status remove_below(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return os_failure(ec);
  for (const auto& entry : it) {
    // The entry itself, never what a link or junction points at.
    const auto type = entry_type(entry.path(), ec);
    if (ec) return os_failure(ec);
    if (type == std::filesystem::file_type::directory) {
      if (auto r = remove_below(entry.path()); !r) return r;
    }
    // A folder has been emptied by now, which its removal needs; a link skipped the descent and
    // goes as itself.
    remove_entry(entry.path(), ec);
    if (ec) return os_failure(ec);
  }
  return {};
}

}  // namespace

Status remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  const auto type = entry_type(path, ec);
  if (ec || type == std::filesystem::file_type::not_found) {
    // An absent path counts as success, whether the code reports it or the type alone does.
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    return os_failure(ec);
  }
  if (type == std::filesystem::file_type::directory) {
    if (auto r = remove_below(path); !r) return r;
  }
  remove_entry(path, ec);
  if (ec) return os_failure(ec);
  return {};
}

}  // namespace pm
