/*
 * Runs the performance commands by name, as a caller would, and checks both the answer and what is
 * left on disk. The fixture describes one machine; a test then adds a version's script, a
 * configuration or a settings file before the call. The script text decides what a version
 * accepts. Results are read back with load_config and read_game_settings, so a command that
 * answers well but stores nothing fails.
 */
#include "perf/perf_commands.hpp"

#include <gtest/gtest.h>

#include "state/config.hpp"
#include "state/gpu.hpp"
#include "state/settings.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

using test::call_command;
using test::DataFolder;

// Enough of a launch script for apply_level to accept the version. With the first line alone, as
// in the refusal test, the command answers kNoLevels.
constexpr std::string_view kLevelsScript =
    "PELLMAR_LAUNCHER_SWITCHES\n$menuAllowed = [ordered]@{\n}\nPELLMAR_F10_START\n";
constexpr std::string_view kNoLevels =
    "the chosen version does not take these levels / la versión elegida no admite estos "
    "niveles";

// Built anew for each test, so files and fakes do not carry over. The card and its 16304 MB
// matter: the recommended level, the frame generation and the texture room expected below follow
// from this machine.
struct PerfCommands : ::testing::Test {
  DataFolder data;

  PerfCommands() {
    data.fakes.gpus.list = {
        GpuAdapterInfo{"AMD Radeon RX 9070 XT", kAmdVendorId, 0x7550, 16304ull << 20}};
    data.fakes.system.status.total_physical = 32ull << 30;
    data.fakes.pc.display = DisplayMode{2560, 1440, 144};
  }
};

TEST_F(PerfCommands, PresetLevelsForThisCard) {
  auto answer = call_command("preset_levels");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 3u);
  EXPECT_EQ((*answer)[0]["level"], "low");
  EXPECT_EQ((*answer)[2]["level"], "high");
  EXPECT_EQ((*answer)[2]["recommended"], true);
  EXPECT_EQ((*answer)[2]["picture"], "1080p-fsr");
  EXPECT_EQ((*answer)[2]["options"].back().dump(), R"(["rt_local_shadows","low"])");
  // With this flag set, the high level no longer ends with the low local shadows option, and
  // ray_tracing becomes its last entry. The command is called again because the first answer was
  // built before the flag was written.
  data.write_config(R"({"clean_local_shadows_off":true})");
  answer = call_command("preset_levels");
  EXPECT_EQ((*answer)[2]["options"].back().dump(), R"(["ray_tracing","full"])");
}

