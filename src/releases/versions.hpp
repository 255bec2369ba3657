#pragma once
// Release tags, their order, and the engine versions installed on this PC.
//
// A release tag names a version at once in the catalog, on the forge and as the folder the
// version lives in, so a tag that comes from outside is checked with is_release_tag before
// any path is built from it.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/settings.hpp"
#include "util/result.hpp"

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

// The name of the port's executable; its presence marks an installed version.
inline constexpr std::string_view kPortExecutable = "pellmar-amd.exe";

// The install folder named by config.json, read as plain JSON so that a configuration the
// record reader refuses can still name it; nothing when absent, blank or not absolute.
std::optional<std::filesystem::path> configured_install_dir();

// The configured install folder (when there is one), then the default root unless it is the
// same folder.
std::vector<std::filesystem::path> version_roots();

// Where new versions go: the configured install folder, else "versions" in the launcher
// folder.
Result<std::filesystem::path> versions_root();

// The folder of a release tag: the first root in which it holds the port's executable,
// else where it would be installed. The tag must already be a release tag.
Result<std::filesystem::path> version_dir(std::string_view tag);

// The installed versions of every root, oldest first, each once.
std::vector<std::string> list_installed_versions();

// The version to use for a selection: the tag itself when installed, else the newest
// installed one; nothing when no version is installed.
std::optional<std::string> find_version_dir(std::string_view tag);

// The text of a version's start scripts: PLAY_AMD.ps1, and when that names ENV_AMD.ps1, a
// line feed and that file too. Nothing when PLAY_AMD.ps1 cannot be read as UTF-8.
std::optional<std::string> read_version_script_text(const std::filesystem::path& folder);

struct InstalledVersion {
  std::filesystem::path folder;
  std::string script_text;
};

// Errors: "invalid version", the text of version_dir, "this version is not installed".
Result<InstalledVersion> installed_version(std::string_view tag);

// What an installed version supports, decided by marker texts in its scripts.
struct VersionFeatures {
  bool self_contained = false;  // prepares its shaders through its own script
  bool launcher_switches = false;
  bool settings_in_game = false;
  bool texture_room_unused = false;
  bool texture_reserve_unused = false;
  bool gpu_vendor_switch = false;
  bool frame_generator_switch = false;
  bool mfg_unlocker_switch = false;
  bool vehicle_auto_center_supported = false;
  bool amd_nitidez_supported = false;
  bool picture_modes = false;
  bool ultrawide_supported = false;
  bool f10_start = false;

  bool operator==(const VersionFeatures&) const = default;
};

// The names listed in the script's first "$k -in @( ... )", capitals, digits and "_" only.
std::vector<std::string> script_switch_list(std::string_view script_text);

// Whether the version prepares through its own preparation script.
bool uses_prepare_script(std::string_view tag, const std::filesystem::path& folder,
                         std::string_view script_text);

VersionFeatures scan_script_switches(bool prepares_itself, std::string_view script_text);

// The features of the version in use for a selection (see find_version_dir); nothing when
// no installed version can be read.
std::optional<VersionFeatures> installed_version_features(std::string_view tag);

// The version a selection resolves to, with its folder and features.
struct VersionInUse {
  std::string tag;
  std::filesystem::path folder;
  VersionFeatures features;
};

// One reading of the version roots and the installed versions, for a caller that asks
// several questions at once (the State); the free functions above each read afresh.
struct VersionPlaces {
  std::vector<std::filesystem::path> roots;  // as version_roots answers them
  std::vector<std::string> installed;        // as list_installed_versions answers it

  static VersionPlaces read();
  Result<std::filesystem::path> current_root() const;  // versions_root
  Result<std::filesystem::path> version_dir(std::string_view tag) const;
  std::optional<std::string> find_version(std::string_view tag) const;
  Result<InstalledVersion> installed_version(std::string_view tag) const;
  // find_version, then installed_version and its features; nothing when either fails.
  std::optional<VersionInUse> version_in_use(std::string_view tag) const;
};

// The F1-menu table for the given features of the selected version (see below).
MenuAllowed menu_table_for(const std::optional<VersionFeatures>& features);

// The F1-menu table of the selected version: empty for a version that keeps its settings in
// the game's own menu, else the version's $menuAllowed table, else the built-in table.
MenuAllowed selected_version_menu_table();

// The folders of all installed versions, oldest first.
std::vector<std::filesystem::path> installed_version_dirs();

// The "cpuTarget" text of the version's build-info.json.
std::optional<std::string> version_cpu_target(const std::filesystem::path& folder);

}  // namespace pm
