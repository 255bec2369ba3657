#pragma once
// What a start needs around it in a test: a data folder with fakes, a game folder holding the
// game's executable, a "pwsh" on PATH (a placeholder file, or the fake pwsh program when the
// test spawns real processes) and a configuration naming the game folder.
#include <filesystem>
#include <string>

#include "launch/launch_plan.hpp"
#include "support/data_folder.hpp"
#include "util/json.hpp"

namespace pm::test {

// PowerShell 7's program name and a PATH that holds `bin` after a folder that is not there, as
// the system spells them.
#ifdef _WIN32
inline constexpr const char* kPwshName = "pwsh.exe";
inline std::string path_variable_with(const std::filesystem::path& bin) {
  return "C:\\nonexistent;" + bin.string();
}
#else
inline constexpr const char* kPwshName = "pwsh";
inline std::string path_variable_with(const std::filesystem::path& bin) {
  return "/nonexistent:" + bin.string();
}
#endif

struct LaunchFixture {
  DataFolder data;
  std::filesystem::path game = data.temp.path() / "game folder";
  std::filesystem::path bin = data.temp.path() / "bin";

  LaunchFixture() {
    DataFolder::write_file(game / "game_scarlett_master.exe", "MZ");
    DataFolder::write_file(bin / kPwshName, "#!");
    data.fakes.env.vars["PATH"] = path_variable_with(bin);
    configure({});
    previous_check = set_preparation_check(
        [](const Config&, const std::filesystem::path&, std::string_view) { return false; });
  }
  ~LaunchFixture() { set_preparation_check(previous_check); }
  LaunchFixture(const LaunchFixture&) = delete;
  LaunchFixture& operator=(const LaunchFixture&) = delete;

  PreparationCheck previous_check = nullptr;

  // Puts the fake pwsh program in the place of the placeholder.
  void use_fake_pwsh() {
    std::filesystem::remove(bin / kPwshName);
    std::filesystem::copy_file(std::filesystem::path(PM_TEST_TOOLS_DIR) / "pm_fake_pwsh",
                               bin / kPwshName);
  }

  // config.json: the game folder, a texture room of 80, and what `extra` adds or replaces.
  void configure(Json extra) {
    Json config = {{"game_dir", game.string()}, {"texture_room", 80}};
    if (extra.is_object()) config.update(extra);
    data.write_config(config.dump());
  }

  std::filesystem::path logs_dir() const { return data.data_dir() / "amd-preload-v1" / "logs"; }
};

}  // namespace pm::test
