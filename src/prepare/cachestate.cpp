/*
 * Decides whether a version still needs its shader and pipeline preparation, and reads back what
 * earlier preparations left behind. preparation_needed goes from cheap checks (tag, setting,
 * marker) to the costly one, which compares the keys of the warm manifest with the blobs on disk;
 * that answer is remembered behind a mutex for up to a minute. Separately, scan_preload_area
 * measures the pipeline library and parses the newest readable preparation log into counts. Files
 * that cannot be read are mostly treated as absent or as zero, not reported as errors.
 */
#include "prepare/cachestate.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "prepare/engineprep.hpp"
#include "prepare/markers.hpp"
#include "state/versions.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kManifestHeader = 40;
constexpr std::size_t kManifestEntry = 32;
// Has to stay a multiple of kManifestEntry: 8192 / 32 = 256 whole entries, so no entry is split
// between two reads.
constexpr std::size_t kReadBuffer = 8 * 1024;
constexpr std::size_t kShaderNameBytes = 62;
constexpr std::uint64_t kMinBlobBytes = 33;
constexpr std::uint64_t kMaxLogBytes = 16ull * 1024 * 1024;
constexpr std::size_t kLogsTried = 6;

struct Key {
  std::uint64_t high = 0, low = 0;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& key) const {
    // Multiplying one half before the XOR keeps keys with equal halves from all hashing to zero.
    return static_cast<std::size_t>(key.high ^ (key.low * 0x9E3779B97F4A7C15ull));
  }
};
using KeySet = std::unordered_set<Key, KeyHash>;

// Reads 16 bytes, the most significant first, so bytes taken from the manifest and bytes decoded
// from a blob's hex name give the same key.
Key key_of(const unsigned char* bytes) {
  Key key;
  for (int i = 0; i < 8; ++i) key.high = (key.high << 8) | bytes[i];
  for (int i = 8; i < 16; ++i) key.low = (key.low << 8) | bytes[i];
  return key;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

fs::path manifest_path(const fs::path& cache_dir) {
  return cache_dir / "pipelines" / "blobs" / "warm-manifest-v1.bin";
}

// Every key of the manifest; nothing when the file is not a whole manifest.
std::optional<KeySet> read_manifest_keys(const fs::path& file) {
  // Measured without opening; what is read is then opened as a plain file only, so a FIFO in
  // the manifest's place is never waited on.
  std::error_code ec;
  const std::uint64_t size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  // A whole manifest is the header plus at least one entry: 72 bytes pass, 73 do not. The upper
  // bound also limits the memory reserved for the keys below.
  if (size < kManifestHeader + kManifestEntry || size > kWarmManifestMaxBytes ||
      (size - kManifestHeader) % kManifestEntry != 0) {
    return std::nullopt;
  }
  std::array<char, kReadBuffer> buffer;
  auto read = [&](std::uint64_t offset, std::size_t bytes) {
    auto got = read_file_range(file, offset, std::span<char>(buffer.data(), bytes));
    // A short read counts as a failure, which covers a file that shrank after it was measured.
    return got && *got == bytes;
  };
  if (!read(0, kManifestHeader)) return std::nullopt;
  if (std::string_view(buffer.data(), kWarmManifestMagic.size()) != kWarmManifestMagic) {
    return std::nullopt;
  }
  std::uint64_t at = kManifestHeader;
  KeySet keys;
  keys.reserve(static_cast<std::size_t>((size - at) / kManifestEntry));
  while (at < size) {
    // The last chunk is a whole number of entries too, thanks to the size check. With 300 entries,
    // 9600 bytes are read as 8192 and then 1408, which is 44 entries.
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, buffer.size()));
    if (!read(at, chunk)) return std::nullopt;
    for (std::size_t i = 0; i < chunk; i += kManifestEntry) {
      // Only the first 16 bytes of each 32-byte entry form the key; repeated keys fall together in
      // the set.
      keys.insert(key_of(reinterpret_cast<const unsigned char*>(buffer.data() + i)));
    }
    at += chunk;
  }
  return keys;
}

bool starts_with_psh1(const fs::path& file) {
  char magic[4];
  auto got = read_file_range(file, 0, magic);
  return got && *got == 4 && std::string_view(magic, 4) == "PSH1";
}

