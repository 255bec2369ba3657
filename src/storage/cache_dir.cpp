#include "storage/cache_dir.hpp"

#include <filesystem>
#include <system_error>

#include "platform/files.hpp"
#include "state/paths.hpp"
#include "storage/busy.hpp"
#include "storage/cache_places.hpp"
#include "storage/preparation_files.hpp"
#include "tasks/operation_flags.hpp"
#include "util/folder_text.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// The path as it is written: ".." and "." resolved by text and no trailing separator, so that
// the file names the folder the reader of the file will take.
fs::path tidy(const fs::path& path) {
  fs::path tidy = path.lexically_normal();
  while (!tidy.has_filename() && tidy.has_relative_path()) tidy = tidy.parent_path();
  return tidy;
}

bool is_link(const fs::path& path) {
  std::error_code ec;
  return entry_type(path, ec) == std::filesystem::file_type::symlink;
}

Status write_override(const fs::path& file, std::string_view text) {
  auto out = OutputFile::create_fresh(file);
  if (!out) return fail(out.error());
  if (auto written = out->write(text); !written) return written;
  return out->close();
}

}  // namespace

Status storage_set_cache_dir_blocking(const std::optional<std::string>& folder) {
  if (auto busy = check_storage_busy()) return fail(*busy);
  // Refused before a background preparation is stopped: such a name could be neither shown
  // nor typed back, yet the folder would be made and handed to the game.
  if (folder) {
    if (auto plain = check_folder_text(*folder); !plain) return plain;
  }
  stop_background_preparation();
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  const fs::path file = *data_dir / kCacheOverrideFile;

  std::error_code ec;
  if (!folder) {
    if (path_is_taken(file)) {
      fs::remove(file, ec);
      if (ec) return fail(os_error_text(ec));
    }
    return {};
  }

  const fs::path chosen = tidy(path_from_utf8(*folder));
  if (folder->empty() || !chosen.is_absolute() || !fs::is_directory(fs::status(chosen, ec))) {
    return fail(std::string(kNoSuchFolderForCacheText));
  }
  const bool named_so = chosen.filename() == fs::path(std::string(kSharedCacheName));
  const fs::path cache = named_so ? chosen : chosen / std::string(kSharedCacheName);
  // The cache folder's reader takes it only when its parent is a real folder, and a cache in
  // a link could be neither measured nor deleted: a link here would make the choice a silent
  // no-op.
  if (is_link(cache.parent_path()) || is_link(cache)) {
    return fail(std::string(kCacheFolderLinkText));
  }
  fs::create_directories(cache, ec);
  if (ec) return fail(std::string(kCannotWriteThereText) + os_error_text(ec));
  fs::create_directories(*data_dir, ec);
  if (ec) return fail(os_error_text(ec));
  return write_override(file, lossy_utf8_of(cache));
}

Result<std::uint64_t> storage_delete_cache_blocking(std::string_view id) {
  if (auto busy = check_storage_busy()) return fail(*busy);
  // Of two deletions that passed the guard together only the one that takes the flag goes on.
  auto hold = CachesDeletingHold::take();
  if (!hold) return fail(std::string(kCachesDeletingText));
  stop_background_preparation();
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  auto freed = delete_cache_folder(*data_dir, id);
  if (!freed) return fail(freed.error());
  if (id == "preload") {
    if (auto dropped = drop_prepared_marker(); !dropped) return fail(dropped.error());
  }
  return *freed;
}

}  // namespace pm
