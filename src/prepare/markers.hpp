#pragma once
// The shared shader cache folder that all versions use, the files that say which versions
// are prepared (one for each way of preparing), and the process-wide cache of file digests
// that keeps the most frequent marker question cheap.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "state/config.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kCacheDirOverrideFile = "launcher-cache-dir.txt";
inline constexpr std::string_view kCacheFolderName = "morva-cache";
inline constexpr std::string_view kOldCacheFolderName = "tolv-cache";
inline constexpr std::string_view kLauncherPreparedFile = "launcher-prepared.json";
inline constexpr std::string_view kPreparedSetsFile = "prepared.json";
inline constexpr std::string_view kPreparedSetsListFile = "prepared-sets.txt";

// A prepared marker in memory: member name -> Unix seconds, in byte order of the names.
using PreparedMap = std::map<std::string, std::uint64_t>;

// A folder, links followed (a link that leads to a folder counts).
bool is_existing_folder(const std::filesystem::path& path);
// A regular file, links followed.
bool is_present_file(const std::filesystem::path& path);

// The shared shader cache folder of the per-user data folder. Error: "LOCALAPPDATA is not
// set".
Result<std::filesystem::path> user_shared_cache_dir();
// The folder named by a valid override file, else morva-cache when it is a folder, else
// tolv-cache when it is one, else morva-cache (not created).
std::filesystem::path shared_cache_dir(const std::filesystem::path& data_dir);
// The folder that launcher-cache-dir.txt in the data folder names, when the file holds an
// absolute path whose last component is exactly "morva-cache" and whose parent is a folder.
std::optional<std::filesystem::path> read_cache_dir_override(const std::filesystem::path& data_dir);

// A marker file's text: one object member a line, two spaces in, names in byte order.
std::string serialize_prepared_map(const PreparedMap& map);
// A marker file's map; any fault in the file (missing, not UTF-8, not an object of unsigned
// integers) reads as empty. A name given twice keeps its later value.
PreparedMap parse_prepared_map(std::string_view text);

PreparedMap read_launcher_prepared(const std::filesystem::path& cache_dir);
// Records that the executable with this digest was prepared with these settings.
Status record_launcher_prepared(const std::filesystem::path& cache_dir, std::string_view digest,
                                std::string_view fingerprint, std::uint64_t unix_seconds);
// The executable of the version and the launch settings of this configuration and
// experiment have been prepared together.
bool prepared_with_current_settings(const std::filesystem::path& version_dir,
                                    const std::filesystem::path& cache_dir, const Config& config,
                                    std::string_view experiment);

PreparedMap read_prepared_sets();
// The sha256 of the version's build-info.json, lower-cased, when it is 64 hexadecimal digits.
std::optional<std::string> build_manifest_sha256(const std::filesystem::path& version_dir);
// The same text, lower-cased, whatever its form: what tells whether a mark belongs to a version
// still there, so that the clean-up never takes a present version's marks for orphans.
std::optional<std::string> build_manifest_text(const std::filesystem::path& version_dir);
// When the set was prepared for this version's build, in Unix seconds.
std::optional<std::uint64_t> prepared_for_set(const std::filesystem::path& version_dir,
                                              std::string_view set);
// Records the set as prepared now for this version's build. Error: "the version has no build
// manifest", or the failing step's system text.
Status record_prepared_set(const std::filesystem::path& version_dir, std::string_view set);
// Adds one line with the set name to the version's prepared-sets.txt.
Status append_prepared_set_line(const std::filesystem::path& version_dir, std::string_view set);

// The file's SHA-256 as 64 lower-case hexadecimal digits, remembered for the process by
// path, size and last-write time; nothing for a folder or a file that cannot be read.
std::optional<std::string> cached_file_sha256(const std::filesystem::path& file);
// Forgets every remembered digest of the path.
void remove_cached_digests(const std::filesystem::path& file);

// The clock's time as whole Unix seconds; 0 before 1970.
std::uint64_t unix_now_seconds();

// A file time as whole Unix seconds; 0 for a time that is not after 1970.
std::uint64_t unix_seconds_of(std::filesystem::file_time_type time);

}  // namespace pm