// One level of subfolders of the shader folder, and in one of them a shader file.
bool has_shader_file(const fs::path& shaders) {
  std::error_code ec;
  fs::directory_iterator outer(shaders, ec);
  if (ec) return false;
  for (; outer != fs::directory_iterator(); outer.increment(ec)) {
    if (ec) return false;
    std::error_code inner_ec;
    fs::directory_iterator inner(outer->path(), inner_ec);
    // A subfolder that cannot be listed, or a plain file in its place, is passed over and the
    // search goes on.
    if (inner_ec) continue;
    for (; inner != fs::directory_iterator(); inner.increment(inner_ec)) {
      if (inner_ec) break;
      // The name's length is compared first, so that only likely files are opened for their magic.
      if (inner->path().filename().native().size() != kShaderNameBytes) continue;
      if (starts_with_psh1(inner->path())) return true;
    }
  }
  return false;
}

// A blob counts when its entry is a file of at least 33 bytes, not a link or a folder.
bool is_blob(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto kind = entry_type(entry, ec);
  if (ec || kind == fs::file_type::directory || kind == fs::file_type::symlink) return false;
  const std::uint64_t size = entry.file_size(ec);
  return !ec && size >= kMinBlobBytes;
}

// Erases each key whose blob is on disk, so what is left in `keys` is what is missing. A blob lies
// under a folder named by the key's first byte in hex, and its file name is the other 15 bytes as
// 30 hex digits. Walking the folders costs at most 256 listings, and the walk ends early once no
// key is left.
void remove_present_blobs(const fs::path& blobs, KeySet& keys) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int first = 0; first < 256 && !keys.empty(); ++first) {
    const char folder[3] = {kHex[first >> 4], kHex[first & 15], '\0'};
    std::error_code ec;
    fs::directory_iterator it(blobs / folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = lossy_utf8_of(it->path().filename());
      if (name.size() != 30) continue;
      // The folder gives byte 0; the loop below fills bytes 1 to 15 from the name.
      unsigned char bytes[16] = {static_cast<unsigned char>(first)};
      bool hex = true;
      for (std::size_t i = 0; i < 15 && hex; ++i) {
        const int high = hex_value(name[2 * i]), low = hex_value(name[2 * i + 1]);
        // A character that is not a hex digit gives -1, which ends the loop; the byte stored from
        // it is never used, as the name is then skipped.
        hex = high >= 0 && low >= 0;
        bytes[i + 1] = static_cast<unsigned char>(high * 16 + low);
      }
      if (!hex) continue;
      const Key key = key_of(bytes);
      // The set is asked first, so the file system is only queried for blobs the manifest lists.
      if (keys.contains(key) && is_blob(*it)) keys.erase(key);
    }
  }
}

// Complete means a whole manifest, at least one shader file and a blob for every key. The walk
// over the blobs comes last because it is the longest step.
bool compute_manifest_complete(const fs::path& cache_dir) {
  auto keys = read_manifest_keys(manifest_path(cache_dir));
  if (!keys) return false;
  if (!has_shader_file(cache_dir / "shaders")) return false;
  remove_present_blobs(cache_dir / "pipelines" / "blobs", *keys);
  return keys->empty();
}

// Holds one answer only: asking about another manifest or another stamp replaces it. The mutex
// guards `entry`.
struct WarmManifestCache {
  std::mutex mutex;
  struct Entry {
    fs::path path;
    fs::file_time_type stamp;
    std::chrono::steady_clock::time_point at;
    bool complete = false;
  };
  std::optional<Entry> entry;
};

WarmManifestCache& manifest_cache() {
  // One instance for the whole process, constructed on first use, which the language makes safe
  // between threads.
  static WarmManifestCache cache;
  return cache;
}

bool lists_an_entry(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be listed counts as empty.
  return !ec && it != fs::directory_iterator();
}

struct FileFacts {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
};

// Size and time of whatever the path leads to; zeros when it cannot be examined.
FileFacts file_facts(const fs::path& file) {
  FileFacts facts;
  std::error_code ec;
  // Size and time are asked for separately, so one can be zero while the other is known.
  const std::uint64_t size = fs::file_size(file, ec);
  if (!ec) facts.size = size;
  const auto time = fs::last_write_time(file, ec);
  if (!ec) facts.modified = unix_seconds_of(time);
  return facts;
}

// `length` covers the whole run of digits even when the value does not fit, in which case nothing
// is returned. The test runs before the multiplication: 18446744073709551615 still fits, while the
// same number ending in 6 sets `overflow`.
std::optional<std::uint64_t> leading_digits(std::string_view text, std::size_t& length) {
  std::uint64_t value = 0;
  length = 0;
  bool overflow = false;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
    const auto digit = static_cast<std::uint64_t>(text[length] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
    value = value * 10 + digit;
    ++length;
  }
  if (length == 0 || overflow) return std::nullopt;
  return value;
}

