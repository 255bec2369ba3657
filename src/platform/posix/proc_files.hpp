#pragma once
// File reads shared by the Linux platform code.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pm::posix {

// The whole content of a file; nothing when it cannot be read. /proc files report a size of
// zero, so this reads until the end instead of trusting the size.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// The target of a symbolic link; nothing when it cannot be read.
std::optional<std::string> read_link(const std::filesystem::path& path);

// pid -> parent pid of every process under the proc root that is still there.
std::map<std::uint32_t, std::uint32_t> parent_links(const std::filesystem::path& proc_root);

// The numeric entries of the proc root; nothing when the folder cannot be read (errno kept).
std::optional<std::map<std::uint32_t, std::filesystem::path>> process_folders(
    const std::filesystem::path& proc_root);

}  // namespace pm::posix
