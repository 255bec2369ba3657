/*
 * Keeps on disk which add-ons are in the store and which one is chosen, and reads menus.json
 * afresh for each answer instead of holding it in memory. Text passes through strict parsing into
 * Menus, and menus_state joins that with the table and the files really present. A choice runs
 * under the store lock: the old layout is moved first, then the file is read, checked and
 * rewritten. The version functions rank the archives found in version folders.
 */
#include "mods/menus.hpp"

#include <array>
#include <set>
#include <system_error>

#include "platform/files.hpp"
#include "state/paths.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/strict_json.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

// The order is relied on: load_menus takes row 0 as the older add-on and morva_menu returns row 1.
// Both rows name the same hook file, so the two cannot lie side by side in one folder.
constexpr std::array<MenuDef, 2> kMenus = {{
    {"zadozada", "Zadozada", "Zadozada-", "-pellmar-tessel.zip", "Zadozada", "Zadozada.asi",
     "Wrenlock.dll", ".pellmar-launcher-zadozada.txt", "F2", "MIT"},
    {"morva", "Morva Menu", "MorvaMenu-", "-pellmar.zip", "MorvaMenu", "MorvaMenu.asi",
     "Wrenlock.dll", ".pellmar-launcher-morva-menu.txt", "F2", "MIT"},
}};

constexpr std::string_view kMenusFile = "menus.json";
constexpr std::string_view kOldStateFile = "zadozada.json";
constexpr std::string_view kSidecarSuffix = ".sha256";

// The members of one object by key, or nothing when a key is given twice.
std::optional<std::map<std::string, const JsonNode*>> object_members(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Object) return std::nullopt;
  // The pointers lead into node, so the map must not outlive the document it was made from.
  std::map<std::string, const JsonNode*> members;
  for (std::size_t i = 0; i < node.items.size(); ++i) {
    if (!members.emplace(node.keys[i], &node.items[i]).second) return std::nullopt;
  }
  return members;
}

std::optional<std::string> text_member(const std::map<std::string, const JsonNode*>& members,
                                       std::string_view key) {
  const auto it = members.find(std::string(key));
  if (it == members.end() || it->second->kind != JsonNode::Kind::String) return std::nullopt;
  return it->second->text;
}

std::optional<Record> read_record(const JsonNode& node) {
  const auto members = object_members(node);
  if (!members) return std::nullopt;
  auto tag = text_member(*members, "tag");
  auto asset = text_member(*members, "asset");
  auto sha = text_member(*members, "sha256");
  if (!tag || !asset || !sha) return std::nullopt;
  return Record{std::move(*tag), std::move(*asset), std::move(*sha)};
}

// All or nothing: choice is required, installed may be missing, and a single bad record rejects
// the file, which read_menus_file then turns into the default. An unknown choice passes here and
// is sorted out by menus_state.
std::optional<Menus> parse_menus(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  auto root = read_json_document(text);
  if (!root) return std::nullopt;
  const auto members = object_members(*root);
  if (!members) return std::nullopt;
  auto choice = text_member(*members, "choice");
  if (!choice) return std::nullopt;
  Menus menus;
  menus.choice = std::move(*choice);
  const auto installed = members->find("installed");
  if (installed == members->end()) return menus;
  const JsonNode& map = *installed->second;
  if (map.kind != JsonNode::Kind::Object) return std::nullopt;
  // An id given twice is no fault: the later record stands.
  for (std::size_t i = 0; i < map.items.size(); ++i) {
    auto record = read_record(map.items[i]);
    if (!record) return std::nullopt;
    menus.installed.insert_or_assign(map.keys[i], std::move(*record));
  }
  return menus;
}

// The older state file: every field optional, other keys ignored.
struct OldState {
  Record record;
  bool enabled = false;
};

