/*
 * Orders release tags and finds out which engine versions are on disk and what each supports. A
 * tag is validated by its strict form and ordered by a lenient key. The install roots come from
 * config.json and the launcher folder, and VersionPlaces holds one reading of them for all its
 * lookups. From a selection, control runs through the tag to use, its folder, the text of its
 * start scripts and the markers found there, ending in the features that choose the menu table.
 * The free functions keep no such reading, so two calls in a row can see different disk contents.
 */
#include "releases/versions.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include "state/config.hpp"
#include "state/paths.hpp"
#include "util/unicode_text.hpp"
#include "util/json.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

// Plain range tests do not depend on the locale and accept negative char values, which the
// <cctype> functions do not.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The runs of digits of a text as numbers; a run too large for 64 bits is left out rather
// than clamped, so it can never outrank a real number.
std::vector<std::uint64_t> digit_runs(std::string_view text) {
  std::vector<std::uint64_t> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
      // After an overflow the value stands still but the loop still consumes the run; stopping
      // early would make the remaining digits look like a separate number.
      if (!overflow) value = value * 10 + digit;
    }
    if (!overflow) runs.push_back(value);
  }
  return runs;
}

// Unlike digit_runs, one foreign character, an empty piece or an overflow rejects the whole text.
std::optional<std::uint64_t> strict_number(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (!is_digit(c)) return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests value * 10 + digit without computing it. With value 1844674407370955161, digit 5 gives
    // exactly the 64-bit maximum and passes, while digit 6 lowers the bound to 1844674407370955160
    // and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  // The last read usually comes up short and sets the fail state, yet its bytes still count, hence
  // the gcount test. A file of 100 KiB arrives as 65536 bytes, then 36864, then 0, which ends the
  // loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end of the file also fails the stream, so only bad() tells a real read error
  // apart. An empty file answers an empty string, not nothing.
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> read_utf8_file(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

// A regular file, links followed; a folder or a missing path is not.
bool is_file(const fs::path& path) {
  // With an error code the query answers false instead of throwing when the path cannot be
  // examined.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool holds_port_executable(const fs::path& version_folder) {
  return is_file(version_folder / kPortExecutable);
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Counts matches that do not overlap. The searched text must not be empty, since the search moves
// on by its length.
std::size_t count_occurrences(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Absolute in the sense of a Windows install folder: a drive letter and a separator, a UNC
// path, or a device or verbatim path; a path that is absolute on this system counts too.
bool is_absolute_install_dir(const std::string& text) {
  // The separator is required: "C:\Games" is absolute, while "C:Games" depends on the current
  // folder of that drive.
  if (text.size() >= 3 && is_letter(text[0]) && text[1] == ':' && is_separator(text[2])) {
    return true;
  }
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) return true;
  return fs::path(text).is_absolute();
}

// Two roots are the same when they differ only in separators ("\" or "/", repeated or not)
// or in the case of the drive letter.
std::string comparable_path(const fs::path& path) {
  std::string text = path.string();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char normal = is_separator(c) ? '/' : c;
    if (normal == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(normal);
  }
  // A lone "/" is kept, as removing it would leave an empty text for the root folder.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.size() >= 2 && is_letter(out[0]) && out[1] == ':') out[0] = lower(out[0]);
  return out;
}

// JSON as a strict reader sees it: a byte-order mark makes the text invalid (the JSON
// library would skip it). Anything invalid answers null.
Json parse_plain_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Json();
  // With exceptions off, malformed text yields a discarded value; it is turned into null so that
  // callers need only one is_object test.
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return doc.is_discarded() ? Json() : doc;
}

fs::path scripts_file(const fs::path& folder, std::string_view name) {
  return folder / "scripts" / name;
}

}  // namespace

bool is_release_tag(std::string_view tag) {
  if (tag.empty() || tag.size() > 48 || tag[0] != 'v') return false;
  const std::string_view rest = tag.substr(1);
  const std::size_t dash = rest.find('-');
  const std::string_view base = rest.substr(0, dash);
  int pieces = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = base.find('.', start);
    // Without a further dot, dot - start is a huge unsigned number, which substr cuts down to the
    // end of the text, so the last piece needs no case of its own.
    const std::string_view piece = base.substr(start, dot - start);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), is_digit)) return false;
    ++pieces;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces != 3) return false;
  if (dash != std::string_view::npos) {
    // The suffix runs from the first dash to the end, and a second dash is not among its allowed
    // characters: "v1.2.3-rc.1" passes, "v1.2.3-rc-1" does not.
    const std::string_view suffix = rest.substr(dash + 1);
    if (suffix.empty() || suffix.size() > 32) return false;
    for (char c : suffix) {
      if (!is_digit(c) && !is_letter(c) && c != '.') return false;
    }
  }
  return true;
}

