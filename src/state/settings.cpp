/*
 * Reads, checks and rewrites the KEY=value settings file, admitting a pair only when a table of
 * allowed values lists it. One table is built in; the other is parsed out of the selected
 * version's start script, and a pair needs just one of them. Reading goes from the bytes to parsed
 * pairs and then through the tables, and drops what they refuse. Writing merges updates into the
 * unfiltered pairs and replaces the file as a whole. A change based on current values goes through
 * update_game_settings, which holds the file's lock from the read to the write.
 */
#include "state/settings.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "state/atomic_write.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "state/versions.hpp"
#include "util/remembered.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

// The text of a file that is there and reads as UTF-8; nothing otherwise.
std::optional<std::string> utf8_text_of(const fs::path& path) {
  // A read error, a missing file and text that is not UTF-8 all end in the same empty answer;
  // write_game_settings has to tell them apart and so reads the file itself.
  auto read = read_file_if_present(path);
  if (!read || !*read || !is_valid_utf8_remembered(**read)) return std::nullopt;
  return std::move(**read);
}

bool is_key_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

bool is_menu_value_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool is_settings_value(std::string_view value) {
  // The cap counts bytes, not characters.
  if (value.size() > kSettingsValueCap) return false;
  return !has_control_char(value);
}

// The lines of a text split at LF with one closing CR dropped; at most `cap` lines.
std::vector<std::string_view> split_lines(std::string_view text, std::size_t cap) {
  // The lines are views into `text`, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (lines.size() < cap && start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A final LF does not add an empty line: "a\nb\n" gives a and b. An empty text still gives one
    // empty line, since `start` is 0 there.
    if (last && line.empty() && start == text.size() && start != 0) break;
    lines.push_back(line);
    if (last) break;
    start = end + 1;
  }
  return lines;
}

// Keeps empty pieces and returns at least one: "a;;b" gives a, an empty piece and b, and an empty
// text gives one empty piece.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::optional<std::vector<std::string>> parse_menu_values(std::string_view list) {
  // "@()" is the shortest text that passes, and the size test keeps size() - 3 below from wrapping
  // around. Its inside is then one empty piece without quotes, so an empty list is refused as
  // well.
  if (list.size() < 3 || !list.starts_with("@(") || !list.ends_with(")")) return std::nullopt;
  std::vector<std::string> values;
  for (std::string_view piece : split_at(list.substr(2, list.size() - 3), ',')) {
    piece = trim_unicode(piece);
    // One bad piece refuses the whole list instead of shortening it: "@('0', 'low')" gives 0 and
    // low, while "@('0', low)" gives nothing.
    if (piece.size() < 2 || piece.front() != '\'' || piece.back() != '\'') return std::nullopt;
    const std::string_view value = piece.substr(1, piece.size() - 2);
    if (value.size() > 32) return std::nullopt;
    for (char c : value)
      if (!is_menu_value_char(c)) return std::nullopt;
    values.emplace_back(value);
  }
  return values;
}

constexpr std::string_view kMenuAllowedStart = "$menuAllowed = [ordered]@{";

}  // namespace

Result<fs::path> settings_file_path() {
  auto dir = launcher_data_dir();
  if (!dir) return dir;
  return *dir / "amd-settings.txt";
}

bool is_settings_key(std::string_view key) {
  constexpr std::string_view prefix = "PELLMAR_";
  if (!key.starts_with(prefix)) return false;
  const std::string_view rest = key.substr(prefix.size());
  if (rest.empty() || rest.size() > 40) return false;
  for (char c : rest)
    if (!is_key_char(c)) return false;
  return true;
}

std::vector<std::pair<std::string, std::string>> parse_settings_lines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The text may come from anywhere; a line that is not UTF-8 carries nothing.
  for (std::string_view line : split_lines(text, kSettingsLineCap)) {
    // The split is at the first "=", so "PELLMAR_X=a=b" has the value a=b. The saved header has no
    // "=" and drops out here; a line such as "# PELLMAR_X=1" fails the key test below.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Checked line by line, so that a broken line costs just itself and not the pairs around it.
    if (!is_valid_utf8(line)) continue;
    std::string_view key = trim_unicode(line.substr(0, eq));
    const std::string_view value = trim_unicode(line.substr(eq + 1));
    // A byte order mark at the head of the file would otherwise stick to the first key, and
    // is_settings_key would refuse it.
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (key.starts_with(bom)) key.remove_prefix(bom.size());
    if (!is_settings_key(key) || !is_settings_value(value)) continue;
    auto it =
        std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
    if (it != pairs.end())
      it->second = std::string(value);
    else
      pairs.emplace_back(std::string(key), std::string(value));
  }
  return pairs;
}

