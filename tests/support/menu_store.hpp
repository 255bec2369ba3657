#pragma once
// The menu add-on as the tests lay it out: the archive of a release, an add-on put into the
// store folder with its record, and the reading of a version's "mods" folder.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/zip_builder.hpp"

namespace pm::test {

inline constexpr std::string_view kPluginBytes = "MorvaMenu plugin bytes";
inline constexpr std::string_view kHookBytes = "Wrenlock hook bytes";

// The layout of a release archive: mods/ (plugin, hook, MorvaMenu/...) and licenses/.
std::vector<ZipEntry> menu_archive_entries(std::string_view plugin = kPluginBytes,
                                           std::string_view hook = kHookBytes);

// Puts an add-on into M\menu-<id> (plugin, hook and the given data files below its data
// folder) without touching menus.json.
void put_store_files(const std::filesystem::path& mods, std::string_view id,
                     const std::map<std::string, std::string>& data_files = {});

// Writes menus.json by hand: the choice and one record per id (tag only; asset and digest
// made up from it).
void write_menus_json(const std::filesystem::path& mods, std::string_view choice,
                      const std::map<std::string, std::string>& tags);

// Every path below the folder, relative with "/", sorted; links marked " -> link".
std::vector<std::string> tree(const std::filesystem::path& root);

}  // namespace pm::test