// "v0.2.0-beta.23" gives numbers {0, 2, 0}, is_release false and prerelease {1, 23}. "v0.2.0-rc.1"
// has kind 2 and so ranks higher, and "v0.2.0" ranks above both. Different tags can share a key,
// such as "v1.2.0" and "v1.02.0".
VersionKey parse_version_key(std::string_view tag) {
  VersionKey key;
  const std::size_t dash = tag.find('-');
  key.numbers = digit_runs(tag.substr(0, dash));
  key.is_release = dash == std::string_view::npos;
  if (!key.is_release) {
    const std::string_view suffix = tag.substr(dash + 1);
    std::string word;
    for (char c : suffix) {
      // The word ends at the first character that is not a letter, so "rc1" and "rc.1" give the
      // same kind and the same number.
      if (!is_letter(c)) break;
      word.push_back(lower(c));
    }
    std::uint64_t kind = 1;
    if (word == "a" || word == "alpha") kind = 0;
    if (word == "rc" || word == "candidate") kind = 2;
    key.prerelease.push_back(kind);
    for (std::uint64_t n : digit_runs(suffix)) key.prerelease.push_back(n);
  }
  return key;
}

bool tag_newer(std::string_view a, std::string_view b) {
  return parse_version_key(a) > parse_version_key(b);
}

bool installed_tag_less(std::string_view a, std::string_view b) {
  return parse_version_key(a) < parse_version_key(b);
}

// std::string_view compares through char_traits<char>, whose order is that of unsigned
// bytes, so "\xC3" sorts after "z" on every platform.
bool name_then_tag_less(const NameAndTag& x, const NameAndTag& y) {
  if (x.name != y.name) return x.name < y.name;
  return installed_tag_less(x.tag, y.tag);
}

bool tag_then_name_less(const NameAndTag& x, const NameAndTag& y) {
  // Each key is built once and serves both comparisons. Tags with equal keys count as the same
  // version here, and the name decides.
  const VersionKey kx = parse_version_key(x.tag);
  const VersionKey ky = parse_version_key(y.tag);
  if (kx != ky) return kx > ky;
  return x.name < y.name;
}

bool tag_at_least(std::string_view tag, std::uint64_t major, std::uint64_t minor,
                  std::uint64_t patch) {
  if (!tag.empty() && tag[0] == 'v') tag.remove_prefix(1);
  // Dropping the suffix makes a pre-release count as its release: "v0.2.0-beta.23" is at least
  // 0.2.0, although parse_version_key orders it below "v0.2.0".
  tag = tag.substr(0, tag.find_first_of("-+"));
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = tag.find('.', start);
    const auto number = strict_number(tag.substr(start, dot - start));
    if (!number) return false;
    parts.push_back(*number);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return false;
  return std::tie(parts[0], parts[1], parts[2]) >= std::tie(major, minor, patch);
}

std::string pick_previous_version(std::string_view current, std::string_view target,
                                  std::string_view fallback,
                                  const std::vector<std::string>& installed) {
  // Selecting the same version again, or leaving something that is no release tag, keeps the value
  // remembered so far.
  if (current == target || !is_release_tag(current)) return std::string(fallback);
  if (std::find(installed.begin(), installed.end(), current) != installed.end()) {
    return std::string(current);
  }
  return std::string(fallback);
}

