#pragma once
// The one copy of a saved-games tree: plain files and folders only. A link anywhere in the
// tree refuses the whole copy, so that a copy never reaches outside the folder it was given;
// anything else that is no file (a pipe, a device) is left out.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kSavesHoldLink =
    "the saves folder holds a link: nothing was changed";

// Copies the entries below `source` into `target` (created with its parents), folders
// recursively, a file of the same name replaced. Stops at the first failure and leaves what
// was copied so far: callers copy into a staging folder that they remove on failure. The
// source folder itself is not tested for being a link; its entries are.
Status copy_folder_no_links(const std::filesystem::path& source,
                            const std::filesystem::path& target);

}  // namespace pm
