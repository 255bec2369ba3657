#pragma once
// Installing the maker's menu add-on into its store folder: from the archive an installed
// version carries beside it, else from a version's own unpacked copy that matches the pins,
// then, when neither failed, from the latest stable release of the add-on's repository when
// that is newer. Every install records the add-on in menus.json and makes it the choice.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mods/menuremote.hpp"
#include "mods/menus.hpp"
#include "util/result.hpp"

namespace pm {

// The caps of an archive's content: entries and declared uncompressed bytes.
inline constexpr std::uint64_t kMenuZipEntryCap = 20'000;
inline constexpr std::uint64_t kMenuZipContentCap = 1ull << 30;

Result<MenusAnswer> install_menu(std::string_view id,
                                 const std::vector<std::filesystem::path>& version_folders,
                                 const MenuPins& pins = kMenuPins);

bool menu_files_match_pins(const std::filesystem::path& version, const MenuPins& pins = kMenuPins);

Result<MenusAnswer> install_version_menu(const std::filesystem::path& mods,
                                         const std::filesystem::path& version,
                                         const MenuPins& pins = kMenuPins);

Result<MenusAnswer> install_local_menu_zip(const std::filesystem::path& mods,
                                           const std::filesystem::path& archive);

// Unpacks verified archive bytes into the store folder: "mods/..." below it, "licenses/..."
// into its licenses folder, everything else ignored; the player's settings.ini stays.
Result<MenusAnswer> unpack_menu_zip(const std::filesystem::path& mods, std::string_view bytes,
                                    const Record& record);

// The menu step of an engine install of a version from 2.2.0 on: installs the add-on from the
// new version (or the repository) when none is installed or the installed one is older than
// the version needs, keeping the player's earlier choice. Only a client that cannot be built
// fails it; a failed add-on install is written to standard error and the engine install goes on.
Status install_menu_with_engine(const std::string& tag, const std::filesystem::path& version);

}  // namespace pm