std::optional<fs::path> configured_install_dir() {
  auto launcher = launcher_dir();
  if (!launcher) return std::nullopt;
  const auto text = read_utf8_file(*launcher / "config.json");
  if (!text) return std::nullopt;
  const Json doc = parse_plain_json(*text);
  if (!doc.is_object()) return std::nullopt;
  const auto member = doc.find("install_dir");
  // The type is tested before get_ref, which throws when the value is not a string.
  if (member == doc.end() || !member->is_string()) return std::nullopt;
  const std::string trimmed(trim_unicode(member->get_ref<const std::string&>()));
  if (trimmed.empty() || !is_absolute_install_dir(trimmed)) return std::nullopt;
  return fs::path(trimmed);
}

// The order matters: version_dir searches the roots from the front, and current_root takes the
// first one as the place for new versions.
std::vector<fs::path> version_roots() {
  std::vector<fs::path> roots;
  if (auto configured = configured_install_dir()) roots.push_back(std::move(*configured));
  auto launcher = launcher_dir();
  if (!launcher) return roots;
  fs::path default_root = *launcher / "versions";
  // Without this comparison a configured folder that is just another spelling of the default would
  // be listed twice.
  if (roots.empty() || comparable_path(roots.front()) != comparable_path(default_root)) {
    roots.push_back(std::move(default_root));
  }
  return roots;
}

VersionPlaces VersionPlaces::read() {
  VersionPlaces places;
  places.roots = version_roots();
  for (const fs::path& root : places.roots) {
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    // A root that does not exist or cannot be opened contributes nothing, and the other root is
    // still read.
    if (ec) continue;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::string name = it->path().filename().string();
      if (!is_valid_utf8(name) || !is_release_tag(name)) continue;
      // A folder with a valid tag but no executable is not counted as installed. The path is built
      // before the name is moved away.
      if (holds_port_executable(root / name)) places.installed.push_back(std::move(name));
    }
  }
  std::vector<std::string>& tags = places.installed;
  // Sorting by bytes first brings identical tags together, which unique needs to drop a version
  // found in both roots. The stable sort then orders by age and keeps byte order among tags with
  // equal keys, so the result does not depend on the order of the directory listing.
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  std::stable_sort(tags.begin(), tags.end(), [](const std::string& a, const std::string& b) {
    return installed_tag_less(a, b);
  });
  return places;
}

// The configured root, when there is one, is always first; otherwise the only root is the
// default one. Without any root the launcher folder is unknown.
Result<fs::path> VersionPlaces::current_root() const {
  if (roots.empty()) return fail(std::string(kNoLocalAppData));
  return roots.front();
}

// With a configured root and the default one, a version present only in the default root is found
// there; one present in neither resolves to the configured root, so the folder returned may not
// exist.
Result<fs::path> VersionPlaces::version_dir(std::string_view tag) const {
  for (const fs::path& root : roots) {
    fs::path folder = root / tag;
    if (holds_port_executable(folder)) return folder;
  }
  auto root = current_root();
  if (!root) return fail(root.error());
  return *root / tag;
}

std::optional<std::string> VersionPlaces::find_version(std::string_view tag) const {
  if (installed.empty()) return std::nullopt;
  if (std::find(installed.begin(), installed.end(), tag) != installed.end()) {
    return std::string(tag);
  }
  // The last entry is the newest only because read leaves the list sorted oldest first.
  return installed.back();
}

Result<InstalledVersion> VersionPlaces::installed_version(std::string_view tag) const {
  if (!is_release_tag(tag)) return fail("invalid version");
  auto folder = version_dir(tag);
  if (!folder) return fail(folder.error());
  auto text = read_version_script_text(*folder);
  // Here the readable start script decides, not the executable: version_dir also answers for a
  // missing version, and reading its script then fails.
  if (!text) return fail("this version is not installed");
  return InstalledVersion{std::move(*folder), std::move(*text)};
}

std::optional<VersionInUse> VersionPlaces::version_in_use(std::string_view tag) const {
  auto in_use = find_version(tag);
  if (!in_use) return std::nullopt;
  auto version = installed_version(*in_use);
  if (!version) return std::nullopt;
  // The features are worked out before the return moves the tag and folder out of the locals they
  // are read from.
  const bool route = uses_prepare_script(*in_use, version->folder, version->script_text);
  VersionFeatures features = scan_script_switches(route, version->script_text);
  return VersionInUse{std::move(*in_use), std::move(version->folder), features};
}

