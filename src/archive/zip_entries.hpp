#pragma once
// What the archive readers of this folder share about one entry of an open libzip archive;
// only src/archive includes it (it names libzip's types).
#include <zip.h>

namespace pm {

// A symbolic link (Unix mode bits) or a reparse point (a link or junction of an archive made
// on Windows). Such an entry is never unpacked as what it points at.
bool is_link_entry(zip_t* archive, zip_uint64_t index);

}  // namespace pm
