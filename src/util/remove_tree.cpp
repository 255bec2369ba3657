#include "util/remove_tree.hpp"

#include <system_error>

namespace pm {
namespace {

Status os_failure(const std::error_code& ec) {
  return fail(ec.category() == std::system_category() || ec.category() == std::generic_category()
                  ? os_error_text(ec.value())
                  : ec.message());
}

Status remove_below(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return os_failure(ec);
  for (const auto& entry : it) {
    // symlink_status: the entry itself, never what a link points at.
    auto status = entry.symlink_status(ec);
    if (ec) return os_failure(ec);
    if (std::filesystem::is_directory(status)) {
      if (auto r = remove_below(entry.path()); !r) return r;
    }
    std::filesystem::remove(entry.path(), ec);
    if (ec) return os_failure(ec);
  }
  return {};
}

}  // namespace

Status remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    if (!ec || ec == std::errc::no_such_file_or_directory) return {};
    return os_failure(ec);
  }
  if (std::filesystem::is_directory(status)) {
    if (auto r = remove_below(path); !r) return r;
  }
  std::filesystem::remove(path, ec);
  if (ec) return os_failure(ec);
  return {};
}

}  // namespace pm
