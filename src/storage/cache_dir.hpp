#pragma once
// Pointing the shared shader cache folder somewhere else (or back to its usual place), and
// deleting one cache place. Both refuse while the storage is busy and stop a background
// preparation before they change anything.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kNoSuchFolderForCacheText = "that folder does not exist";
inline constexpr std::string_view kCannotWriteThereText = "cannot write there: ";
inline constexpr std::string_view kCacheFolderLinkText =
    "that folder is a link: choose the folder itself";

// The body of `storage_set_cache_dir`: with a folder, writes launcher-cache-dir.txt naming
// its morva-cache folder (the folder itself when it is named so), made when missing; with
// none, deletes the file. Nothing is moved.
Status storage_set_cache_dir_blocking(const std::optional<std::string>& folder);

// The body of `storage_delete_cache`: the bytes freed.
Result<std::uint64_t> storage_delete_cache_blocking(std::string_view id);

}  // namespace pm