namespace {

// Made once: the snapshot checks every stored pair against it on each refresh.
const MenuAllowed& builtin_table() {
  // PELLMAR_MENU_PICTURE must stay the first row: set_own_picture_command takes the picture values
  // from front().
  static const MenuAllowed table{
      {"PELLMAR_MENU_PICTURE",
       {"series-s-fsr", "series-s", "1080p-to-1440p", "native-1440p", "series-x", "1080p-fsr"}},
      {"PELLMAR_MENU_FSR_QUALITY", {"quality", "balanced", "performance"}},
      {"PELLMAR_FSR_VERSION", {"", "3.1", "4"}},
      {"PELLMAR_MENU_FRAMEGEN", {"0", "2"}},
      {"PELLMAR_FPS_LINE", {"0", "1"}},
      {"PELLMAR_PANEL", {"0", "1"}},
      {"PELLMAR_AMBIENT_FLOOR", {"0", "low", "medium", "high"}},
      {"PELLMAR_FULLSCREEN", {"", "1"}},
      {"PELLMAR_MOUSE_CAPTURE", {"", "0", "1"}},
      {"PELLMAR_FPS_CAP", {"", "20", "24", "30", "40", "50", "60", "90", "120", "144"}},
      {"PELLMAR_IME_ENGLISH", {"", "1"}},
      {"PELLMAR_DISCORD_PRESENCE", {"", "0"}},
      {"PELLMAR_ANISOTROPY", {"", "16", "title"}},
      {"PELLMAR_MOUSE_SENSITIVITY", {"0.5", "1", "1.5", "2", "3"}},
      {"PELLMAR_MOUSE_INVERT_Y", {"0", "1"}},
      {"PELLMAR_KEY_A", {"", "32", "69", "70"}},
      {"PELLMAR_KEY_B", {"", "27", "71", "81"}},
      {"PELLMAR_KEY_X", {"", "82", "69", "70"}},
      {"PELLMAR_KEY_Y", {"", "84", "81", "71"}},
      {"PELLMAR_PAD_A", {"", "B", "X", "Y"}},
      {"PELLMAR_PAD_B", {"", "A", "X", "Y"}},
      {"PELLMAR_PAD_X", {"", "A", "B", "Y"}},
      {"PELLMAR_PAD_Y", {"", "A", "B", "X"}},
  };
  return table;
}

}  // namespace

// Hands out a copy, so a caller can change or move from its rows without touching the shared
// table.
MenuAllowed builtin_settings_table() { return builtin_table(); }

std::optional<MenuAllowed> parse_menu_allowed(std::string_view script_text) {
  const std::size_t at = script_text.find(kMenuAllowedStart);
  if (at == std::string_view::npos) return std::nullopt;
  MenuAllowed table;
  // The text begins right after the opening brace, so rows on the brace's own line are read too
  // and count as the first line of the cap.
  for (std::string_view line :
       split_lines(script_text.substr(at + kMenuAllowedStart.size()), kMenuBlockLineCap)) {
    if (!is_valid_utf8(line)) continue;
    // The cut ignores quotes. No valid value is lost by it, because is_menu_value_char does not
    // admit "#".
    const std::size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    // The block ends at a line that holds just the brace, spaces and a comment aside. Without such
    // a line the reading stops at kMenuBlockLineCap lines.
    if (trim_unicode(line) == "}") break;
    // One line may hold several rows: "PELLMAR_PANEL = @('0','1'); PELLMAR_FPS_LINE = @('0')"
    // gives two.
    for (std::string_view entry : split_at(line, ';')) {
      const std::size_t eq = entry.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view name = trim_unicode(entry.substr(0, eq));
      auto values = parse_menu_values(trim_unicode(entry.substr(eq + 1)));
      if (!values || !is_settings_key(name)) continue;
      // The first valid row of a key wins, the opposite of parse_settings_lines, where the last
      // one does. A malformed row is skipped before this test and does not block a later good one.
      const bool declared = std::any_of(table.begin(), table.end(),
                                        [&](const MenuRow& row) { return row.key == name; });
      if (declared) continue;
      table.push_back(MenuRow{std::string(name), std::move(*values)});
    }
  }
  // A block without one usable row counts as no table, so callers never get an empty one from
  // here.
  if (table.empty()) return std::nullopt;
  return table;
}

std::optional<MenuAllowed> script_menu_allowed_in(const fs::path& version_folder) {
  auto script = utf8_text_of(version_folder / "scripts" / "PLAY_AMD.ps1");
  if (!script) return std::nullopt;
  // The table is a function of the script's bytes alone; the snapshot asks for it twice.
  static auto& memo = *new RememberedLast<std::string, std::optional<MenuAllowed>>;
  return memo.get(*script, [&] { return parse_menu_allowed(*script); });
}

std::optional<MenuAllowed> script_menu_allowed() {
  const Config config = load_config();
  // The configured text goes on to version_dir only once it has the form of a release tag.
  if (!is_release_tag(config.selected)) return std::nullopt;
  auto folder = version_dir(config.selected);
  if (!folder) return std::nullopt;
  return script_menu_allowed_in(*folder);
}

std::vector<MenuAllowed> allowed_settings_tables() {
  std::vector<MenuAllowed> tables{builtin_table()};
  // Goes through load_config and the version's script on each call; build_state avoids that by
  // handing its own table to read_game_settings.
  if (auto version = script_menu_allowed()) tables.push_back(std::move(*version));
  return tables;
}

