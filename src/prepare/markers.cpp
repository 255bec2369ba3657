/*
 * Locates the shared shader cache folder and keeps the marker files that say which builds were
 * prepared, as a map from "digest:suffix" to a time. Reads go through read_marker, where a damaged
 * or missing file counts as an empty map; writes go through update_marker, which holds the file's
 * lock from the read to the write. The launcher's marker takes its digest from the executable
 * itself, the marker for sets from the version's build-info.json. Executable digests are
 * remembered in one process-wide table behind a mutex.
 */
#include "prepare/markers.hpp"

#include <mutex>
#include <vector>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "prepare/launch_facts.hpp"
#include "state/atomic_write.hpp"
#include "state/paths.hpp"
#include "util/ascii.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

struct FileDigestEntry {
  fs::path path;
  std::uint64_t size = 0;
  fs::file_time_type modified;
  std::string digest;
};

struct FileDigestCache {
  std::mutex mutex;
  std::vector<FileDigestEntry> entries;
};

FileDigestCache& digest_cache() {
  static FileDigestCache cache;
  return cache;
}

// The caller holds cache.mutex; taking it here again would lock it twice on one thread.
void drop_digests_locked(FileDigestCache& cache, const fs::path& file) {
  std::erase_if(cache.entries, [&](const FileDigestEntry& entry) { return entry.path == file; });
}

std::optional<std::string> read_utf8_text(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

PreparedMap read_marker(const fs::path& file) {
  const auto text = read_utf8_text(file);
  return text ? parse_prepared_map(*text) : PreparedMap{};
}

// Read, change and write one marker file under that file's lock, so that two preparations
// ending together both keep their member.
Status update_marker(const fs::path& file, const std::string& name, std::uint64_t value) {
  FileUpdateLock lock(file);
  // A marker that cannot be parsed reads as empty, so the write below replaces it with a map of
  // this one member.
  PreparedMap map = read_marker(file);
  map.insert_or_assign(name, value);
  std::error_code ec;
  // A folder that already exists is no error here, which is why ec is checked and not the returned
  // bool.
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail(os_error_text(ec));
  return atomic_write_file(file, serialize_prepared_map(map));
}

// The last component that names something: trailing separators and "." do not count.
fs::path last_named_component(const fs::path& path) {
  fs::path last;
  // The root is left out, so a bare drive or "/" gives an empty path. A trailing separator shows
  // up as an empty last part, which the loop skips.
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  return last;
}

}  // namespace

bool is_existing_folder(const fs::path& path) {
  std::error_code ec;
  // A failed status call yields a type other than directory, so a missing or unreadable path
  // answers false without a look at ec.
  return fs::status(path, ec).type() == fs::file_type::directory;
}

bool is_present_file(const fs::path& path) {
  std::error_code ec;
  return fs::status(path, ec).type() == fs::file_type::regular;
}

Result<fs::path> user_shared_cache_dir() {
  auto data = launcher_data_dir();
  if (!data) return fail(data.error());
  return shared_cache_dir(*data);
}

fs::path shared_cache_dir(const fs::path& data_dir) {
  if (auto chosen = read_cache_dir_override(data_dir)) return *chosen;
  // Only a real folder counts: a link of either name would have the markers written (and the
  // cache cleaned) wherever it leads.
  const auto is_real_folder = [](const fs::path& path) {
    std::error_code ec;
    return entry_type(path, ec) == fs::file_type::directory;
  };
  const fs::path current = data_dir / std::string(kCacheFolderName);
  if (is_real_folder(current)) return current;
  // The old name counts only while the current one is no real folder, so with both present the
  // current one wins.
  const fs::path old = data_dir / std::string(kOldCacheFolderName);
  if (is_real_folder(old)) return old;
  return current;
}

