#pragma once
// A temporary per-user data folder with every platform interface faked: LOCALAPPDATA,
// USERPROFILE and the known folders point inside a fresh folder that is removed with the
// fixture. Helpers write the launcher's files and install fake engine versions.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/command_call.hpp"
#include "support/fakes.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm::test {

class DataFolder {
 public:
  DataFolder();

  FakeServices fakes;
  TempDir temp;

  // <temp>/local, what LOCALAPPDATA names.
  std::filesystem::path local_app_data() const { return temp.path() / "local"; }
  // <temp>/home, what USERPROFILE names.
  std::filesystem::path user_profile() const { return temp.path() / "home"; }
  // local/PEllmarMorva and its launcher folder.
  std::filesystem::path data_dir() const { return local_app_data() / "PEllmarMorva"; }
  std::filesystem::path launcher_dir() const { return data_dir() / "launcher"; }
  std::filesystem::path config_path() const { return launcher_dir() / "config.json"; }
  std::filesystem::path settings_path() const { return data_dir() / "amd-settings.txt"; }

  // Makes LOCALAPPDATA (and its known folder) unknown.
  void forget_local_app_data();

  void write_config(std::string_view content) const { write_file(config_path(), content); }
  // Nothing when the file is missing.
  std::optional<std::string> config_text() const { return read_file(config_path()); }
  void write_settings(std::string_view content) const { write_file(settings_path(), content); }
  std::optional<std::string> settings_text() const { return read_file(settings_path()); }

  // An installed version below launcher/versions: the port's executable, and the start
  // scripts with the given texts (an ENV_AMD.ps1 only when its text is given). Answers the
  // version's folder.
  std::filesystem::path install_version(std::string_view tag, std::string_view play_script,
                                        std::optional<std::string_view> env_script = {}) const;

  // Writes bytes exactly, creating the parent folders.
  static void write_file(const std::filesystem::path& path, std::string_view content);
  static std::optional<std::string> read_file(const std::filesystem::path& path);
};

// Runs a command through dispatch_command and waits for its answer (tasks included, up to
// 30 s): the parsed JSON of a success, or the error text.
Result<Json> call_command(std::string name, Json args = Json::object());
// The same with the arguments as a host hands them over, a raw payload included.
Result<Json> call_command_with(std::string name, std::variant<Json, RawPayload> args);

}  // namespace pm::test