Result<fs::path> versions_root() {
  if (auto configured = configured_install_dir()) return *configured;
  auto launcher = launcher_dir();
  // Passes on the error of launcher_dir itself, where current_root answers with a fixed text.
  if (!launcher) return fail(launcher.error());
  return *launcher / "versions";
}

Result<fs::path> version_dir(std::string_view tag) {
  VersionPlaces places;
  // Only the roots are filled in, since the member function does not look at the installed list;
  // this saves listing every root.
  places.roots = version_roots();
  return places.version_dir(tag);
}

std::vector<std::string> list_installed_versions() { return VersionPlaces::read().installed; }

// The answer is a tag, not a path; version_dir turns it into a folder.
std::optional<std::string> find_version_dir(std::string_view tag) {
  return VersionPlaces::read().find_version(tag);
}

std::optional<std::string> read_version_script_text(const fs::path& folder) {
  auto text = read_utf8_file(scripts_file(folder, "PLAY_AMD.ps1"));
  if (!text) return std::nullopt;
  if (contains(*text, "ENV_AMD.ps1")) {
    // An ENV_AMD.ps1 that is named but unreadable is passed over, and the text of PLAY_AMD.ps1
    // still counts.
    if (auto env = read_utf8_file(scripts_file(folder, "ENV_AMD.ps1"))) {
      // The line feed keeps the last line of the first script from running into the first line of
      // the second.
      text->push_back('\n');
      text->append(*env);
    }
  }
  return text;
}

Result<InstalledVersion> installed_version(std::string_view tag) {
  if (!is_release_tag(tag)) return fail("invalid version");
  VersionPlaces places;
  places.roots = version_roots();
  return places.installed_version(tag);
}

