#include "storage/folder_copy.hpp"

#include <system_error>

namespace pm {
namespace fs = std::filesystem;

namespace {

Status os_failure(const std::error_code& ec) {
  return fail(ec.category() == std::system_category() || ec.category() == std::generic_category()
                  ? os_error_text(ec.value())
                  : ec.message());
}

}  // namespace

Status copy_folder_no_links(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return os_failure(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return os_failure(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return os_failure(ec);
    // The entry itself, never what a link names: the link test comes before the folder test
    // so that a linked folder is refused too.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return os_failure(ec);
    if (fs::is_symlink(status)) return fail(std::string(kSavesHoldLink));
    const fs::path to = target / it->path().filename();
    if (fs::is_directory(status)) {
      if (auto copied = copy_folder_no_links(it->path(), to); !copied) return copied;
      continue;
    }
    fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec);
    if (ec) return os_failure(ec);
  }
  if (ec) return os_failure(ec);
  return {};
}

}  // namespace pm
