#pragma once
// The one copy of a saved-games tree: plain files and folders only. A link anywhere in the
// tree refuses the whole copy, so that a copy never reaches outside the folder it was given;
// anything else that is no file (a pipe, a device) is left out.
#include <filesystem>
#include <functional>
#include <string_view>

#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kSavesHoldLink =
    "the saves folder holds a link: nothing was changed";

// Called after each file the copy made, with its path; a test's look into the copy under way.
using CopyObserver = std::function<void(const std::filesystem::path& copied)>;

// Copies the entries below `source` into `target` (created with its parents), folders
// recursively, a file of the same name replaced. Stops at the first failure and leaves what
// was copied so far: callers copy into a staging folder that they remove on failure. A folder
// of the copy whose parent went away meanwhile is a failure: the copy is whole only when every
// entry it listed reached its place. The source folder itself is not tested for being a link;
// its entries are.
Status copy_folder_no_links(const std::filesystem::path& source,
                            const std::filesystem::path& target, const CopyObserver& observer = {});

}  // namespace pm
