/*
 * Keeps downloads in a folder under their digests as names, and puts runtime files into a version
 * folder. Cached bytes are hashed again on every read, and archive contents are checked both as a
 * whole and per entry. Both the cache and the version folder are written through a temporary file
 * in the destination's own folder, then a rename, so an unfinished write does not take the final
 * name. Placement does not hash what it is given: the caller must have verified the bytes before.
 */
#include "runtime/providers_cache.hpp"

#include <atomic>
#include <system_error>

#include "archive/zip_entry_reader.hpp"
#include "archive/zip_extract.hpp"
#include "platform/files.hpp"
#include "platform/self.hpp"
#include "releases/catalog.hpp"
#include "runtime/providers.hpp"
#include "runtime/temp_names.hpp"
#include "state/paths.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> placement_counter{0};

// Sixty-four characters of 0-9 and a-f leave no room for a separator, a dot or a drive letter.
bool is_digest_name(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string unexpected_link(std::string_view relative) {
  return "Unexpected link: " + std::string(relative);
}

// True also when the size cannot be read: such a file is no file to keep.
bool plain_file_empty(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // On failure file_size returns the largest value rather than zero, so the error has to be asked
  // as well.
  return ec || size == 0;
}

}  // namespace

Result<fs::path> downloads_dir() {
  auto launcher = launcher_dir();
  if (!launcher) return fail(launcher.error());
  return *launcher / "downloads";
}

std::optional<std::string> read_cached_download(const fs::path& folder, std::string_view digest) {
  if (!is_digest_name(digest)) return std::nullopt;
  auto bytes = read_whole_file(folder / path_from_utf8(digest));
  // A truncated or altered entry reads as a miss, just like an absent one.
  if (!bytes || !sha256_matches(digest, *bytes)) return std::nullopt;
  return std::move(*bytes);
}

// Storing is best effort: every failure returns silently, and the cost is only that a later read
// misses.
void store_cached_download(const fs::path& folder, std::string_view digest,
                           std::string_view bytes) {
  // The name is the digest; anything else would let a caller name a file outside.
  if (!is_digest_name(digest)) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;
  auto created = create_temp_file(folder, std::string(digest) + ".", ".part");
  if (!created) return;
  auto& [temporary, file] = *created;
  const bool written = file.write(bytes) && file.close();
  if (written) {
    const fs::path entry = folder / path_from_utf8(digest);
    // When the first rename fails, the old entry is removed and the rename tried once more. If
    // that fails too, the cache simply lacks this entry.
    if (!rename_path(temporary, entry)) {
      fs::remove(entry, ec);
      (void)rename_path(temporary, entry);
    }
  }
  // After a successful rename nothing stands at this name and the call does nothing; on the other
  // paths it clears the temporary file.
  fs::remove(temporary, ec);
}

// Never downloads: a missing or damaged entry gives the reinstall text.
Result<std::string> cached_download(std::string_view digest) {
  auto folder = downloads_dir();
  if (!folder) return fail(folder.error());
  if (auto bytes = read_cached_download(*folder, digest)) return std::move(*bytes);
  return fail(std::string(kReinstallText));
}

Result<std::string> extract_verified_file(std::string_view archive, std::string_view archive_sha256,
                                          std::string_view entry, std::string_view entry_sha256) {
  // The whole archive is hashed before the ZIP reader parses any of it.
  if (!sha256_matches(archive_sha256, archive)) {
    return fail("the official archive is not the expected one: nothing was installed");
  }
  auto reader = ZipEntryReader::open_bytes(archive);
  if (!reader) return fail(reader.error());
  auto content = reader->read_entry(entry, kEntryReadLimit);
  if (!content) return fail(content.error());
  if (!sha256_matches(entry_sha256, *content)) {
    return fail(std::string(entry) + " is not the expected file: nothing was installed");
  }
  return std::move(*content);
}

