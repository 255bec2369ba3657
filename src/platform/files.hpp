#pragma once
// File writes that survive a power cut: the bytes are on the disk before the call returns.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace pm {

// Creates or truncates the file, writes all bytes and waits until the system has stored
// them. Errors: "<message> (os error N)".
Status write_file_durably(const std::filesystem::path& path, std::string_view bytes);

// Makes the folder's entries (a rename into it) durable where the system can do so; a
// system without that notion answers success.
Status sync_folder(const std::filesystem::path& folder);

}  // namespace pm