std::optional<fs::path> read_cache_dir_override(const fs::path& data_dir) {
  const auto text = read_utf8_text(data_dir / std::string(kCacheDirOverrideFile));
  if (!text) return std::nullopt;
  // Trimming lets the text end in a line feed, as editors tend to leave one.
  const fs::path chosen = path_from_utf8(trim_unicode(*text));
  if (!chosen.is_absolute()) return std::nullopt;
  // A ".." would let the folder land elsewhere than the text seems to name.
  for (const fs::path& part : chosen) {
    if (part == "..") return std::nullopt;
  }
  if (last_named_component(chosen) != fs::path(std::string(kCacheFolderName))) return std::nullopt;
  // The parent of the named folder, whatever trailing separators the text had.
  fs::path parent = chosen;
  // For "/data/morva-cache/" the filename is empty, so one step gives "/data/morva-cache" and the
  // line after the loop gives "/data". Without the loop, that line would stop at the cache folder
  // itself and the check below would test the wrong folder.
  while (!parent.empty() && (parent.filename().empty() || parent.filename() == ".")) {
    parent = parent.parent_path();
  }
  parent = parent.parent_path();
  std::error_code ec;
  // The parent is a real folder: a link there would move the cache somewhere else.
  if (parent.empty() || entry_type(parent, ec) != fs::file_type::directory) {
    return std::nullopt;
  }
  return chosen;
}

std::string serialize_prepared_map(const PreparedMap& map) {
  Json object = Json::object();
  for (const auto& [name, value] : map) object[name] = value;
  // The replace handler writes a substitute character for ill-formed UTF-8 in a name, where the
  // default would throw.
  return object.dump(2, ' ', false, Json::error_handler_t::replace);
}

PreparedMap parse_prepared_map(std::string_view text) {
  auto document = read_json_document(text);
  if (!document || document->kind != JsonNode::Kind::Object) return {};
  PreparedMap map;
  for (std::size_t i = 0; i < document->items.size(); ++i) {
    const JsonNode& value = document->items[i];
    // One value of another kind empties the whole result; the members read so far are not kept.
    if (value.kind != JsonNode::Kind::Unsigned) return {};
    map.insert_or_assign(document->keys[i], value.unsigned_value);
  }
  return map;
}

PreparedMap read_launcher_prepared(const fs::path& cache_dir) {
  return read_marker(cache_dir / std::string(kLauncherPreparedFile));
}

Status record_launcher_prepared(const fs::path& cache_dir, std::string_view digest,
                                std::string_view fingerprint, std::uint64_t unix_seconds) {
  // A link in the folder's place is no cache folder: the marker would land wherever it leads.
  std::error_code ec;
  const fs::file_type type = entry_type(cache_dir, ec);
  // A missing folder passes, because update_marker creates it before writing.
  if (type != fs::file_type::directory && type != fs::file_type::not_found) {
    return fail("the shader cache folder is a link or a file: nothing was recorded");
  }
  // The key is the digest, ":" and the fingerprint, for example 64 digits followed by ":normal+"
  // and 12 more. prepared_with_current_settings builds the same form, so the two have to change
  // together.
  return update_marker(cache_dir / std::string(kLauncherPreparedFile),
                       std::string(digest) + ":" + std::string(fingerprint), unix_seconds);
}

bool prepared_with_current_settings(const fs::path& version_dir, const fs::path& cache_dir,
                                    const Config& config, std::string_view experiment) {
  // The digest comes from the table while size and write time are unchanged, so asking again does
  // not hash the executable again.
  const auto digest = cached_file_sha256(version_dir / "pellmar-amd.exe");
  if (!digest) return false;
  const PrepareFingerprint launch = prepare_launch_fingerprint(config, version_dir, experiment);
  return read_launcher_prepared(cache_dir).contains(*digest + ":" + launch.fingerprint);
}

PreparedMap read_prepared_sets() {
  auto dir = launcher_dir();
  if (!dir) return {};
  return read_marker(*dir / std::string(kPreparedSetsFile));
}

std::optional<std::string> build_manifest_text(const fs::path& version_dir) {
  const auto text = read_utf8_text(version_dir / "build-info.json");
  if (!text) return std::nullopt;
  // With exceptions switched off, a parse failure comes back as a discarded value, which the next
  // line tests.
  Json manifest = Json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return std::nullopt;
  const auto found = manifest.find("sha256");
  if (found == manifest.end() || !found->is_string()) return std::nullopt;
  return to_ascii_lower(found->get<std::string>());
}