std::vector<std::string> script_switch_list(std::string_view script_text) {
  // For "$k -in @('GPU_VENDOR', 'ULTRAWIDE')" the text between the opening and the next ")" splits
  // at the comma into two names. If either end is missing the list is empty.
  static constexpr std::string_view kOpening = "$k -in @(";
  std::vector<std::string> names;
  const std::size_t open = script_text.find(kOpening);
  if (open == std::string_view::npos) return names;
  const std::size_t start = open + kOpening.size();
  const std::size_t close = script_text.find(')', start);
  if (close == std::string_view::npos) return names;
  std::string_view inner = script_text.substr(start, close - start);
  const auto trim = [](std::string_view s, auto drop) {
    while (!s.empty() && drop(s.front())) s.remove_prefix(1);
    while (!s.empty() && drop(s.back())) s.remove_suffix(1);
    return s;
  };
  while (true) {
    const std::size_t comma = inner.find(',');
    std::string_view item = inner.substr(0, comma);
    // The range from tab to carriage return includes line breaks, so the list may span several
    // lines. Blanks go before quotes, because a quote is only reached once it stands at the edge.
    item = trim(item, [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
    item = trim(item, [](char c) { return c == '\''; });
    item = trim(item, [](char c) { return c == '"'; });
    // An item that is empty or holds another character is skipped alone, and the rest of the list
    // is still read.
    const bool kept = !item.empty() && std::all_of(item.begin(), item.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_';
    });
    if (kept) names.emplace_back(item);
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return names;
}

bool uses_prepare_script(std::string_view tag, const fs::path& folder,
                         std::string_view script_text) {
  // The key is {0, 2, 0} with prerelease {1, 23}: "v0.2.0-beta.22" and "v0.2.0-alpha.30" fall
  // below it, "v0.2.0-rc.1" and "v0.2.0" above. Versions below it must show the folder or one of
  // the markers.
  static const VersionKey first_self_preparing = parse_version_key("v0.2.0-beta.23");
  if (parse_version_key(tag) >= first_self_preparing) return true;
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link to a folder does not count; a missing
  // folder just leads on to the markers.
  if (fs::symlink_status(folder / "shader-replace", ec).type() == fs::file_type::directory) {
    return true;
  }
  return contains(script_text, "MORVA_DATA_DIR") || contains(script_text, "TOLV_DATA_DIR");
}

VersionFeatures scan_script_switches(bool prepares_itself, std::string_view text) {
  const std::vector<std::string> list = script_switch_list(text);
  const auto listed = [&](std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  const auto no_effect = [&](std::string_view parameter) {
    // The closing quote is left out of the search so that more text may follow the parameter name
    // in the script.
    return contains(text, "$noEffect.Add(\"" + std::string(parameter));
  };
  VersionFeatures f;
  f.self_contained = prepares_itself;
  f.launcher_switches = contains(text, "PELLMAR_LAUNCHER_SWITCHES");
  const bool switches = f.launcher_switches;
  f.settings_in_game = prepares_itself && !contains(text, "$menuAllowed");
  // A parameter that has an effect appears at least twice, where it is declared and where it is
  // read, so one mention or none counts as unused.
  f.texture_room_unused = prepares_itself && count_occurrences(text, "$TextureRoomPercent") <= 1;
  f.texture_reserve_unused =
      prepares_itself && (count_occurrences(text, "$TextureTargetReserveMB") <= 1 ||
                          no_effect("-TextureTargetReserveMB"));
  // A script may handle a switch in its list or in a branch of its own, so either form counts, but
  // only when the script also names the launcher's switch variable.
  f.gpu_vendor_switch = switches && (listed("GPU_VENDOR") || contains(text, "$k -eq 'GPU_VENDOR'"));
  // Being listed is enough here; the launcher switch marker is not asked for.
  f.frame_generator_switch = listed("FRAME_GENERATOR");
  f.mfg_unlocker_switch =
      switches && (listed("MFG_UNLOCKER") || contains(text, "$k -eq 'MFG_UNLOCKER'"));
  f.vehicle_auto_center_supported =
      switches && (listed("VEHICLE_AUTO_CENTER") || contains(text, "$k -eq 'VEHICLE_AUTO_CENTER'"));
  // All three must hold: the branch, a profile parameter mentioned twice or more, and no entry
  // reporting that parameter as without effect.
  f.amd_nitidez_supported = switches && contains(text, "$k -eq 'REVERB_BYPASS'") &&
                            count_occurrences(text, "$TextureProfile") >= 2 &&
                            !no_effect("-TextureProfile");
  f.picture_modes = contains(text, "MORVA-PICTURE-MODES");
  f.ultrawide_supported = switches && contains(text, "$k -eq 'ULTRAWIDE'");
  f.f10_start = switches && contains(text, "PELLMAR_F10_START");
  return f;
}

std::optional<VersionFeatures> installed_version_features(std::string_view tag) {
  auto in_use = VersionPlaces::read().version_in_use(tag);
  if (!in_use) return std::nullopt;
  return in_use->features;
}

MenuAllowed menu_table_for(const std::optional<VersionFeatures>& features) {
  // Unknown features do not lead to the empty table: without a readable version the lookup goes on
  // to the script's table and then the built-in one.
  if (features && features->settings_in_game) return {};
  if (auto table = script_menu_allowed()) return std::move(*table);
  return builtin_settings_table();
}

MenuAllowed selected_version_menu_table() {
  return menu_table_for(installed_version_features(load_config().selected));
}

std::vector<fs::path> installed_version_dirs() {
  std::vector<fs::path> folders;
  for (const std::string& tag : list_installed_versions()) {
    // Each call reads the configuration and the roots again, and a tag whose folder cannot be
    // resolved is left out, so the result can be shorter than the tag list.
    if (auto folder = version_dir(tag)) folders.push_back(std::move(*folder));
  }
  return folders;
}

std::optional<std::string> version_cpu_target(const fs::path& folder) {
  const auto text = read_utf8_file(folder / "build-info.json");
  if (!text) return std::nullopt;
  const Json doc = parse_plain_json(*text);
  if (!doc.is_object()) return std::nullopt;
  const auto member = doc.find("cpuTarget");
  // A missing member and one of another type both answer nothing; an empty string is returned as
  // it is.
  if (member == doc.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace pm
