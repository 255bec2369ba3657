#pragma once
// The folders the launcher keeps its shader and pipeline caches in, and the file operations
// every storage command uses on them. None of them follows a link: a link inside a folder is
// measured as a file of its own size, left alone when a folder is emptied and removed as a
// link when a whole folder goes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/folder_listing.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kUnknownCacheText = "unknown cache";
inline constexpr std::string_view kNotACacheText = "that folder is not one of the game's caches";
inline constexpr std::string_view kCacheIsLinkText =
    "that cache is a link to another folder: delete it by hand";
inline constexpr std::string_view kCacheInUseText =
    "could not delete everything (a file may be in use): ";

struct CacheFolder {
  std::string id;  // "engine", "preload" or "old"
  std::filesystem::path path;
};

struct FolderMeasure {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t newest = 0;  // Unix seconds of the latest last write; 0 when none

  bool operator==(const FolderMeasure&) const = default;
};

// The three places, always in this order: "engine" (the shared shader cache folder), "preload"
// (cache in amd-preload-v1) and "old" (cache in the data folder). Computed, not tested.
std::vector<CacheFolder> list_caches(const std::filesystem::path& data_dir);

// How the size walk lists one folder: list_folder, or a test's wrapper around it. The walk
// calls it from several threads at once.
using FolderLister =
    std::function<Result<std::vector<FolderEntry>>(const std::filesystem::path&)>;

// Everything below the folder that is not a folder (links included, at their own size), with
// the latest last write at or after 1970. Folders that cannot be listed count nothing. The
// walk lists several folders at once on a large tree.
FolderMeasure measure_folder(const std::filesystem::path& folder,
                             const FolderLister& list = list_folder);

struct FolderParts {
  FolderMeasure whole;  // measure_folder of the folder
  // Each first-level folder (a real folder, not a link) with measure_folder of it, in the
  // order of the folder's listing.
  std::vector<std::pair<std::filesystem::path, FolderMeasure>> parts;
};

// The folder's measure and its first-level folders' measures from one walk, which lists every
// folder of the tree once.
FolderParts measure_folder_parts(const std::filesystem::path& folder,
                                 const FolderLister& list = list_folder);

// Deletes what is inside the folder and keeps the folder; links inside are left where they
// are, entries that cannot be deleted stay. Answers the bytes of the files deleted.
std::uint64_t delete_folder_contents(const std::filesystem::path& folder);

// Removes one cache place as a whole after checking that it is one: the id must be one of
// list_caches; its folder must be the configured override or lie strictly inside the data
// folder; a place that is not there frees 0 bytes; a link (or a file) in its place is refused
// and left as it is. Answers the bytes measured before the removal.
Result<std::uint64_t> delete_cache_folder(const std::filesystem::path& data_dir,
                                          std::string_view id);

// Deletes prepared.json of the launcher folder, so that every version counts as not prepared
// by the engine preload; a missing file is no error.
Status drop_prepared_marker();

// Whether `path` is `folder` or lies below it, compared component by component.
bool path_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace pm