// "D3D12/D3D12Core.dll" gives "D3D12" and "D3D12Core.dll"; an empty text gives one empty part. The
// views point into the argument, which must outlive them.
std::vector<std::string_view> runtime_path_components(std::string_view relative) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative.find('/', start);
    parts.push_back(
        relative.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

Status check_runtime_path(const fs::path& version_folder, std::string_view relative,
                          bool create_folders) {
  // A path that enclosed_entry_name would change in any way is refused, not used in its changed
  // form.
  if (!is_valid_runtime_path(relative) || enclosed_entry_name(relative) != relative) {
    return fail("Invalid library path");
  }
  const std::vector<std::string_view> parts = runtime_path_components(relative);
  // Walks down one component at a time, so a link in the middle is met before anything below it is
  // touched. For "fsr/a.dll" with no "fsr" yet, the folder is created and the walk ends at the
  // absent file, which is never created here. The version folder itself is not examined.
  fs::path at = version_folder;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    at /= path_from_utf8(parts[i]);
    const bool last = i + 1 == parts.size();
    std::error_code ec;
    const fs::file_type type = entry_type(at, ec);
    switch (type) {
      case fs::file_type::not_found:
        // Nothing below a missing entry can be a link yet.
        if (last || !create_folders) return {};
        // create_directory also returns false, without an error, when the folder already exists,
        // so only a set error code counts as failure.
        if (!fs::create_directory(at, ec) && ec) return fail(os_error_text(ec));
        if (entry_type(at, ec) != fs::file_type::directory) {
          return fail(unexpected_link(relative));  // something else took the name meanwhile
        }
        break;
      case fs::file_type::directory:
        break;  // a folder in the target's place is left for the rename to refuse
      case fs::file_type::regular:
        if (!last) return fail(os_error_text(std::errc::not_a_directory));
        break;
      case fs::file_type::none:
        return fail(ec ? os_error_text(ec) : os_error_text(std::errc::io_error));
      default:
        // A symbolic link, or a kind the system gives links and junctions of its own.
        return fail(unexpected_link(relative));
    }
  }
  return {};
}

// "sl.common.dll" gives "sl.common.dll." and "license.txt" gives "license.dll.": the original
// extension is dropped and ".dll." always added.
std::string placement_temp_prefix(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A leading dot starts a name, not an extension.
  const std::string_view stem =
      dot == std::string_view::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  return std::string(stem) + ".dll.";
}

std::string placement_temp_name(std::string_view file_name, std::uint64_t number) {
  return temp_name(placement_temp_prefix(file_name), number, ".part");
}

Status place_runtime_file(const fs::path& version_folder, std::string_view relative,
                          std::string_view bytes, bool replace) {
  const std::uint64_t number = placement_counter++;
  std::error_code ec;
  fs::create_directories(version_folder, ec);
  if (ec) return fail(os_error_text(ec));
  // Runs before the temporary file is opened, because it also creates the parent folders that file
  // needs.
  if (auto checked = check_runtime_path(version_folder, relative, true); !checked) return checked;
  const fs::path target = version_folder / path_from_utf8(relative);
  const fs::path temporary = target.parent_path() / path_from_utf8(placement_temp_name(
                                                        utf8_of(target.filename()), number));

  // The number is fresh in this process, so whatever stands at the name was left behind.
  clear_dead_leftovers(temporary.parent_path(), placement_temp_prefix(utf8_of(target.filename())),
                       ".part");
  auto file = OutputFile::create_fresh(temporary);
  if (!file) return fail(file.error());
  Status outcome = file->write(bytes);
  // The file is closed even after a failed write, and the write's error is the one kept.
  if (auto closed = file->close(); outcome && !closed) outcome = closed;
  if (outcome) {
    // Without replace, a non-empty plain file stays as it is and the call still succeeds. An empty
    // file is overwritten either way.
    if (replace || !is_plain_file(target) || plain_file_empty(target)) {
      outcome = rename_path(temporary, target);
    }
  }
  fs::remove(temporary, ec);
  return outcome;
}

}  // namespace pm
