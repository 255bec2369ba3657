/*
 * Checks the State that build_state puts together from the config, the installed versions and
 * their scripts, the game settings and the graphics cards, as well as its JSON form. Each test
 * arranges those sources in the data folder and the fakes, then builds the state anew, so a change
 * on disk has to show in the next build. The script flags come from one version: the selected one
 * if it is installed, otherwise the newest.
 */
#include "state/state.hpp"

#include <gtest/gtest.h>

#include "state/gpu.hpp"
#include "state/links.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {
namespace fs = std::filesystem;
using test::DataFolder;

const fs::path kGolden = fs::path(PM_TEST_SOURCE_DIR) / "state" / "golden";

// Script texts that switch the version flags on.
constexpr std::string_view kSwitches = "PELLMAR_LAUNCHER_SWITCHES\n";
// The block has no rows, so it allows no values by itself; what counts here is its opening text.
constexpr std::string_view kMenuTable = "$menuAllowed = [ordered]@{\n}\n";

// Takes the memory in megabytes and shifts it by 20 bits into bytes: 8192 becomes 8,589,934,592.
GpuAdapterInfo card(std::string name, std::uint32_t vendor, std::uint64_t vram_mb) {
  return GpuAdapterInfo{std::move(name), vendor, 1, vram_mb << 20, 0, false};
}

class StateTest : public ::testing::Test {
 protected:
  // Swapping the fake's cards is not enough: the list kept from an earlier read has to be reset
  // too, or the next state could still describe the old cards.
  void use_gpus(std::vector<GpuAdapterInfo> list) {
    data.fakes.gpus.list = std::move(list);
    reset_gpu_list_for_tests();
  }
  // Loads, changes and writes back, so choices made by earlier calls in the same test stay in
  // place.
  void configure(const std::function<void(Config&)>& change) {
    Config config = load_config();
    change(config);
    ASSERT_TRUE(write_config(config).has_value());
  }
  fs::path versions() const { return data.launcher_dir() / "versions"; }

  DataFolder data;
};

TEST_F(StateTest, EmptyDataFolderMatchesTheGoldenSnapshot) {
  std::string golden = *DataFolder::read_file(kGolden / "state_empty.json");
  // The versions folder as this system spells it, written as a JSON string.
  const std::string placeholder = "\"<LOCALAPPDATA>/PEllmarMorva/launcher/versions\"";
  // The placeholder is replaced together with its quotes, because dump() adds quotes of its own
  // and escapes the backslashes of a Windows path.
  golden.replace(golden.find(placeholder), placeholder.size(), Json(utf8_of(versions())).dump());
  const std::string web = "<WEB>";
  // This placeholder stands inside a JSON string, so the bare address goes in and the quotes
  // around it stay.
  golden.replace(golden.find(web), web.size(), *link_address("web"));
  // Parsing and dumping removes the golden file's layout, which leaves a compact text that can be
  // compared directly.
  const std::string expected = Json::parse(golden).dump();

  auto text = state_to_json(build_state());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, expected);
  // Pins the first and last fields, because their order is part of the output.
  EXPECT_TRUE(text->starts_with("{\"launcher_version\":\"2.0.0\",\"config\":{\"game_dir\":"));
  EXPECT_TRUE(text->ends_with(",\"web\":\"" + *link_address("web") + "\"}"));
  // Nothing in it depends on the moment.
  EXPECT_EQ(state_to_json(build_state()), text);

  // The command answers the same object.
  auto answer = test::call_command("get_state");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->dump(), expected);
}

