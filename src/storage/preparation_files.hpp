#pragma once
// The preparation's files that the storage commands find, measure, change or delete: where
// the shared shader cache folder is, the prepared-sets marker prepared.json and the build
// digest that keys it. The preparation writes them; the rules for reading them are the
// preparation's, kept here in the same form for storage's own use.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kCacheOverrideFile = "launcher-cache-dir.txt";
inline constexpr std::string_view kSharedCacheName = "morva-cache";
inline constexpr std::string_view kOldSharedCacheName = "tolv-cache";
inline constexpr std::string_view kPreparedSetsFile = "prepared.json";

// The folder named by the data folder's launcher-cache-dir.txt: its trimmed text as a path
// when that is absolute, holds no ".." component, ends in a component that is exactly
// "morva-cache", and its parent is an existing folder (not a link). Nothing otherwise.
std::optional<std::filesystem::path> read_cache_dir_override(const std::filesystem::path& data_dir);

// The override folder, else "morva-cache" in the data folder when that is an existing folder,
// else "tolv-cache" when that is, else "morva-cache". Never fails; the folder need not exist.
std::filesystem::path shared_cache_dir(const std::filesystem::path& data_dir);

// prepared.json of the launcher folder: build digest ":" set name -> Unix seconds. Empty on
// any failure (missing, unreadable, not an object of unsigned integers); of a key given twice
// the later value counts.
using PreparedMarks = std::map<std::string, std::uint64_t>;
PreparedMarks read_prepared_sets();
// The marks as the preparation writes them: one member a line, indented by two spaces, in
// byte order of the keys; "{}" when there are none.
std::string serialize_prepared_marks(const PreparedMarks& marks);
Result<std::filesystem::path> prepared_sets_path();

// The lower-case "sha256" text of the version folder's build-info.json when it is 64
// hexadecimal digits; nothing otherwise.
std::optional<std::string> build_manifest_sha256(const std::filesystem::path& version_folder);

}  // namespace pm