std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = trim_unicode(text);
  // The pointer difference needs trim_unicode to return a view into the same text. An all-blank
  // text is answered separately, since an empty view need not point into it. Blanks at the end are
  // kept.
  return trimmed.empty() ? std::string_view() : text.substr(trimmed.data() - text.data());
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

}  // namespace

bool has_created_pipelines(const fs::path& cache_dir) {
  const fs::path file = cache_dir / "pipelines" / "created-pipelines.bin";
  if (!is_present_file(file)) return false;
  std::error_code ec;
  const std::uint64_t size = fs::file_size(file, ec);
  // An empty file counts as no pipelines created.
  return !ec && size != 0;
}

CreatedPipelinesState created_pipelines_state(const fs::path& cache_dir) {
  const FileFacts facts = file_facts(cache_dir / "pipelines" / "created-pipelines.bin");
  return {facts.modified, facts.size, lists_an_entry(cache_dir / "shaders")};
}

bool warm_manifest_complete(const fs::path& cache_dir, fs::file_time_type stamp) {
  auto& cache = manifest_cache();
  const fs::path manifest = manifest_path(cache_dir);
  // Held across the whole computation, so that a second caller waits for this answer
  // instead of reading the manifest again.
  std::lock_guard lock(cache.mutex);
  if (cache.entry && cache.entry->path == manifest && cache.entry->stamp == stamp) {
    const auto age =
        std::chrono::floor<std::chrono::seconds>(services().clock->steady_now() - cache.entry->at);
    // The stamp shows a changed manifest but not blobs added or deleted beside it, so an answer
    // also ages out. Age is floored to whole seconds: 59.9 seconds still reuses the answer, 60
    // computes it again.
    if (age.count() <= 59) return cache.entry->complete;
  }
  const bool complete = compute_manifest_complete(cache_dir);
  // The time is taken after the computation, so a slow one does not use up the answer's own
  // lifetime.
  cache.entry = WarmManifestCache::Entry{manifest, stamp, services().clock->steady_now(), complete};
  return complete;
}

bool preparation_needed(const Config& config, const fs::path& version_dir,
                        std::string_view experiment) {
  // The folder's name serves as the version tag. A name that is not valid UTF-8 is handled like a
  // version before 2.2.0.
  const std::string tag = exact_utf8_of(version_dir.filename()).value_or("");
  const bool newer = !tag.empty() && is_valid_utf8(tag) && tag_at_least(tag, 2, 2, 0);
  // The setting to skip preparation is honoured only for versions before 2.2.0.
  if (!newer && config.skip_preparation) return false;
  const auto cache_dir = user_shared_cache_dir();
  // With no cache folder nothing can be checked: versions from 2.2.0 on are then prepared, older
  // ones are not.
  if (!cache_dir) return newer;
  const bool script = find_prepare_script(version_dir).has_value();
  const bool created = has_created_pipelines(*cache_dir);
  if (!newer) {
    // An older version is prepared only if it has a script, pipelines were already created, and
    // the last preparation does not match the current settings.
    return script && created &&
           !prepared_with_current_settings(version_dir, *cache_dir, config, experiment);
  }
  if (!script) return true;
  const bool prepared = prepared_with_current_settings(version_dir, *cache_dir, config, experiment);
  // Past this line only unprepared versions whose tag starts with "v2.2" remain; for the others
  // the settings check is the whole answer.
  if (prepared || !tag.starts_with("v2.2")) return !prepared;

  // A version the launcher never prepared counts as prepared once the port's own caches are
  // complete; one it prepared with other settings does not.
  std::error_code ec;
  if (!is_present_file(version_dir / "pellmar-amd.exe")) return true;
  if (path_is_taken(*cache_dir / std::string(kLauncherPreparedFile))) {
    return true;
  }
  if (!created) return true;
  if (!is_existing_folder(*cache_dir / "shaders")) return true;
  // The manifest's time is the stamp for the remembered answer; a manifest that is missing or
  // unreadable means preparation is needed.
  const auto stamp = fs::last_write_time(manifest_path(*cache_dir), ec);
  if (ec) return true;
  return !warm_manifest_complete(*cache_dir, stamp);
}

// Finds the marker, then walks back over the digits right before it. In " shaders in the cache, 12
// do not translate" the marker " do not translate" gives 12. Without digits there, or with a
// number too large for 64 bits, nothing is returned.
std::optional<std::uint64_t> number_before_marker(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view head = trim_unicode_end(text.substr(0, at));
  std::size_t start = head.size();
  while (start > 0 && head[start - 1] >= '0' && head[start - 1] <= '9') --start;
  std::size_t length = 0;
  return leading_digits(head.substr(start), length);
}

