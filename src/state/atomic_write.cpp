#include "state/atomic_write.hpp"

#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "platform/files.hpp"
#include "util/os_error.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

std::string lock_key(const fs::path& target) {
  std::error_code ec;
  fs::path absolute = fs::absolute(target, ec);
  return (ec ? target : absolute).lexically_normal().string();
}

// One lock per file for the life of the process; the launcher writes a handful of files.
std::recursive_mutex& lock_for(const fs::path& target) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> locks;
  std::lock_guard guard(registry_mutex);
  auto& slot = locks[lock_key(target)];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

}  // namespace

FileUpdateLock::FileUpdateLock(const fs::path& target) : lock_(lock_for(target)) {}

fs::path atomic_temp_path(const fs::path& target) {
  fs::path temp = target;
  temp.replace_extension("tmp");
  return temp;
}

Status atomic_write_file(const fs::path& target, std::string_view content) {
  // Two writers of one target share the temporary name; without turns their bytes could mix.
  FileUpdateLock turn(target);
  const fs::path parent = target.parent_path();
  std::error_code ec;
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return fail(os_error_text(ec));
  }
  const fs::path temp = atomic_temp_path(target);
  // Whatever stands at the temporary name (the leftover of a killed write, or a link someone
  // planted there) is removed first and the file is made anew without following links, so
  // the content can only land beside the target.
  auto file = OutputFile::create_fresh(temp);
  if (!file) return fail(file.error());
  if (auto written = file->write(content); !written) return written;
  if (auto synced = file->sync(); !synced) return synced;
  if (auto closed = file->close(); !closed) return closed;
  fs::rename(temp, target, ec);
  if (ec) return fail(os_error_text(ec));
  // The new content is in place either way; syncing the folder only makes the rename itself
  // survive a power cut, so its failure is not the write's failure.
  (void)sync_folder(parent);
  return {};
}

}  // namespace pm
