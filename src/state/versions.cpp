#include "state/versions.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>

#include "platform/files.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"
#include "util/remembered.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<std::string> read_utf8_file(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes || !is_valid_utf8_remembered(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// A regular file, links followed; a folder or a missing path is not.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool holds_port_executable(const fs::path& version_folder) {
  return is_file(version_folder / kPortExecutable);
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Absolute in the sense of a Windows install folder: a drive letter and a separator, a UNC
// path, or a device or verbatim path; a path that is absolute on this system counts too.
bool is_absolute_install_dir(const std::string& text) {
  if (text.size() >= 3 && is_letter(text[0]) && text[1] == ':' && is_separator(text[2])) {
    return true;
  }
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) return true;
  return path_from_utf8(text).is_absolute();
}

// Two roots are the same when they differ only in separators ("\" or "/", repeated or not)
// or in the case of the drive letter.
std::string comparable_path(const fs::path& path) {
  std::string text = utf8_of(path);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const char normal = is_separator(c) ? '/' : c;
    if (normal == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(normal);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  if (out.size() >= 2 && is_letter(out[0]) && out[1] == ':') out[0] = ascii_lower(out[0]);
  return out;
}

// JSON as a strict reader sees it: a byte-order mark makes the text invalid (the JSON
// library would skip it). Anything invalid answers null.
Json parse_plain_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Json();
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  return doc.is_discarded() ? Json() : doc;
}

std::optional<fs::path> install_dir_of_config_text(std::string_view text) {
  const Json doc = parse_plain_json(text);
  if (!doc.is_object()) return std::nullopt;
  const auto member = doc.find("install_dir");
  if (member == doc.end() || !member->is_string()) return std::nullopt;
  const std::string trimmed(trim_unicode(member->get_ref<const std::string&>()));
  if (trimmed.empty() || !is_absolute_install_dir(trimmed)) return std::nullopt;
  return path_from_utf8(trimmed);
}

}  // namespace

std::optional<fs::path> configured_install_dir() {
  auto launcher = launcher_dir();
  if (!launcher) return std::nullopt;
  auto text = read_utf8_file(*launcher / "config.json");
  if (!text) return std::nullopt;
  // A function of the file's bytes alone, asked several times for one moment.
  static auto& memo = *new RememberedLast<std::string, std::optional<fs::path>>;
  return memo.get(*text, [&] { return install_dir_of_config_text(*text); });
}

std::vector<fs::path> version_roots() {
  std::vector<fs::path> roots;
  if (auto configured = configured_install_dir()) roots.push_back(std::move(*configured));
  auto launcher = launcher_dir();
  if (!launcher) return roots;
  fs::path default_root = *launcher / "versions";
  if (roots.empty() || comparable_path(roots.front()) != comparable_path(default_root)) {
    roots.push_back(std::move(default_root));
  }
  return roots;
}

VersionPlaces VersionPlaces::read() {
  VersionPlaces places;
  places.roots = version_roots();
  places.listed.resize(places.roots.size());
  for (std::size_t i = 0; i < places.roots.size(); ++i) {
    const fs::path& root = places.roots[i];
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) continue;
    std::vector<std::string> holding;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      // A name that text cannot spell (any other bytes on Linux, an unpaired surrogate on
      // Windows) is no version tag.
      auto name = exact_utf8_of(it->path().filename());
      if (!name || !is_release_tag(*name)) continue;
      if (holds_port_executable(root / *name)) holding.push_back(std::move(*name));
    }
    places.installed.insert(places.installed.end(), holding.begin(), holding.end());
    if (!ec) places.listed[i] = std::move(holding);
  }
  std::vector<std::string>& tags = places.installed;
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  // Each tag's key is made once rather than at every comparison; the order is that of
  // installed_tag_less, ties kept in name order.
  std::vector<std::pair<VersionKey, std::string>> keyed;
  keyed.reserve(tags.size());
  for (std::string& tag : tags) keyed.emplace_back(parse_version_key(tag), std::move(tag));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) tags[i] = std::move(keyed[i].second);
  return places;
}