std::optional<std::string> build_manifest_sha256(const fs::path& version_dir) {
  std::optional<std::string> found = build_manifest_text(version_dir);
  if (!found) return std::nullopt;
  std::string digest = std::move(*found);
  if (digest.size() != 64) return std::nullopt;
  for (char c : digest) {
    // Capitals need no case of their own, since build_manifest_text has lowered the text already.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return digest;
}

// The key holds the build's digest and no folder name, so two folders with the same build share
// one answer, and a new digest in build-info.json makes the set count as unprepared.
std::optional<std::uint64_t> prepared_for_set(const fs::path& version_dir, std::string_view set) {
  const PreparedMap map = read_prepared_sets();
  const auto digest = build_manifest_sha256(version_dir);
  if (!digest) return std::nullopt;
  const auto found = map.find(*digest + ":" + std::string(set));
  if (found == map.end()) return std::nullopt;
  return found->second;
}

Status record_prepared_set(const fs::path& version_dir, std::string_view set) {
  const auto digest = build_manifest_sha256(version_dir);
  if (!digest) return fail("the version has no build manifest");
  // The time is taken before update_marker waits for the file's lock, so a wait there does not
  // shift it.
  const std::uint64_t now = unix_now_seconds();
  auto dir = launcher_dir();
  if (!dir) return fail(dir.error());
  return update_marker(*dir / std::string(kPreparedSetsFile), *digest + ":" + std::string(set),
                       now);
}

Status append_prepared_set_line(const fs::path& version_dir, std::string_view set) {
  // Written whole through a new file rather than appended in place, so that a link planted
  // at the name is replaced instead of followed; the content is the same.
  const fs::path file = version_dir / std::string(kPreparedSetsListFile);
  // The lock covers both the read and the write, since two callers working from the same old
  // content would lose one of the lines.
  FileUpdateLock lock(file);
  std::error_code ec;
  const auto kind = entry_type(file, ec);
  std::string content;
  // For a missing file or a link the content starts empty; what a link points to is not read.
  if (kind == fs::file_type::regular) {
    auto before = read_whole_file(file);
    // Going on after a failed read would overwrite the earlier lines with the new one alone.
    if (!before) return fail(before.error());
    content = std::move(*before);
  }
  // Earlier lines are not searched, so a set recorded twice stands in the file twice.
  content.append(set);
  content.push_back('\n');
  return atomic_write_file(file, content);
}

std::optional<std::string> cached_file_sha256(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || status.type() != fs::file_type::regular) return std::nullopt;
  // Size and time are taken before hashing. If either changes while the file is being hashed, the
  // entry keeps the old values and the next lookup hashes again.
  const std::uint64_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  const fs::file_time_type modified = fs::last_write_time(file, ec);
  if (ec) return std::nullopt;

  auto& cache = digest_cache();
  {
    std::lock_guard lock(cache.mutex);
    for (const auto& entry : cache.entries) {
      if (entry.path == file && entry.size == size && entry.modified == modified) {
        return entry.digest;
      }
    }
  }
  // Hashing runs without the mutex, so a large file does not hold up lookups of others. Two
  // threads may then hash the same file at once.
  auto digest = file_sha256_hex(file);
  if (!digest) return std::nullopt;
  std::lock_guard lock(cache.mutex);
  // Dropping the path's older entries first keeps one entry per path, also when another thread has
  // just stored its own.
  drop_digests_locked(cache, file);
  cache.entries.push_back({file, size, modified, *digest});
  return *digest;
}

// Needed when a file is replaced by one of equal size and write time, which the lookup cannot tell
// from the old one.
void remove_cached_digests(const fs::path& file) {
  auto& cache = digest_cache();
  std::lock_guard lock(cache.mutex);
  drop_digests_locked(cache, file);
}

std::uint64_t unix_now_seconds() {
  const std::int64_t now = services().clock->unix_now();
  // Without the test, a clock at -1 would turn into 18446744073709551615.
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

std::uint64_t unix_seconds_of(fs::file_time_type time) {
  // The file clock may count from another epoch than 1970, so the time is converted to the system
  // clock first.
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  // Floor rounds towards the past: 1.9 s gives 1, and -0.5 s gives -1, which becomes 0 below.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace pm