TEST_F(StateTest, FlagsComeFromTheVersionInUse) {
  data.install_version("v2.3.0", std::string(kSwitches) + std::string(kMenuTable));
  // The first script only mentions ENV_AMD.ps1; the markers stand in the second one, so the flags
  // below prove that both were read.
  const fs::path newest = data.install_version(
      "v2.10.0", "ENV_AMD.ps1\n" + std::string(kMenuTable),
      std::string(kSwitches) +
          "$k -in @('GPU_VENDOR','FRAME_GENERATOR','MFG_UNLOCKER')\n"
          "$k -eq 'VEHICLE_AUTO_CENTER' $k -eq 'ULTRAWIDE' MORVA-PICTURE-MODES\n"
          "$k -eq 'REVERB_BYPASS' $TextureProfile $TextureProfile\n"
          "$TextureRoomPercent $TextureRoomPercent\n");
  data.install_version("v2.9.1", std::string(kMenuTable));
  // The selected version is not installed, so the flags fall back to the newest one. The state
  // still reports the selection as it was stored.
  configure([](Config& c) { c.selected = "v9.9.9"; });

  const State state = build_state();
  EXPECT_EQ(state.config.selected, "v9.9.9");
  // Sorted by version number and not as text, which would put v2.10.0 before v2.9.1.
  EXPECT_EQ(state.installed, (std::vector<std::string>{"v2.3.0", "v2.9.1", "v2.10.0"}));
  EXPECT_TRUE(state.self_contained);
  EXPECT_FALSE(state.tables_needed);
  EXPECT_TRUE(state.launcher_switches);
  EXPECT_FALSE(state.settings_in_game);
  EXPECT_FALSE(state.texture_room_unused);
  EXPECT_TRUE(state.texture_reserve_unused);
  EXPECT_TRUE(state.vehicle_auto_center_supported);
  EXPECT_TRUE(state.ultrawide_supported);
  EXPECT_TRUE(state.picture_modes);
  EXPECT_TRUE(state.amd_nitidez_supported);
  EXPECT_TRUE(state.profiles_useful);
  EXPECT_TRUE(state.gpu.supported);
  EXPECT_TRUE(state.gpu.frame_generator_key);
  EXPECT_TRUE(state.gpu.mfg_unlocker_supported);
  EXPECT_TRUE(state.f10.empty());  // the version does not take F10 presets
  EXPECT_EQ(state.versions_path, versions().string());

  // An old version selected: it is not self-contained and needs the tables.
  configure([](Config& c) { c.selected = "v0.1.0"; });
  data.install_version("v0.1.0", std::string(kSwitches) + std::string(kMenuTable));
  const State old = build_state();
  EXPECT_FALSE(old.self_contained);
  EXPECT_TRUE(old.tables_needed);
  EXPECT_TRUE(old.launcher_switches);
  // This script has the launcher switches but does not list GPU_VENDOR, so a choice of card is not
  // offered.
  EXPECT_FALSE(old.gpu.supported);
  (void)newest;
}

TEST_F(StateTest, SettingsKeptInTheGame) {
  // A script with neither the switches marker nor a table leaves the game's own menu as the place
  // for settings, and profiles have nothing to act on.
  data.install_version("v2.4.0", "nothing here");
  State state = build_state();
  EXPECT_TRUE(state.settings_in_game);
  EXPECT_FALSE(state.profiles_useful);
  EXPECT_TRUE(state.allowed.empty());
  // An empty table must come out as an empty object, not as null.
  EXPECT_EQ(state_value(state)["allowed"], Json::object());

  // Installs the same tag again with another script. The settings still live in the game, but the
  // switches marker alone is enough to make profiles useful.
  data.install_version("v2.4.0", std::string(kSwitches));
  state = build_state();
  EXPECT_TRUE(state.settings_in_game);
  EXPECT_TRUE(state.profiles_useful);
}

TEST_F(StateTest, VersionTableAndSettings) {
  // The rows stand in reverse order to show the sorting of the keys; the values keep the order of
  // the script, "b" before "a".
  data.install_version("v2.4.0",
                       "$menuAllowed = [ordered]@{\n"
                       "  PELLMAR_ZED = @('b', 'a')\n"
                       "  PELLMAR_ALPHA = @('1')\n"
                       "}\n");
  configure([](Config& c) { c.selected = "v2.4.0"; });
  data.write_settings("PELLMAR_ALPHA=1\nPELLMAR_FPS_LINE=1\nPELLMAR_NOT_LISTED=x\n");
  const Json value = state_value(build_state());
  // The version's own table, keys in byte order.
  std::vector<std::string> keys;
  for (const auto& [key, values] : value["allowed"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"PELLMAR_ALPHA", "PELLMAR_ZED"}));
  EXPECT_EQ(value["allowed"]["PELLMAR_ZED"], Json::parse(R"(["b","a"])"));
  // PELLMAR_FPS_LINE is missing from the version's table and passes through the built-in one.
  // PELLMAR_NOT_LISTED is in neither and is left out.
  EXPECT_EQ(value["settings"], Json::parse(R"({"PELLMAR_ALPHA":"1","PELLMAR_FPS_LINE":"1"})"));
}