// Goes through the log line by line, later lines overwriting earlier ones, so the last figures in
// the log win. For example, "120 pipelines known, 100 made before" followed by "20 made in 5 s"
// gives 120 known and 100 + 20 = 120 ready.
std::optional<LastPreparation> parse_preparation_log(std::string_view text) {
  constexpr std::string_view kPreparedFor = "prepared for ";
  constexpr std::string_view kLibrary = "into the pipeline library: ";
  LastPreparation last;
  std::uint64_t made_before = 0, made_in = 0;
  bool found = false;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view raw = text.substr(0, feed);
    if (feed != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
    const std::string_view line = trim_unicode(raw);

    if (line.starts_with(kPreparedFor)) {
      std::string_view piece = trim_unicode(line.substr(kPreparedFor.size()));
      // The kind is the part before the first hyphen, reduced to at most 16 ASCII letters and
      // digits: "Abc 12-x" becomes "Abc12". Without a hyphen the whole piece is used.
      piece = piece.substr(0, piece.find('-'));
      last.kind.clear();
      for (char c : piece) {
        const bool alnum =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alnum && last.kind.size() < 16) last.kind.push_back(c);
      }
      found = true;
    } else if (line.starts_with(kLibrary)) {
      std::size_t length = 0;
      last.library = leading_digits(trim_start(line.substr(kLibrary.size())), length).value_or(0);
    } else if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
      std::size_t length = 0;
      const auto number = leading_digits(line, length);
      // A number that does not fit drops the line, and figures read earlier stay.
      if (!number) continue;
      const std::string_view tail = line.substr(length);
      if (tail.starts_with(" shaders in the cache")) {
        last.shaders = *number;
        last.untranslated = number_before_marker(tail, " do not translate").value_or(0);
      } else if (tail.starts_with(" pipelines known")) {
        last.pipelines_known = *number;
        made_before = number_before_marker(tail, " made before").value_or(0);
        // A new total starts a new count; without this reset, pipelines made in an earlier stretch
        // of the log would be added to it.
        made_in = 0;
      } else if (tail.starts_with(" made in ")) {
        made_in = *number;
      }
    }
  }
  // Without a "prepared for" line the log is refused, even if counts were found in it.
  if (!found) return std::nullopt;
  // Two counts of one log cannot pass the 64-bit range; a damaged log is held at its top.
  last.pipelines_ready = saturating_add(made_in, made_before);
  return last;
}

CacheScan scan_preload_area(const fs::path& preload_area) {
  CacheScan scan;
  const FileFacts library = file_facts(preload_area / "cache" / "pipelines" / "host-pipelines.bin");
  scan.library_bytes = library.size;
  scan.library_when = library.modified;
  scan.shaders_kept = lists_an_entry(preload_area / "cache" / "shaders");

  struct Candidate {
    fs::path path;
    std::uint64_t when = 0;
  };
  std::vector<Candidate> candidates;
  std::error_code ec;
  fs::directory_iterator it(preload_area / "logs", ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const std::string name = lossy_utf8_of(it->path().filename());
      if (name.size() < 12 || !name.ends_with("-prepare.log")) continue;
      std::error_code entry_ec;
      const auto kind = entry_type(*it, entry_ec);
      if (entry_ec || kind == fs::file_type::directory || kind == fs::file_type::symlink) continue;
      const std::uint64_t size = it->file_size(entry_ec);
      if (entry_ec || size > kMaxLogBytes) continue;
      const auto time = it->last_write_time(entry_ec);
      // A log whose time cannot be read gets 0 and so sorts behind the others.
      candidates.push_back({it->path(), entry_ec ? 0 : unix_seconds_of(time)});
    }
  }
  // Newest first; logs of the same second keep the order the folder listed them in.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.when > b.when; });
  // Only the six newest logs are considered. One that cannot be read or parsed uses up a try, and
  // the next older one is taken instead.
  for (std::size_t i = 0; i < candidates.size() && i < kLogsTried; ++i) {
    const auto bytes = read_whole_file(candidates[i].path);
    if (!bytes) continue;
    if (auto last = parse_preparation_log(lossy_utf8(*bytes))) {
      scan.last = std::move(*last);
      scan.last_when = candidates[i].when;
      break;
    }
  }
  return scan;
}

Json last_preparation_json(const LastPreparation& last) {
  Json out = Json::object();
  out["shaders"] = last.shaders;
  out["untranslated"] = last.untranslated;
  out["pipelines_known"] = last.pipelines_known;
  out["pipelines_ready"] = last.pipelines_ready;
  out["library"] = last.library;
  out["kind"] = last.kind;
  return out;
}

}  // namespace pm
