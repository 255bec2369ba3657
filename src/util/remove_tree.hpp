#pragma once
// Removal of a folder and everything in it that never leaves the folder: links (and
// junctions) inside it are removed as links, never descended into, and a link given as the
// folder itself is removed as a link.
#include <filesystem>
#include <system_error>

#include "util/result.hpp"

namespace pm {

// Removes the path with everything below it. A missing path is no error. Failures answer
// the system's text ("<message> (os error N)"); whatever was removed stays removed.
Status remove_tree(const std::filesystem::path& path);

// Removes the one entry at the path: a file, an empty folder, or a link as the link. A missing
// entry is no error. Windows refuses to remove an entry marked read-only: that mark of the
// entry itself (never of what a link points at) is taken away first, and put back when the
// removal fails all the same. Each platform library defines it.
void remove_entry(const std::filesystem::path& path, std::error_code& ec);

}  // namespace pm