TEST_F(StateTest, GpuBlock) {
  // The field configured is the stored vendor choice; the fields after it are the expected parts
  // of the GPU block.
  struct Case {
    const char* name;
    std::vector<GpuAdapterInfo> cards;
    std::string configured;
    std::string vendor, detected;
    std::vector<std::string> present;
    std::string nvidia_name;
  };
  // An empty choice follows the detected card, and AMD when no AMD or NVIDIA card is found. Any
  // other text gives AMD unless it is exactly "NVIDIA". What was detected is reported apart from
  // the choice, so the two can differ. Between cards of equal memory the later one counts.
  const Case cases[] = {
      {"tie goes to the later card",
       {card("AMD Radeon RX 7600", kAmdVendorId, 8192),
        card("NVIDIA GeForce RTX 4060", kNvidiaVendorId, 8192)},
       "",
       "NVIDIA",
       "NVIDIA",
       {"AMD", "NVIDIA"},
       "NVIDIA GeForce RTX 4060"},
      {"NVIDIA chosen without an NVIDIA card",
       {card("AMD Radeon RX 7600", kAmdVendorId, 8192)},
       "NVIDIA",
       "NVIDIA",
       "AMD",
       {"AMD"},
       ""},
      {"AMD chosen with only an NVIDIA card",
       {card("NVIDIA GeForce RTX 3060", kNvidiaVendorId, 12288)},
       "AMD",
       "AMD",
       "NVIDIA",
       {"NVIDIA"},
       "NVIDIA GeForce RTX 3060"},
      {"any other text counts as AMD",
       {card("NVIDIA GeForce RTX 3060", kNvidiaVendorId, 12288)},
       "nvidia",
       "AMD",
       "NVIDIA",
       {"NVIDIA"},
       "NVIDIA GeForce RTX 3060"},
      {"only Intel", {card("Intel Arc A770", 0x8086, 16384)}, "", "AMD", "", {}, ""},
      {"the larger NVIDIA card is named",
       {card("NVIDIA small", kNvidiaVendorId, 4096), card("NVIDIA big", kNvidiaVendorId, 8192),
        card("NVIDIA also big", kNvidiaVendorId, 8192)},
       "",
       "NVIDIA",
       "NVIDIA",
       {"NVIDIA"},
       "NVIDIA also big"},
  };
  for (const Case& c : cases) {
    use_gpus(c.cards);
    configure([&](Config& config) { config.gpu_vendor = c.configured; });
    const GpuInfo gpu = build_state().gpu;
    EXPECT_EQ(gpu.vendor, c.vendor) << c.name;
    EXPECT_EQ(gpu.detected, c.detected) << c.name;
    EXPECT_EQ(gpu.present, c.present) << c.name;
    EXPECT_EQ(gpu.nvidia_name, c.nvidia_name) << c.name;
    // The generation is read from the named card's name.
    const std::string name = c.nvidia_name;
    // Works out the expected generation from the model number in the expected name. Cases without
    // such a number, or without an NVIDIA card, give "other".
    const std::string generation = name.find("4060") != std::string::npos   ? "rtx40"
                                   : name.find("3060") != std::string::npos ? "rtx30"
                                                                            : "other";
    EXPECT_EQ(gpu.nv_generation, generation) << c.name;
    // Only the rtx40 cases are offered "dlss"; the others get "fsr" in its place.
    EXPECT_EQ(gpu.nv_fg_choices,
              (generation == "rtx40" ? std::vector<std::string>{"", "off", "dlss"}
                                     : std::vector<std::string>{"", "off", "fsr"}))
        << c.name;
  }
}

TEST_F(StateTest, F10RowsNeedTheVersionAndFollowTheCard) {
  use_gpus({card("AMD Radeon RX 9070 XT", kAmdVendorId, 16304)});
  // Switches and a table are not enough for F10 rows: without the PELLMAR_F10_START marker the
  // list stays empty.
  data.install_version("v2.4.0", std::string(kSwitches) + std::string(kMenuTable));
  State state = build_state();
  EXPECT_TRUE(state.f10.empty());
  EXPECT_FALSE(state.local_shadows_switch);

  data.install_version("v2.4.0",
                       std::string(kSwitches) + std::string(kMenuTable) + "PELLMAR_F10_START");
  state = build_state();
  EXPECT_EQ(state.f10.size(), 39u);
  EXPECT_TRUE(state.local_shadows_switch);
  const Json rows = state_value(state)["f10"];
  // Pins the exact JSON of one row, including the order of its fields and values.
  EXPECT_EQ(rows[9].dump(), R"({"key":"fsr_version","group":"upscaling","values":["4","3.1"]})");

  // The vendor choice follows the configuration.
  configure([](Config& c) { c.gpu_vendor = "NVIDIA"; });
  state = build_state();
  // The card is still the AMD one, so the drop from 39 to 33 rows comes from the configured vendor
  // alone.
  EXPECT_EQ(state.f10.size(), 33u);
  EXPECT_FALSE(state.local_shadows_switch);
}

