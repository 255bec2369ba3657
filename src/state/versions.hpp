#pragma once
// The engine versions installed on this PC: the version roots, the folder of a tag, the
// installed list, a version's start scripts and what they support.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/script_switches.hpp"
#include "state/settings.hpp"
#include "state/version_tags.hpp"
#include "util/result.hpp"

namespace pm {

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

struct InstalledVersion {
  std::filesystem::path folder;
  std::string script_text;
};

// Errors: "invalid version", the text of version_dir, "this version is not installed".
Result<InstalledVersion> installed_version(std::string_view tag);

// Whether the version prepares through its own preparation script.
bool uses_prepare_script(std::string_view tag, const std::filesystem::path& folder,
                         std::string_view script_text);

// The features of the version in use for a selection (see find_version_dir); nothing when
// no installed version can be read.
std::optional<ScriptSwitches> installed_version_features(std::string_view tag);

// The version a selection resolves to, with its folder and features.
struct VersionInUse {
  std::string tag;
  std::filesystem::path folder;
  ScriptSwitches features;
};

// One reading of the version roots and the installed versions, for a caller that asks
// several questions at once (the State); the free functions above each read afresh.
struct VersionPlaces {
  std::vector<std::filesystem::path> roots;  // as version_roots answers them
  std::vector<std::string> installed;        // as list_installed_versions answers it
  // What read() saw in each root, in the order of `roots`: the names of the folders that hold
  // the port executable; nothing for a root it could not list whole. version_dir answers a
  // release tag from it instead of asking the file system again about the same moment.
  std::vector<std::optional<std::vector<std::string>>> listed;

  static VersionPlaces read();
  Result<std::filesystem::path> current_root() const;  // versions_root
  Result<std::filesystem::path> version_dir(std::string_view tag) const;
  std::optional<std::string> find_version(std::string_view tag) const;
  Result<InstalledVersion> installed_version(std::string_view tag) const;
  // find_version, then installed_version and its features; nothing when either fails.
  std::optional<VersionInUse> version_in_use(std::string_view tag) const;
};

// The F1-menu table for the given features of the selected version (see below).
MenuAllowed menu_table_for(const std::optional<ScriptSwitches>& features);
// The same with the selected version's own table (script_menu_allowed's answer) known.
MenuAllowed menu_table_for(const std::optional<ScriptSwitches>& features,
                           const std::optional<MenuAllowed>& version_table);

// The F1-menu table of the selected version: empty for a version that keeps its settings in
// the game's own menu, else the version's $menuAllowed table, else the built-in table.
MenuAllowed selected_version_menu_table();

// The folders of all installed versions, oldest first.
std::vector<std::filesystem::path> installed_version_dirs();

// The "cpuTarget" text of the version's build-info.json.
std::optional<std::string> version_cpu_target(const std::filesystem::path& folder);

}  // namespace pm
