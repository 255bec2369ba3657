#pragma once
// Release tags: their grammar and their order, and the launcher's own version.
//
// A release tag names a version at once in the catalog, on the forge and as the folder the
// version lives in, so a tag that comes from outside is checked with is_release_tag before
// any path is built from it.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// "v", three dot-separated runs of ASCII digits, optionally "-" and 1 to 32 characters of
// letters, digits and "."; at most 48 bytes. Such a text can never hold a path separator.
bool is_release_tag(std::string_view tag);

// The ordering key of a tag. Lenient: any digits found count. Members compare in order:
// numbers, then a release above a pre-release, then the pre-release kind and numbers.
struct VersionKey {
  std::vector<std::uint64_t> numbers;
  bool is_release = true;
  std::vector<std::uint64_t> prerelease;  // kind (0 alpha, 1 other, 2 rc), then its numbers

  auto operator<=>(const VersionKey&) const = default;
  bool operator==(const VersionKey&) const = default;
};

VersionKey parse_version_key(std::string_view tag);

// key(a) > key(b): sorts newest first.
bool tag_newer(std::string_view a, std::string_view b);
// key(a) < key(b): sorts oldest first.
bool installed_tag_less(std::string_view a, std::string_view b);

// An entry of a list sorted by name and tag (the storage clean-up, the version comparison of
// the play history).
struct NameAndTag {
  std::string_view name;
  std::string_view tag;
};
// Names ascending as byte strings, then tags oldest first.
bool name_then_tag_less(const NameAndTag& x, const NameAndTag& y);
// Tags newest first, then names ascending as byte strings.
bool tag_then_name_less(const NameAndTag& x, const NameAndTag& y);

// The tag's three numbers (an optional leading "v"; whatever follows "-" or "+" ignored)
// are at least major.minor.patch. Strict: anything but exactly three numbers is false.
bool tag_at_least(std::string_view tag, std::uint64_t major, std::uint64_t minor,
                  std::uint64_t patch);

// The tag to remember as the previous engine when the selection moves from current to
// target: current when it is a release tag, differs from target and is installed.
std::string pick_previous_version(std::string_view current, std::string_view target,
                                  std::string_view fallback,
                                  const std::vector<std::string>& installed);

struct LauncherVersion {
  std::uint32_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const LauncherVersion&) const = default;
};

// The launcher's own version.
inline constexpr std::string_view kLauncherVersionText = "2.0.0";
inline constexpr LauncherVersion kLauncherVersion{2, 0, 0};

}  // namespace pm
