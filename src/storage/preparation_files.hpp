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

#include "prepare/markers.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kCacheOverrideFile = "launcher-cache-dir.txt";
inline constexpr std::string_view kSharedCacheName = "morva-cache";
inline constexpr std::string_view kOldSharedCacheName = "tolv-cache";

// The cache folder, its override and prepared.json come from the preparation's markers
// (prepare/markers.hpp).


// prepared.json of the launcher folder: build digest ":" set name -> Unix seconds. Empty on
// any failure (missing, unreadable, not an object of unsigned integers); of a key given twice
// the later value counts.
using PreparedMarks = PreparedMap;

// The marks as the preparation writes them: one member a line, indented by two spaces, in
// byte order of the keys; "{}" when there are none.
std::string serialize_prepared_marks(const PreparedMarks& marks);
Result<std::filesystem::path> prepared_sets_path();

// The lower-case "sha256" text of the version folder's build-info.json when it is 64
// hexadecimal digits; nothing otherwise.


}  // namespace pm