TEST_F(StateTest, VersionFiles) {
  const fs::path folder = data.install_version("v2.4.0", std::string(kMenuTable));
  EXPECT_FALSE(build_state().gpu.mfg_unlocker_file);
  // A directory with the right name must not count as the file.
  fs::create_directories(folder / "mfg" / "winmm.dll");
  EXPECT_FALSE(build_state().gpu.mfg_unlocker_file);
  fs::remove(folder / "mfg" / "winmm.dll");
  DataFolder::write_file(folder / "mfg" / "winmm.dll", "dll");
  EXPECT_TRUE(build_state().gpu.mfg_unlocker_file);
  // Without its PLAY script the version gives no flags, but its files still count.
  fs::remove(folder / "scripts" / "PLAY_AMD.ps1");
  const State unreadable = build_state();
  EXPECT_FALSE(unreadable.self_contained);
  // Both flags are false here, so tables_needed is not simply the opposite of self_contained: an
  // unreadable version makes no statement about the tables.
  EXPECT_FALSE(unreadable.tables_needed);
  EXPECT_TRUE(unreadable.gpu.mfg_unlocker_file);
  // Without known pack sizes nothing of the DLSS pack counts as present.
  EXPECT_EQ(build_state().gpu.dlss, "missing");
}

TEST_F(StateTest, ALinkInTheUnlockersPlaceIsNotTheFile) {
  const fs::path folder = data.install_version("v2.4.0", std::string(kMenuTable));
  DataFolder::write_file(data.temp.path() / "real.dll", "dll");
  fs::create_directories(folder / "mfg");
  // The link leads to a real file, so a check that followed links would report the file as
  // present.
  PM_TEST_LINK(data.temp.path() / "real.dll", folder / "mfg" / "winmm.dll");
  EXPECT_FALSE(build_state().gpu.mfg_unlocker_file);
}

TEST_F(StateTest, GameFolder) {
  EXPECT_FALSE(build_state().game_ok);
  const fs::path game = data.temp.path() / "game";
  configure([&](Config& c) { c.game_dir = game.string(); });
  fs::create_directories(game);
  EXPECT_FALSE(build_state().game_ok);
  // As with the unlocker file, a directory named like the game's program does not make the folder
  // valid.
  fs::create_directories(game / "game_scarlett_master.exe");
  EXPECT_FALSE(build_state().game_ok);
  fs::remove(game / "game_scarlett_master.exe");
  DataFolder::write_file(game / "game_scarlett_master.exe", "MZ");
  EXPECT_TRUE(build_state().game_ok);
}

TEST_F(StateTest, PowerShellFlagIsTheSearchsAnswer) {
  EXPECT_FALSE(build_state().pwsh_ok);
  // The second build finds the program without any reset, so the search runs again for each state.
  test::put_pwsh_on_path(data.fakes.env, data.temp.path() / "bin");
  EXPECT_TRUE(build_state().pwsh_ok);
}

TEST_F(StateTest, WithoutLocalAppData) {
  // The version and the settings are put in place first, so the empty results below come from the
  // missing variable and not from an empty folder.
  data.install_version("v2.4.0", std::string(kMenuTable));
  data.write_settings("PELLMAR_FPS_LINE=1\n");
  data.forget_local_app_data();
  const State state = build_state();
  EXPECT_EQ(state.config, default_config());
  EXPECT_EQ(state.versions_path, "");
  EXPECT_TRUE(state.installed.empty());
  EXPECT_TRUE(state.settings.empty());
  EXPECT_FALSE(state.tables_ok);
  EXPECT_EQ(state.gpu.dlss, "missing");
  EXPECT_FALSE(state.tables_needed);
  // Profiles count as useful with no version to consult, since the fields that need no launcher
  // switches can still be applied.
  EXPECT_TRUE(state.profiles_useful);
}

}  // namespace
}  // namespace pm
