#include "state/paths.hpp"

#include <system_error>

#include "platform/services.hpp"
#include "state/registry_read.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> known(KnownFolder folder) {
  const Environment* env = services().env;
  if (env == nullptr) return std::nullopt;
  return env->known_folder(folder);
}

// The value is used exactly as the system gives it: not trimmed, not tested for being
// absolute; an empty value gives a path relative to the working folder.
Result<fs::path> data_dir() {
  auto base = known(KnownFolder::LocalAppData);
  if (!base) return fail(std::string(kNoLocalAppData));
  return *base / "PEllmarMorva";
}

bool is_existing_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);  // follows links; a broken one is no folder
}

// The folder the user's shell names (a system without that registry value has none), else
// the platform's Documents folder: the profile's "Documents" on Windows, the XDG documents
// folder on Linux, whose name depends on the desktop's language.
std::optional<fs::path> documents_dir() {
  if (auto personal = read_registry_string(
          RegistryHive::CurrentUser,
          "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Personal")) {
    fs::path path(*personal);
    if (is_existing_folder(path)) return path;
  }
  return known(KnownFolder::Documents);
}

}  // namespace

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
