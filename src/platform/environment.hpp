#pragma once
// Environment variables and the user's known folders.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pm {

enum class KnownFolder {
  LocalAppData,  // per-user application data (LOCALAPPDATA)
  UserProfile,   // the user's home folder (USERPROFILE)
  Documents,     // the user's Documents folder
  ProgramFiles,  // where system-wide programs live (ProgramFiles)
  Temporary,     // the user's folder for temporary files (TEMP)
};

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nothing when it is not set.
  virtual std::optional<std::string> var(std::string_view name) const = 0;
  // Nothing when the system cannot say where the folder is.
  virtual std::optional<std::filesystem::path> known_folder(KnownFolder folder) const = 0;
};

}  // namespace pm