// Unlike parse_menus this accepts an object without any of the fields, but a known key with the
// wrong type rejects the file. A key given twice overwrites the earlier value.
std::optional<OldState> read_old_state(const fs::path& path) {
  auto text = read_whole_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto root = read_json_document(*text);
  if (!root || root->kind != JsonNode::Kind::Object) return std::nullopt;
  OldState old;
  for (std::size_t i = 0; i < root->items.size(); ++i) {
    const std::string& key = root->keys[i];
    const JsonNode& value = root->items[i];
    std::string* field = key == "tag"      ? &old.record.tag
                         : key == "asset"  ? &old.record.asset
                         : key == "sha256" ? &old.record.sha256
                                           : nullptr;
    if (field != nullptr) {
      if (value.kind != JsonNode::Kind::String) return std::nullopt;
      *field = value.text;
    } else if (key == "enabled") {
      if (value.kind != JsonNode::Kind::Boolean) return std::nullopt;
      old.enabled = value.boolean;
    }
  }
  return old;
}

Status os_failure(const std::error_code& ec) { return fail(os_error_text(ec)); }

Status create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return os_failure(ec);
  return {};
}

}  // namespace

std::span<const MenuDef> menu_table() { return kMenus; }

// Null for an unknown id and also for "off", which has no row; apply_menu_choice takes that as no
// choice. The pointer stays valid, as the table is static.
const MenuDef* find_menu(std::string_view id) {
  for (const MenuDef& row : kMenus) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

const MenuDef& morva_menu() { return kMenus[1]; }

Json menus_answer_json(const MenusAnswer& answer) {
  Json menus = Json::array();
  for (const MenuEntry& entry : answer.menus) {
    menus.push_back({{"id", entry.id},
                     {"name", entry.name},
                     {"installed", entry.installed},
                     {"tag", entry.tag},
                     {"sha256", entry.sha256},
                     {"menu_key", entry.menu_key},
                     {"licence", entry.licence},
                     {"bundled", entry.bundled}});
  }
  return {{"choice", answer.choice},
          {"menus", std::move(menus)},
          {"dir", answer.dir},
          {"local_test", answer.local_test}};
}

bool is_menu_file(const fs::path& path) { return is_plain_file(path); }

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  return entry_type(path, ec) == fs::file_type::directory;
}

fs::path menus_file_path(const fs::path& mods) { return mods / std::string(kMenusFile); }

fs::path menu_store_folder(const fs::path& mods, const MenuDef& row) {
  return mods / ("menu-" + std::string(row.id));
}

FileUpdateLock lock_menu_store(const fs::path& mods) {
  return FileUpdateLock(menus_file_path(mods));
}

Menus read_menus_file(const fs::path& mods) {
  auto text = read_whole_file(menus_file_path(mods));
  if (!text) return {};
  return parse_menus(*text).value_or(Menus{});
}

Result<std::string> serialize_menus(const Menus& menus) {
  Json installed = Json::object();
  for (const auto& [id, record] : menus.installed) {
    installed[id] = {{"tag", record.tag}, {"asset", record.asset}, {"sha256", record.sha256}};
  }
  const Json document = {{"choice", menus.choice}, {"installed", std::move(installed)}};
  // dump throws on a string that is not valid UTF-8; the exception becomes an ordinary error, and
  // the file has not been touched yet.
  try {
    return document.dump(2);
  } catch (const Json::exception& e) {
    return fail(std::string(e.what()) + " at line 0 column 0");
  }
}

Status write_menus_file(const fs::path& mods, const Menus& menus) {
  if (auto made = create_folders(mods); !made) return made;
  auto text = serialize_menus(menus);
  if (!text) return fail(text.error());
  return atomic_write_file(menus_file_path(mods), *text);
}