TEST_F(PerfCommands, ApplyLevelIsReadBackFromTheConfiguration) {
  data.install_version("v2.4.0", kLevelsScript);
  // Each starting value tests something different: quality must be cleared, crowd_density belongs
  // to the level and must be replaced, and vsync is not the level's and must survive.
  data.write_config(R"({"selected":"v2.4.0","quality":"quality","f10":{"vsync":"on",)"
                    R"("crowd_density":"150%"}})");
  auto answer = call_command("apply_level", {{"level", "low"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["config"]["f10"]["upscaler_mode"], "performance");
  // Loaded again from disk, since the answer checked above could be right without having been
  // saved.
  Config config = load_config();
  EXPECT_EQ(config.own_picture, "series-s-fsr");
  EXPECT_EQ(config.quality, "");
  EXPECT_FALSE(config.ray_tracing);
  // Ray tracing is off, yet marked as chosen, so the off is recorded as a decision.
  EXPECT_TRUE(config.rt_chosen);
  EXPECT_EQ(config.f10, (TextMap{{"anisotropy", "4x"},
                                 {"crowd_density", "75%"},
                                 {"texture_detail", "full"},
                                 {"traffic_density", "75%"},
                                 {"upscaler_mode", "performance"},
                                 {"vsync", "on"}}));

  // Applied on top of low: upscaler_mode and both densities, which low wrote and medium does not
  // use, have to disappear. A plain merge would leave them behind.
  ASSERT_TRUE(call_command("apply_level", {{"level", "medium"}}));
  config = load_config();
  EXPECT_TRUE(config.ray_tracing);
  EXPECT_EQ(config.f10, (TextMap{{"anisotropy", "16x"},
                                 {"ray_tracing", "lite"},
                                 {"rt_local_shadows", "low"},
                                 {"texture_detail", "full"},
                                 {"vsync", "on"}}));
}

TEST_F(PerfCommands, ApplyLevelRefusals) {
  const std::string before = R"({"selected":"v2.4.0","f10":{"vsync":"on"}})";
  data.write_config(before);
  // The version is not installed, then it takes no F10 start options: the version text comes
  // before the level's.
  EXPECT_EQ(call_command("apply_level", {{"level", "Medium"}}).error(), kNoLevels);
  data.install_version("v2.4.0", "PELLMAR_LAUNCHER_SWITCHES\n");
  EXPECT_EQ(call_command("apply_level", {{"level", "Medium"}}).error(), kNoLevels);
  data.install_version("v2.4.0", kLevelsScript);
  // The capital letter is enough to make the level unknown; names are matched exactly.
  EXPECT_EQ(call_command("apply_level", {{"level", "Medium"}}).error(), "unknown level");
  // Compared as text, so even rewriting the same configuration in another layout after a refusal
  // would fail.
  EXPECT_EQ(data.config_text(), before);
}

TEST_F(PerfCommands, ApplyRecommendationWritesWhatTheVersionTakes) {
  // One value to raise, one to replace, and two settings that are missing and must be added. No
  // version has been installed or selected at this point.
  data.write_settings("PELLMAR_MENU_FRAMEGEN=0\nPELLMAR_ANISOTROPY=title\n");
  auto answer = call_command("apply_recommendation");
  ASSERT_TRUE(answer) << answer.error();
  GameSettings settings = read_game_settings();
  EXPECT_EQ(settings["PELLMAR_MENU_FRAMEGEN"], "2");
  EXPECT_EQ(settings["PELLMAR_ANISOTROPY"], "16");
  EXPECT_EQ(settings["PELLMAR_MENU_FSR_QUALITY"], "quality");
  EXPECT_EQ(settings["PELLMAR_MENU_PICTURE"], "series-s-fsr");
  // The texture room goes to the launcher's configuration, not to the game settings file.
  EXPECT_EQ(load_config().texture_room, 80u);

  // A version whose own table lists only the frame generation gets only that pair.
  data.fakes.gpus.list = {GpuAdapterInfo{"small", kAmdVendorId, 1, 5000ull << 20}};
  // The earlier call has already had the adapter list read; without this reset the new, smaller
  // card could go unnoticed.
  reset_gpu_list_for_tests();
  data.install_version("v2.4.0",
                       "$menuAllowed = [ordered]@{\n  PELLMAR_MENU_FRAMEGEN = @('0', '2')\n}\n");
  data.write_config(R"({"selected":"v2.4.0"})");
  data.write_settings("PELLMAR_MENU_FRAMEGEN=2\nPELLMAR_MENU_FSR_QUALITY=quality\n");
  ASSERT_TRUE(call_command("apply_recommendation"));
  settings = read_game_settings();
  EXPECT_EQ(settings["PELLMAR_MENU_FRAMEGEN"], "0");
  // Quality is left as it was because the table does not list it. The texture room below still
  // changes, as it does not depend on the table.
  EXPECT_EQ(settings["PELLMAR_MENU_FSR_QUALITY"], "quality");
  EXPECT_EQ(load_config().texture_room, 60u);
}

TEST_F(PerfCommands, ApplyRecommendationRefusesAnF1MenuVersion) {
  data.install_version("v2.4.0", "no table");
  data.write_config(R"({"selected":"v2.4.0","texture_room":70})");
  data.write_settings("PELLMAR_MENU_FRAMEGEN=0\n");
  // The refusal must come before either store is written: the settings text and the texture room
  // of 70 both have to stay.
  EXPECT_EQ(call_command("apply_recommendation").error(),
            "this version takes these settings only in the game's F1 menu");
  EXPECT_EQ(data.settings_text(), "PELLMAR_MENU_FRAMEGEN=0\n");
  EXPECT_EQ(load_config().texture_room, 70u);
}

}  // namespace
}  // namespace pm