// The configured root, when there is one, is always first; otherwise the only root is the
// default one. Without any root the launcher folder is unknown.
Result<fs::path> VersionPlaces::current_root() const {
  if (roots.empty()) return fail(std::string(kNoLocalAppData));
  return roots.front();
}

Result<fs::path> VersionPlaces::version_dir(std::string_view tag) const {
  const bool as_listed = is_release_tag(tag) && is_valid_utf8(tag);
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (as_listed && i < listed.size() && listed[i]) {
      const auto& holding = *listed[i];
      if (std::find(holding.begin(), holding.end(), tag) != holding.end()) return roots[i] / tag;
      continue;
    }
    fs::path folder = roots[i] / tag;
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
  return installed.back();
}

Result<InstalledVersion> VersionPlaces::installed_version(std::string_view tag) const {
  if (!is_release_tag(tag)) return fail("invalid version");
  auto folder = version_dir(tag);
  if (!folder) return fail(folder.error());
  auto text = read_version_script_text(*folder);
  if (!text) return fail("this version is not installed");
  return InstalledVersion{std::move(*folder), std::move(*text)};
}

std::optional<VersionInUse> VersionPlaces::version_in_use(std::string_view tag) const {
  auto in_use = find_version(tag);
  if (!in_use) return std::nullopt;
  auto version = installed_version(*in_use);
  if (!version) return std::nullopt;
  const bool route = uses_prepare_script(*in_use, version->folder, version->script_text);
  ScriptSwitches features = scan_script_switches(route, version->script_text);
  return VersionInUse{std::move(*in_use), std::move(version->folder), features};
}

Result<fs::path> versions_root() {
  if (auto configured = configured_install_dir()) return *configured;
  auto launcher = launcher_dir();
  if (!launcher) return fail(launcher.error());
  return *launcher / "versions";
}

Result<fs::path> version_dir(std::string_view tag) {
  VersionPlaces places;
  places.roots = version_roots();
  return places.version_dir(tag);
}

std::vector<std::string> list_installed_versions() { return VersionPlaces::read().installed; }

std::optional<std::string> find_version_dir(std::string_view tag) {
  return VersionPlaces::read().find_version(tag);
}

Result<InstalledVersion> installed_version(std::string_view tag) {
  if (!is_release_tag(tag)) return fail("invalid version");
  VersionPlaces places;
  places.roots = version_roots();
  return places.installed_version(tag);
}

bool uses_prepare_script(std::string_view tag, const fs::path& folder,
                         std::string_view script_text) {
  static const VersionKey first_self_preparing = parse_version_key("v0.2.0-beta.23");
  if (parse_version_key(tag) >= first_self_preparing) return true;
  // A link or junction that leads to a folder counts as well.
  std::error_code ec;
  if (fs::status(folder / "shader-replace", ec).type() == fs::file_type::directory) return true;
  return contains(script_text, "MORVA_DATA_DIR") || contains(script_text, "TOLV_DATA_DIR");
}

std::optional<ScriptSwitches> installed_version_features(std::string_view tag) {
  auto in_use = VersionPlaces::read().version_in_use(tag);
  if (!in_use) return std::nullopt;
  return in_use->features;
}

MenuAllowed menu_table_for(const std::optional<ScriptSwitches>& features) {
  if (features && features->settings_in_game) return {};
  return menu_table_for(features, script_menu_allowed());
}

MenuAllowed menu_table_for(const std::optional<ScriptSwitches>& features,
                           const std::optional<MenuAllowed>& version_table) {
  if (features && features->settings_in_game) return {};
  if (version_table) return *version_table;
  return builtin_settings_table();
}

MenuAllowed selected_version_menu_table() {
  return menu_table_for(installed_version_features(load_config().selected));
}

std::vector<fs::path> installed_version_dirs() {
  std::vector<fs::path> folders;
  for (const std::string& tag : list_installed_versions()) {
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
  if (member == doc.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace pm
