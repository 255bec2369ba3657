#include "state/paths.hpp"

#include <system_error>

#include "platform/services.hpp"
#include "state/registry_read.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> known(KnownFolder folder) {
  const Environment* env = services().env;
  if (env == nullptr) return std::nullopt;
  return env->known_folder(folder);
}

Result<fs::path> data_dir() {
  auto base = local_app_data_dir();
  if (!base) return base;
  return *base / "PEllmarMorva";
}

bool is_existing_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);  // follows links; a broken one is no folder
}

// References to variables ("%USERPROFILE%") replaced by their values, the way the system
// expands a stored path: a name that is not set, an empty one ("%%") and a lone "%" stay as
// written.
std::string expand_variables(std::string_view text) {
  const Environment* env = services().env;
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('%', at);
    const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const auto value = name.empty() || env == nullptr ? std::nullopt : env->var(name);
    if (value) {
      out += *value;
      at = close + 1;
    } else {
      // The closing "%" may open the next reference.
      out.append(text.substr(open, close - open));
      at = close;
    }
  }
  out.append(text.substr(at));
  return out;
}

// The shell's "Personal" value, a plain or an expandable string, expanded.
std::optional<std::string> personal_folder_text() {
  const Registry* registry = services().registry;
  if (registry == nullptr) return std::nullopt;
  auto value = registry->read(
      RegistryHive::CurrentUser,
      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Personal");
  if (!value) return std::nullopt;
  constexpr std::uint32_t kPlainString = 1, kExpandableString = 2;
  if (value->type == kExpandableString) value->type = kPlainString;
  auto text = decode_registry_string(*value);
  if (!text) return std::nullopt;
  return expand_variables(*text);
}

// The folder the user's shell names when it is an existing folder (a system without that
// registry value has none), else the platform's Documents folder: the profile's "Documents"
// on Windows, the XDG documents folder on Linux, whose name depends on the desktop's
// language.
std::optional<fs::path> documents_dir() {
  if (auto personal = personal_folder_text()) {
    // A relative name would be a folder of wherever the launcher was started from.
    fs::path path = path_from_utf8(*personal);
    if (path.is_absolute() && is_existing_folder(path)) return path;
  }
  return known(KnownFolder::Documents);
}

}  // namespace

// The value is used exactly as the system gives it: not trimmed, not tested for being
// absolute; an empty value gives a path relative to the working folder.
Result<fs::path> local_app_data_dir() {
  auto base = known(KnownFolder::LocalAppData);
  if (!base) return fail(std::string(kNoLocalAppData));
  return *base;
}

Result<fs::path> launcher_data_dir() { return data_dir(); }

Result<fs::path> launcher_dir() {
  auto d = data_dir();
  if (!d) return d;
  return *d / "launcher";
}

Result<fs::path> preload_logs_dir() {
  auto d = data_dir();
  if (!d) return d;
  return *d / "amd-preload-v1" / "logs";
}

Result<std::pair<fs::path, fs::path>> saves_dirs() {
  auto d = data_dir();
  if (!d) return fail(d.error());
  return std::pair{*d / "data" / "7952987A" / "saves", *d / "launcher" / "saves"};
}

Result<fs::path> mods_dir() {
  auto d = data_dir();
  if (!d) return d;
  return *d / "mods";
}

std::optional<fs::path> default_backup_dir() {
  auto docs = documents_dir();
  if (!docs) return std::nullopt;
  return *docs / "BY MORVA Backups";
}

std::vector<fs::path> download_search_dirs() {
  std::vector<fs::path> dirs;
  if (auto launcher = launcher_dir()) dirs.push_back(*launcher / "downloads");
  if (auto profile = known(KnownFolder::UserProfile)) dirs.push_back(*profile / "Downloads");
  return dirs;
}

}  // namespace pm