// The order makes the move repeatable: files first, then menus.json, the old state file last. If
// it stops halfway, menus.json is still missing, so the next call goes on and skips what has
// already moved. Once menus.json exists nothing more is moved, even if the old file could not be
// removed.
Status load_menus(const fs::path& mods) {
  auto lock = lock_menu_store(mods);
  const fs::path old_file = mods / std::string(kOldStateFile);
  if (!is_menu_file(old_file)) return {};
  if (is_menu_file(menus_file_path(mods))) return {};
  // An unreadable old file does not stop the move: the files still go to the store, but no record
  // is made, so the add-on counts as not installed.
  const auto old = read_old_state(old_file);

  // The older add-on's store folder is the one its id names, like every add-on's, so that the
  // moved add-on counts as installed.
  const MenuDef& row = kMenus[0];
  const fs::path store = menu_store_folder(mods, row);
  if (auto made = create_folders(store); !made) return made;
  for (const std::string_view name : {row.plugin, row.hook, row.dir}) {
    const fs::path from = mods / std::string(name);
    if (!exists_no_follow(from)) continue;
    if (auto moved = rename_path(from, store / std::string(name)); !moved) {
      return fail(utf8_of(from) + ": " + moved.error());
    }
  }

  Menus menus;
  // A record needs both the plugin and the hook in the store; a missing data folder does not
  // matter. The enabled flag becomes the choice only along with a record.
  if (old && menu_files_present(store, row)) {
    menus.installed.emplace(std::string(row.id), old->record);
    if (old->enabled) menus.choice = std::string(row.id);
  }
  if (auto written = write_menus_file(mods, menus); !written) return written;
  std::error_code ec;
  fs::remove(old_file, ec);
  return {};
}

bool menu_files_present(const fs::path& store, const MenuDef& row) {
  return is_menu_file(store / std::string(row.plugin)) &&
         is_menu_file(store / std::string(row.hook));
}

bool menu_installed(const fs::path& mods, const Menus& menus, const MenuDef& row) {
  return menus.installed.contains(std::string(row.id)) &&
         menu_files_present(menu_store_folder(mods, row), row);
}

MenusAnswer menus_state(const fs::path& mods) {
  const Menus menus = read_menus_file(mods);
  MenusAnswer answer;
  answer.choice = std::string(kMenuOff);
  for (const MenuDef& row : kMenus) {
    MenuEntry entry;
    entry.id = row.id;
    entry.name = row.name;
    entry.menu_key = row.menu_key;
    entry.licence = row.licence;
    if (const auto it = menus.installed.find(entry.id); it != menus.installed.end()) {
      entry.tag = it->second.tag;
      entry.sha256 = it->second.sha256;
    }
    entry.installed = menu_installed(mods, menus, row);
    // The answer starts at "off" and takes the stored choice only from an installed row, so an
    // unknown id or vanished files answer "off" while menus.json keeps its text.
    if (entry.installed && menus.choice == entry.id) answer.choice = entry.id;
    answer.menus.push_back(std::move(entry));
  }
  answer.dir = utf8_of(mods);
  return answer;
}

Result<MenusAnswer> choose_menu(std::string_view choice,
                                const std::vector<fs::path>& version_folders) {
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  {
    // The block releases the lock before the version folders are searched; load_menus takes it
    // again on the same thread.
    auto lock = lock_menu_store(*mods);
    // The move must come before the read: otherwise an older add-on would be refused as not
    // installed, and choosing "off" would create menus.json and so stop the move for good.
    if (auto loaded = load_menus(*mods); !loaded) return fail(loaded.error());
    Menus menus = read_menus_file(*mods);
    if (choice != kMenuOff) {
      const MenuDef* row = find_menu(choice);
      if (row == nullptr) return fail(std::string(kUnknownMenu));
      if (!menu_installed(*mods, menus, *row)) {
        return fail(std::string(row->name) + " is not installed");
      }
    }
    menus.choice = std::string(choice);
    if (auto written = write_menus_file(*mods, menus); !written) return fail(written.error());
  }
  return menus_answer(*mods, version_folders);
}

