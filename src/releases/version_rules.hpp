#pragma once
// The version rules the catalog, the release list and the update offer rely on. Tags and
// their order live in state/version_tags.hpp, the installed versions in state/versions.hpp;
// launcher versions and channel ranks, which only the catalog's readers need, live here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "state/version_tags.hpp"

namespace pm {

// Exactly three dot-separated decimal numbers, each at most 4294967295.
std::optional<LauncherVersion> parse_launcher_version(std::string_view text);

// The running launcher meets a catalog entry's minimum: an empty or unreadable minimum sets
// none.
bool launcher_meets_minimum(std::string_view min_launcher);

// Channel ranks: 0 test, 1 beta, 2 candidate, 3 stable.
std::uint8_t channel_from_tag(std::string_view tag);
std::uint8_t engine_channel(const std::optional<std::string>& channel, std::string_view tag);
std::string_view channel_word(std::uint8_t rank);

}  // namespace pm
