#pragma once
// The project's update notes, fetched from the repository in the player's language.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pm {

// "en" only for exactly "en"; everything else reads the Spanish document.
std::string news_url(std::string_view lang);

// The largest notes document read; the forge's answer has no limit of its own.
inline constexpr std::uint64_t kNewsByteLimit = 4ull << 20;
inline constexpr std::size_t kNewsCharacters = 4000;

// The document as UTF-8 text (invalid sequences replaced), cut to its first 4000 characters.
Result<std::string> latest_news(std::string_view lang);

// Lossy UTF-8 decoding and the cut, apart from the fetch.
std::string news_text(std::string_view bytes);

}  // namespace pm