std::string menu_version_from_zip_name(std::string_view name) {
  const MenuDef& row = morva_menu();
  const std::size_t frame = row.zip_prefix.size() + row.zip_suffix.size();
  // The size test keeps prefix and suffix from sharing a character. "MorvaMenu-pellmar.zip" has 21
  // characters and passes both text tests, but the frame is 10 + 12 = 22, and 21 - 22 would wrap
  // around. "MorvaMenu-1.4.0-pellmar.zip" has 27, which leaves the 5 of "1.4.0".
  if (name.size() < frame || !name.starts_with(row.zip_prefix) || !name.ends_with(row.zip_suffix)) {
    return {};
  }
  return std::string(name.substr(row.zip_prefix.size(), name.size() - frame));
}

std::optional<fs::path> find_version_menu_zip(const std::vector<fs::path>& version_folders) {
  const MenuDef& row = morva_menu();
  std::optional<fs::path> best;
  std::vector<std::uint64_t> best_numbers;
  for (const fs::path& folder : version_folders) {
    std::error_code ec;
    fs::directory_iterator it(folder / "mods", ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path path = it->path();
      const std::string name = lossy_utf8_of(path.filename());
      if (!name.starts_with(row.zip_prefix) || !name.ends_with(row.zip_suffix)) continue;
      if (!is_menu_file(path)) continue;
      // The sidecar is the full archive name plus the suffix, as in
      // "MorvaMenu-1.4.0-pellmar.zip.sha256". Only its presence counts here; its content is not
      // read.
      fs::path sidecar = path;
      sidecar += std::string(kSidecarSuffix);
      if (!is_menu_file(sidecar)) continue;
      // A name without version text gives 0, 0, 0, 0 and so loses to any higher version. On equal
      // numbers the archive met last wins, and directory order is unspecified.
      auto numbers = parse_version_numbers(menu_version_from_zip_name(name));
      // A later candidate wins unless it is older.
      if (best && version_numbers_greater(best_numbers, numbers)) continue;
      best = path;
      best_numbers = std::move(numbers);
    }
  }
  return best;
}

MenusAnswer version_archive_text(MenusAnswer answer, const std::optional<fs::path>& archive) {
  if (!archive) return answer;
  const std::string version = menu_version_from_zip_name(lossy_utf8_of(archive->filename()));
  for (MenuEntry& entry : answer.menus) {
    if (entry.id == morva_menu().id) entry.bundled = version;
  }
  return answer;
}

MenusAnswer menus_answer(const fs::path& mods, const std::vector<fs::path>& version_folders) {
  return version_archive_text(menus_state(mods), find_version_menu_zip(version_folders));
}

std::vector<std::uint64_t> parse_version_numbers(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // What follows the first "-" or "+" plays no part in the order: "v1.10.2-beta" becomes 1, 10, 2,
  // 0 and equals "1.10.2".
  text = text.substr(0, text.find_first_of("-+"));
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('.', start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint64_t value = 0;
    bool number = !piece.empty();
    for (const char c : piece) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // The bound is checked before multiplying, so the sum cannot overflow: 18446744073709551615
      // still passes, since 1844674407370955161 is not above (UINT64_MAX - 5) / 10, while a last
      // digit of 6 is refused. For a character that is no digit, the wrapped difference goes
      // unused.
      if (c < '0' || c > '9' || value > (UINT64_MAX - digit) / 10) {
        number = false;
        break;
      }
      value = value * 10 + digit;
    }
    // One bad character spoils the whole piece: "3x" counts 0, not 3.
    numbers.push_back(number ? value : 0);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  while (numbers.size() < 4) numbers.push_back(0);
  return numbers;
}

// Lists from parse_version_numbers differ in length only beyond four numbers: "1.2" and "1.2.0"
// are both 1, 2, 0, 0 and neither is greater, but "1.2.0.0.0" has five and beats them.
bool version_numbers_greater(const std::vector<std::uint64_t>& a,
                             const std::vector<std::uint64_t>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return a.size() > b.size();
}

}  // namespace pm
