#pragma once
// A folder's entries with what the system's listing tells of each (kind, size, last write),
// without opening the entries and without following a link. A link is what Windows marks as
// a reparse point with a name-surrogate tag (symbolic links and junctions) and what POSIX
// calls a symbolic link; it is reported as a link, never as what it points at.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "util/result.hpp"

namespace pm {

struct FolderEntry {
  enum class Kind { File, Folder, Link, Other };
  std::filesystem::path name;  // the entry's own name
  Kind kind = Kind::File;
  std::uint64_t size = 0;     // bytes; a link's own size; 0 for a folder
  std::int64_t modified = 0;  // last write in Unix seconds, negative before 1970
};

// The entries in the order of the listing ("." and ".." left out). The folder itself is
// listed whatever it is, as the system opens it. An entry that cannot be examined is left
// out. Errors: the system's text when the folder cannot be opened or read.
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& folder);

}  // namespace pm