bool settings_pair_allowed(const std::vector<MenuAllowed>& tables, std::string_view key,
                           std::string_view value) {
  // The tables add up: a value passes if any row of the key in any table lists it. The texts are
  // compared as they are, so "1.0" does not pass for a row that lists "1".
  for (const auto& table : tables)
    for (const auto& row : table)
      if (row.key == key &&
          std::find(row.values.begin(), row.values.end(), value) != row.values.end())
        return true;
  return false;
}

GameSettings read_game_settings() { return read_game_settings(script_menu_allowed()); }

GameSettings read_game_settings(const std::optional<MenuAllowed>& version_table) {
  GameSettings settings;
  auto path = settings_file_path();
  if (!path) return settings;
  auto text = utf8_text_of(*path);
  if (!text) return settings;
  // Tests a single table in place, which spares the table copies that allowed_settings_tables
  // would make.
  const auto allowed_in = [](const MenuAllowed& table, std::string_view key,
                             std::string_view value) {
    for (const auto& row : table)
      if (row.key == key &&
          std::find(row.values.begin(), row.values.end(), value) != row.values.end())
        return true;
    return false;
  };
  // The pairs are a function of the file's bytes alone; the page asks for them on every
  // refresh of the snapshot.
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  static auto& memo = *new RememberedLast<std::string, Pairs>;
  // What is remembered is the parsing alone. The filter below runs on every call, since the
  // version's table can change while the file's bytes stay the same.
  const Pairs pairs = memo.get(*text, [&] { return parse_settings_lines(*text); });
  // Refused pairs are left out of the answer but stay in the file. The keys are already distinct,
  // so emplace does not meet an existing one.
  for (const auto& [key, value] : pairs)
    if (allowed_in(builtin_table(), key, value) ||
        (version_table && allowed_in(*version_table, key, value)))
      settings.emplace(key, value);
  return settings;
}

FileUpdateLock lock_settings_file() {
  auto path = settings_file_path();
  // Without a data folder the lock falls back to a bare file name, so that there is still
  // something to lock; write_game_settings then reports the path's error itself.
  return FileUpdateLock(path ? *path : fs::path("amd-settings.txt"));
}

Status update_game_settings(const std::function<Status(GameSettings&)>& change, Rewrite rewrite) {
  // Held until the return, across the read, the change and the write. write_game_settings takes
  // the same lock again inside it, so FileUpdateLock has to allow nesting.
  auto turn = lock_settings_file();
  const GameSettings as_read = read_game_settings();
  GameSettings settings = as_read;
  if (auto changed = change(settings); !changed) return changed;
  std::map<std::string, std::string> updates;
  // Compares with the values as read, and collects what is new or different: from {A:1, B:2} to
  // {A:1, B:3, C:4} the updates are B=3 and C=4. An erased key is not visited here and so yields
  // no update.
  for (const auto& [key, value] : settings) {
    auto it = as_read.find(key);
    if (it == as_read.end() || it->second != value) updates.emplace(key, value);
  }
  // With Rewrite::Always even an empty set of updates goes on, and the file is written afresh from
  // its own pairs.
  if (rewrite == Rewrite::WhenChanged && updates.empty()) return {};
  return write_game_settings(updates);
}

Status write_game_settings(const std::map<std::string, std::string>& updates) {
  auto path = settings_file_path();
  if (!path) return fail(path.error());
  // The read, the merge and the write of one process never interleave with another's.
  FileUpdateLock turn(*path);
  auto file = read_file_if_present(*path);
  // A file we cannot read still holds the player's pairs; writing over it would lose them.
  if (!file) return fail(file.error());
  // A missing file is not an error here: it counts as empty, and the write below creates it.
  const std::string bytes = file->value_or(std::string());
  // Stricter than the reader, which would skip just the broken lines: the rewrite keeps parsed
  // pairs alone, so those lines would vanish from the file.
  if (!is_valid_utf8(bytes))
    return fail("the game settings file is not UTF-8 text: nothing was changed");
  // These pairs are not filtered by the tables, so a stored value that the selected version does
  // not admit survives the rewrite.
  auto pairs = parse_settings_lines(bytes);
  const auto tables = allowed_settings_tables();
  // The merge works on the local `pairs`, so a refusal halfway through leaves the file as it was.
  for (const auto& [key, value] : updates) {
    if (!settings_pair_allowed(tables, key, value)) return fail(key + ": value not allowed");
    auto it =
        std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
    if (it != pairs.end())
      it->second = value;
    else
      pairs.emplace_back(key, value);
  }
  // The reader looks at the first lines only; a pair written below them would be lost
  // while the write answered success.
  if (pairs.size() + 1 > kSettingsLineCap) return fail(std::string(kSettingsFullText));
  // The header takes a line of its own, hence the 1 added in the test above: 199 pairs make 200
  // lines and pass, 200 pairs make 201 and are refused.
  std::string content(kSettingsHeader);
  for (const auto& [key, value] : pairs) {
    content += key;
    content += '=';
    content += value;
    content += '\n';
  }
  return atomic_write_file(*path, content);
}

}  // namespace pm
