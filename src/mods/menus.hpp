#pragma once
// The in-game menu add-ons the launcher knows, the store in the data folder's "mods" folder
// (one folder per add-on and menus.json), the one-time move of the older single-add-on layout,
// the menus state every menu command answers, the choice, and the menu archives that engine
// versions carry in their own "mods" folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "state/atomic_write.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

struct MenuDef {
  std::string_view id;          // key in menus.json, in commands and in the store folder name
  std::string_view name;        // shown in messages
  std::string_view zip_prefix;  // a release archive's name: prefix, version text, suffix
  std::string_view zip_suffix;
  std::string_view dir;     // the add-on's own data folder
  std::string_view plugin;  // the plugin file
  std::string_view hook;    // the hook library, shared by both add-ons
  std::string_view marker;  // left in a version's "mods" folder beside what the launcher put there
  std::string_view menu_key;
  std::string_view licence;
};

// The table order: the older add-on first, the maker's second.
std::span<const MenuDef> menu_table();
const MenuDef* find_menu(std::string_view id);
// The maker's add-on, the only one the launcher installs and lets the player choose.
const MenuDef& morva_menu();

inline constexpr std::string_view kMenuOff = "off";
inline constexpr std::string_view kUnknownMenu = "unknown menu";

struct Record {
  std::string tag;     // release tag of the installed add-on
  std::string asset;   // file name of the archive it came from
  std::string sha256;  // of that archive
  bool operator==(const Record&) const = default;
};

// menus.json: the choice ("off" or an id) and the installed add-ons by id.
struct Menus {
  std::string choice = std::string(kMenuOff);
  std::map<std::string, Record> installed;
  bool operator==(const Menus&) const = default;
};

struct MenuEntry {
  std::string id;
  std::string name;
  bool installed = false;
  std::string tag;
  std::string sha256;
  std::string menu_key;
  std::string licence;
  std::string bundled;  // the maker's add-on: version text of the newest version archive
};

struct MenusAnswer {
  std::string choice;  // the stored choice when that add-on is installed, else "off"
  std::vector<MenuEntry> menus;
  std::string dir;
  bool local_test = false;
};

Json menus_answer_json(const MenusAnswer& answer);

// Both tests look at the path itself: a link or junction is neither a file nor a real folder,
// so nothing is ever read, copied or removed through one.
bool is_menu_file(const std::filesystem::path& path);
bool is_real_folder(const std::filesystem::path& path);

// M\menus.json and M\menu-<id>.
std::filesystem::path menus_file_path(const std::filesystem::path& mods);
std::filesystem::path menu_store_folder(const std::filesystem::path& mods, const MenuDef& row);

// Held while menus.json or a store folder is changed (and while a start copies from the
// store), so that an install, an uninstall, a choice and a start never interleave their
// changes. The same thread may take it again.
FileUpdateLock lock_menu_store(const std::filesystem::path& mods);

// Never fails: a missing, unreadable or invalid file reads as the default.
Menus read_menus_file(const std::filesystem::path& mods);
Status write_menus_file(const std::filesystem::path& mods, const Menus& menus);
// The serialised form written to menus.json.
Result<std::string> serialize_menus(const Menus& menus);

// Moves the older layout (zadozada.json and its files loose in M) into the store, once.
Status load_menus(const std::filesystem::path& mods);

bool menu_files_present(const std::filesystem::path& store, const MenuDef& row);
// A record under the id and its files in the store.
bool menu_installed(const std::filesystem::path& mods, const Menus& menus, const MenuDef& row);

MenusAnswer menus_state(const std::filesystem::path& mods);

// "off", or an installed add-on ("{name} is not installed" otherwise, "unknown menu" for any
// other text); answers the state with the newest version archive of the given folders.
Result<MenusAnswer> choose_menu(std::string_view choice,
                                const std::vector<std::filesystem::path>& version_folders);

std::optional<std::filesystem::path> find_version_menu_zip(
    const std::vector<std::filesystem::path>& version_folders);
std::string menu_version_from_zip_name(std::string_view name);
MenusAnswer version_archive_text(MenusAnswer answer,
                                 const std::optional<std::filesystem::path>& archive);
// The state answered by the menu commands and the installs.
MenusAnswer menus_answer(const std::filesystem::path& mods,
                         const std::vector<std::filesystem::path>& version_folders);

// Leading "v"/"V" dropped, cut at the first "-" or "+", split at "."; a piece that is no
// number (or too large) counts 0; at least four numbers.
std::vector<std::uint64_t> parse_version_numbers(std::string_view text);
// a > b, number by number; with equal leading numbers the longer list is the newer.
bool version_numbers_greater(const std::vector<std::uint64_t>& a,
                             const std::vector<std::uint64_t>& b);

}  // namespace pm
