#include "storage/folder_copy.hpp"

#include <system_error>

#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

Status os_failure(const std::error_code& ec) {
  return fail(ec.category() == std::system_category() || ec.category() == std::generic_category()
                  ? os_error_text(ec)
                  : ec.message());
}

// Copies below a target folder that exists. A folder of the tree is made only inside the one
// above it: where that one has gone (another writer removed the staging folder the copy
// fills), the copy fails instead of making it again and counting a half tree as whole.
Status copy_below(const fs::path& source, const fs::path& target, const CopyObserver& observer) {
  std::error_code ec;
  fs::directory_iterator it(source, ec);
  if (ec) return os_failure(ec);
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return os_failure(ec);
    // The entry itself, never what a link names: the link test comes before the folder test
    // so that a linked folder is refused too.
    const fs::file_type type = entry_type(*it, ec);
    if (ec) return os_failure(ec);
    if (type == fs::file_type::symlink) return fail(std::string(kSavesHoldLink));
    const fs::path to = target / it->path().filename();
    if (type == fs::file_type::directory) {
      if (!fs::create_directory(to, ec) && (ec || entry_type(to, ec) != fs::file_type::directory)) {
        return ec ? os_failure(ec) : fail(os_error_text(std::errc::file_exists));
      }
      if (auto copied = copy_below(it->path(), to, observer); !copied) return copied;
      continue;
    }
    // A pipe, a socket or a device holds no saved game and cannot be copied as a file (opening
    // a pipe would wait for a writer): it is left out, as the backup leaves it out.
    if (type != fs::file_type::regular) continue;
    // A file of the same name goes first and the copy makes a new one: the C++ library of the
    // Windows build refuses overwrite_existing ("File exists"), and a name removed first is
    // never written through.
    const fs::file_type there = entry_type(to, ec);
    if (there == fs::file_type::regular || there == fs::file_type::symlink) {
      fs::remove(to, ec);
      if (ec) return os_failure(ec);
    }
    ec.clear();
    fs::copy_file(it->path(), to, ec);
    if (ec) return os_failure(ec);
    if (observer) observer(to);
  }
  if (ec) return os_failure(ec);
  return {};
}

}  // namespace

Status copy_folder_no_links(const fs::path& source, const fs::path& target,
                            const CopyObserver& observer) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return os_failure(ec);
  return copy_below(source, target, observer);
}

}  // namespace pm
