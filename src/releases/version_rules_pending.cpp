// Stand-ins for the tag rules and installed versions while releases/versions.cpp is not in
// this tree; the file compiles to nothing once it is.
#include "releases/version_rules.hpp"

#if !__has_include("releases/versions.hpp")
namespace pm {
namespace {
bool digits_only(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}
// Collects each run of digits in order, whatever stands between them: "v0.12.3" gives 0, 12, 3. A
// run too large for 64 bits is dropped whole.
std::vector<std::uint64_t> digit_runs(std::string_view s) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] < '0' || s[i] > '9') {
      ++i;
      continue;
    }
    std::size_t j = i;
    std::uint64_t value = 0;
    bool overflow = false;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      std::uint64_t digit = static_cast<std::uint64_t>(s[j] - '0');
      // Tested before the multiplication, which would wrap silently. The flag stays set while the
      // loop goes on to the end of the run, so the remaining digits are not taken for a new
      // number.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      value = value * 10 + digit;
      ++j;
    }
    if (!overflow) out.push_back(value);
    i = j;
  }
  return out;
}
}  // namespace

bool is_release_tag(std::string_view t) {
  if (t.empty() || t.size() > 48 || t[0] != 'v') return false;
  std::string_view r = t.substr(1);
  std::size_t dash = r.find('-');
  std::string_view base = r.substr(0, dash);
  int pieces = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = base.find('.', start);
    // An empty piece fails digits_only, which refuses "v1..2" and "v1.2." as well as letters.
    if (!digits_only(base.substr(start, dot == std::string_view::npos ? dot : dot - start))) {
      return false;
    }
    ++pieces;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces != 3) return false;
  if (dash != std::string_view::npos) {
    std::string_view suffix = r.substr(dash + 1);
    if (suffix.empty() || suffix.size() > 32) return false;
    for (char c : suffix) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
      if (!ok) return false;
    }
  }
  return true;
}

// Builds the key in the order its members compare: "v0.2.0-rc.1" gives {0, 2, 0}, no release, {2,
// 1}, which sorts below "v0.2.0" because false is less than true.
VersionKey parse_version_key(std::string_view t) {
  VersionKey key;
  std::size_t dash = t.find('-');
  key.numbers = digit_runs(t.substr(0, dash));
  key.is_release = dash == std::string_view::npos;
  if (!key.is_release) {
    std::string_view suffix = t.substr(dash + 1);
    std::string letters;
    for (char c : suffix) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) break;
      // Setting this bit lowers an ASCII capital ('R' 0x52 becomes 'r' 0x72); it suits letters
      // only, and the test above lets nothing else through.
      letters.push_back(static_cast<char>(c | 0x20));
    }
    std::uint64_t kind = 1;
    if (letters == "a" || letters == "alpha") kind = 0;
    if (letters == "rc" || letters == "candidate") kind = 2;
    key.prerelease.push_back(kind);
    for (auto n : digit_runs(suffix)) key.prerelease.push_back(n);
  }
  return key;
}

bool tag_newer(std::string_view a, std::string_view b) {
  return parse_version_key(a) > parse_version_key(b);
}

// Both answers describe a PC with no version installed, whatever tag is asked for.
std::vector<std::string> list_installed_versions() { return {}; }
std::optional<std::string> find_version_dir(std::string_view) { return std::nullopt; }

}  // namespace pm
#endif
