#pragma once
// Removal of a folder and everything in it that never leaves the folder: links (and
// junctions) inside it are removed as links, never descended into, and a link given as the
// folder itself is removed as a link.
#include <filesystem>

#include "util/result.hpp"

namespace pm {

// Removes the path with everything below it. A missing path is no error. Failures answer
// the system's text ("<message> (os error N)"); whatever was removed stays removed.
Status remove_tree(const std::filesystem::path& path);

}  // namespace pm
