#pragma once
// The game settings file amd-settings.txt in the data folder, shared with the game's own F1
// menu, and the tables of values it may hold.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/atomic_write.hpp"
#include "util/result.hpp"

namespace pm {

// Key -> value, every pair allowed by the tables.
using GameSettings = std::map<std::string, std::string>;

struct MenuRow {
  std::string key;
  std::vector<std::string> values;  // in menu order; the empty text where a row lists it

  bool operator==(const MenuRow&) const = default;
};
using MenuAllowed = std::vector<MenuRow>;

inline constexpr std::size_t kSettingsLineCap = 200;
inline constexpr std::size_t kSettingsValueCap = 64;
inline constexpr std::size_t kMenuBlockLineCap = 64;
inline constexpr std::string_view kSettingsHeader =
    "# Saved by the F1 menu or the PEllmar Morva launcher; applied at every start (an empty "
    "value: unset).\n";

Result<std::filesystem::path> settings_file_path();

// "PELLMAR_" and 1 to 40 of A-Z, 0-9 and "_".
bool is_settings_key(std::string_view key);

// The pairs of the first 200 lines in first-seen order; a later valid line of a key replaces
// its value in place. Never fails.
std::vector<std::pair<std::string, std::string>> parse_settings_lines(std::string_view text);

// The 23 rows the launcher knows.
MenuAllowed builtin_settings_table();
// The rows of a start script's `$menuAllowed = [ordered]@{ ... }` block; nothing when it has
// none.
std::optional<MenuAllowed> parse_menu_allowed(std::string_view script_text);
// The selected version's table; nothing when any step fails.
std::optional<MenuAllowed> script_menu_allowed();
// The table of the start script in a version folder; nothing when it cannot be read or has
// none. script_menu_allowed() once the folder of the selected version is known.
std::optional<MenuAllowed> script_menu_allowed_in(const std::filesystem::path& version_folder);
// The built-in table, then the version's when there is one.
std::vector<MenuAllowed> allowed_settings_tables();
bool settings_pair_allowed(const std::vector<MenuAllowed>& tables, std::string_view key,
                           std::string_view value);

// Never fails: a missing or unreadable file gives the empty map.
GameSettings read_game_settings();
// The same with the selected version's table (script_menu_allowed's answer) already known.
GameSettings read_game_settings(const std::optional<MenuAllowed>& version_table);

// The header and the pairs must all stand within the lines the reader looks at.
inline constexpr std::string_view kSettingsFullText =
    "the game settings file is full (at most 199 settings): nothing was changed";

// Merges the updates (in key order) into what the file holds now and rewrites it whole. The
// first update no table admits answers "KEY: value not allowed" and nothing is written; so
// does a merge that would not fit the lines the reader looks at (kSettingsFullText).
Status write_game_settings(const std::map<std::string, std::string>& updates);

// Taken around a read_game_settings whose result is changed and handed back to
// write_game_settings (which takes it too), so that no other writer of this process slips in
// between and has its change undone. Taken after lock_config_file, never before.
FileUpdateLock lock_settings_file();

// The one way to change the game settings from what they hold now: under the file's lock,
// reads them (read_game_settings), hands them to `change` and writes the pairs it added or
// changed with write_game_settings (a pair it removed stays in the file). A change that fails
// writes nothing and its text is the answer. Taken after update_config's lock, never before.
Status update_game_settings(const std::function<Status(GameSettings&)>& change,
                            Rewrite rewrite = Rewrite::Always);

}  // namespace pm
