/*
 * Turns version text and channel words into comparable values, without reading files or shared
 * state. A minimum becomes three numbers held against kLauncherVersion; a channel becomes a rank
 * from its declared word first and from the tag's suffix otherwise, and channel_word turns a rank
 * back into text.
 */
#include "releases/version_rules.hpp"

#include <charconv>

#include "util/ascii.hpp"

namespace pm {

std::optional<LauncherVersion> parse_launcher_version(std::string_view text) {
  std::uint32_t numbers[3] = {0, 0, 0};
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = text.find('.', start);
    std::string_view piece =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 3 || piece.empty()) return std::nullopt;
    for (char c : piece) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
    numbers[count++] = value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (count != 3) return std::nullopt;
  return LauncherVersion{numbers[0], numbers[1], numbers[2]};
}

bool launcher_meets_minimum(std::string_view min_launcher) {
  auto minimum = parse_launcher_version(min_launcher);
  return !minimum || kLauncherVersion >= *minimum;
}

std::uint8_t channel_from_tag(std::string_view tag) {
  std::size_t dash = tag.find('-');
  if (dash == std::string_view::npos) return 3;
  std::string_view suffix = tag.substr(dash + 1);
  // "v1.0.0-rc.1" ranks 2 and "v1.0.0-beta.1" ranks 0; rank 1 comes only from a declared channel.
  if (istarts_with_ascii(suffix, "rc")) return 2;
  return 0;
}

std::uint8_t engine_channel(const std::optional<std::string>& channel, std::string_view tag) {
  // The words match exactly; an absent or unknown one leaves the decision to the tag.
  if (channel) {
    if (*channel == "test") return 0;
    if (*channel == "beta") return 1;
    if (*channel == "candidate") return 2;
    if (*channel == "stable") return 3;
  }
  return channel_from_tag(tag);
}

std::string_view channel_word(std::uint8_t rank) {
  switch (rank) {
    case 0:
      return "test";
    case 1:
      return "beta";
    case 2:
      return "candidate";
    default:
      return "stable";
  }
}

}  // namespace pm
