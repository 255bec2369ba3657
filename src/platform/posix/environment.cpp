/*
 * Answers environment variables and well-known folders from the process environment, read afresh
 * on each call. The data and documents folders try explicit variables first and end at a default
 * under HOME; for documents, user-dirs.dirs is consulted in between. Apart from the temporary
 * folder, paths are composed without checking that they exist.
 */
#include <cstdlib>
#include <system_error>

#include "platform/posix/parsers.hpp"
#include "platform/posix/posix_platform.hpp"
#include "platform/posix/proc_files.hpp"

namespace pm::posix {
namespace {

// An XDG base variable counts only when it holds an absolute path.
std::optional<std::filesystem::path> xdg_var(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value such as "share/data" counts as unset, so the callers go on to their
  // next source.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> documents_folder() {
  if (auto set = xdg_var("XDG_DOCUMENTS_DIR")) return set;
  const char* home = std::getenv("HOME");
  auto config = xdg_var("XDG_CONFIG_HOME");
  if (!config && home != nullptr) config = std::filesystem::path(home) / ".config";
  if (config) {
    // A file that cannot be read, or that yields no entry, falls through to the default below.
    if (auto text = read_whole_file(*config / "user-dirs.dirs")) {
      if (auto found =
              parse_user_dirs(*text, "XDG_DOCUMENTS_DIR",
                              home ? std::optional<std::string_view>(home) : std::nullopt)) {
        return found;
      }
    }
  }
  // Without HOME there is no default, though an absolute XDG_CONFIG_HOME may already have led to
  // an answer above.
  if (home == nullptr) return std::nullopt;
  return std::filesystem::path(home) / "Documents";
}

}  // namespace

std::optional<std::string> PosixEnvironment::var(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  // Only an unset variable gives nothing; one set to empty text comes back as an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> PosixEnvironment::known_folder(KnownFolder folder) const {
  const char* home = std::getenv("HOME");
  switch (folder) {
    case KnownFolder::LocalAppData: {
      // Wins over XDG_DATA_HOME and is taken as it stands, even when relative or empty.
      if (const char* set = std::getenv("LOCALAPPDATA")) return std::filesystem::path(set);
      if (auto data = xdg_var("XDG_DATA_HOME")) return data;
      if (home == nullptr) return std::nullopt;
      return std::filesystem::path(home) / ".local" / "share";
    }
    case KnownFolder::UserProfile:
      if (home == nullptr) return std::nullopt;
      return std::filesystem::path(home);
    case KnownFolder::Documents:
      return documents_folder();
    case KnownFolder::ProgramFiles:
      return std::filesystem::path("/usr/local");
    case KnownFolder::Temporary: {
      // TMPDIR when it names a folder, else /tmp.
      std::error_code ec;
      auto temp = std::filesystem::temp_directory_path(ec);
      if (ec) return std::nullopt;
      return temp;
    }
  }
  return std::nullopt;
}

}  // namespace pm::posix
