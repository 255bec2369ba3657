#pragma once
// The copy of the saved games made at the first start of each version from 2.2.0 on, kept in
// save-backups of the launcher folder, the five newest kept.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace pm {

// The name a tag gives its copy and marker: its first 40 characters, each other than an ASCII
// letter, a digit, "-" or "." replaced by "_".
std::string saves_copy_tag_name(std::string_view tag);

// `saves` as saves_dirs answers it (the game's saves folder, the launcher's copies folder);
// `now` the start's Unix time. Answers the new copy, or nothing when none was needed (copied
// before, or no saved data). The saves lock is held throughout, and a swap of the saves cut
// short (a restore of a copy or of a backup) is finished first, as every change of them does.
// An error refuses the start.
Result<std::optional<std::filesystem::path>> backup_saves_before_start(
    const std::pair<std::filesystem::path, std::filesystem::path>& saves, std::string_view tag,
    std::uint64_t now);

}  // namespace pm
