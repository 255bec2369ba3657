/*
 * Checks version tags and orders them by number rather than by text. parse_version_key is lenient:
 * it takes the digit runs it finds and rejects nothing, and the sorting functions compare the keys
 * it returns. is_release_tag and tag_at_least are strict instead and answer false for a malformed
 * tag. pick_previous_version relies on the strict check before it accepts a tag.
 */
#include "state/version_tags.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

#include "util/ascii.hpp"

namespace pm {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The runs of digits of a text as numbers; a run too large for 64 bits is left out rather
// than clamped, so it can never outrank a real number.
std::vector<std::uint64_t> digit_runs(std::string_view text) {
  std::vector<std::uint64_t> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. After an overflow
      // the loop still consumes the rest of the run, so its tail cannot pass for a number of its
      // own.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      if (!overflow) value = value * 10 + digit;
    }
    if (!overflow) runs.push_back(value);
  }
  return runs;
}

// Unlike digit_runs, the whole piece must be one number: "", "1a" and a value beyond 64 bits all
// give nothing.
std::optional<std::uint64_t> strict_number(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (!is_digit(c)) return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

bool is_release_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 48 || tag[0] != 'v') return false;
  const std::string_view rest = tag.substr(1);
  const std::size_t dash = rest.find('-');
  const std::string_view base = rest.substr(0, dash);
  int pieces = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = base.find('.', start);
    // With no dot left the count is far too large, and substr cuts it to the end of the text.
    const std::string_view piece = base.substr(start, dot - start);
    // An empty piece refuses "v1..2" and "v1.2." alike.
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_digit)) return false;
    ++pieces;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces != 3) return false;
  if (dash != std::string_view::npos) {
    // Only the first dash splits the tag, and a second one is not an allowed character:
    // "v1.2.3-rc.1" passes, "v1.2.3-rc-1" does not.
    const std::string_view suffix = rest.substr(dash + 1);
    if (suffix.empty() || suffix.size() > 32) return false;
    for (char c : suffix) {
      if (!is_digit(c) && !is_letter(c) && c != '.') return false;
    }
  }
  return true;
}

VersionKey parse_version_key(std::string_view tag) {
  VersionKey key;
  const std::size_t dash = tag.find('-');
  // "v2.14.16" gives 2, 14, 16; the "v" is skipped like any other non-digit.
  key.numbers = digit_runs(tag.substr(0, dash));
  key.is_release = dash == std::string_view::npos;
  if (!key.is_release) {
    const std::string_view suffix = tag.substr(dash + 1);
    std::string word;
    // Takes the leading letters only, so "rc2" and "RC.2" both give "rc".
    for (char c : suffix) {
      if (!is_letter(c)) break;
      word.push_back(ascii_lower(c));
    }
    // The rank leads the list, so it outweighs the numbers after it: alpha 0, release candidate 2,
    // and 1 for any other word or none. "v2.1.0-rc.3" gives the prerelease list 2, 3.
    std::uint64_t kind = 1;
    if (word == "a" || word == "alpha") kind = 0;
    if (word == "rc" || word == "candidate") kind = 2;
    key.prerelease.push_back(kind);
    for (std::uint64_t n : digit_runs(suffix)) key.prerelease.push_back(n);
  }
  return key;
}

bool tag_newer(std::string_view a, std::string_view b) {
  // Strict, so of two tags with equal keys neither is newer.
  return parse_version_key(a) > parse_version_key(b);
}

bool installed_tag_less(std::string_view a, std::string_view b) {
  return parse_version_key(a) < parse_version_key(b);
}

// std::string_view compares through char_traits<char>, whose order is that of unsigned
// bytes, so "\xC3" sorts after "z" on every platform.
bool name_then_tag_less(const NameAndTag& x, const NameAndTag& y) {
  if (x.name != y.name) return x.name < y.name;
  return installed_tag_less(x.tag, y.tag);
}

bool tag_then_name_less(const NameAndTag& x, const NameAndTag& y) {
  const VersionKey kx = parse_version_key(x.tag);
  const VersionKey ky = parse_version_key(y.tag);
  // The newest tag comes first, but names ascend within a tag. Keys are compared, not text, so
  // "v1.2.0" and "1.2.0" tie and the name decides.
  if (kx != ky) return kx > ky;
  return x.name < y.name;
}

bool tag_at_least(std::string_view tag, std::uint64_t major, std::uint64_t minor,
                  std::uint64_t patch) {
  if (!tag.empty() && tag[0] == 'v') tag.remove_prefix(1);
  // The suffix is dropped, so "v2.1.0-rc1" counts as 2.1.0 and meets a minimum of 2.1.0.
  tag = tag.substr(0, tag.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = tag.find('.', start);
    const auto number = strict_number(tag.substr(start, dot - start));
    if (!number) return false;
    parts.push_back(*number);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return false;
  // Compares major, then minor, then patch: 2.10.0 is at least 2.9.5 because 10 > 9.
  return std::tie(parts[0], parts[1], parts[2]) >= std::tie(major, minor, patch);
}

std::string pick_previous_version(std::string_view current, std::string_view target,
                                  std::string_view fallback,
                                  const std::vector<std::string>& installed) {
  // The current version is kept only if it differs from the target, is a well-formed tag and is
  // still installed; otherwise the fallback is returned unchecked.
  if (current == target || !is_release_tag(current)) return std::string(fallback);
  if (std::find(installed.begin(), installed.end(), current) != installed.end()) {
    return std::string(current);
  }
  return std::string(fallback);
}

}  // namespace pm
