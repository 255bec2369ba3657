#pragma once
// What a start of the game needs to know of the shader preparation: the sets a script offers,
// the set a start uses, whether a preparation must run first and the cache folder handed to the
// script (from the preparation's own headers), and the tail of a log for a failure report.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/cachestate.hpp"
#include "prepare/markers.hpp"
#include "prepare/prepare.hpp"
#include "state/config.hpp"

namespace pm {

// The last lines of a log for a failure event: of its last 64 KiB, terminal sequences and
// control characters removed, blank lines dropped, each cut to 400 characters, the last 30,
// oldest first. Empty when the file cannot be read.
std::vector<std::string> log_tail_lines(const std::filesystem::path& path);

}  // namespace pm
