#include "launch/launch_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "launch/launch_fixture.hpp"
#include "launch/preplay.hpp"
#include "state/paths.hpp"
#include "state/state.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

struct LaunchPlanTest : ::testing::Test, test::LaunchFixture {
  fs::path pwsh_dir = bin;

  Result<LaunchPlan> plan(std::string_view tag, bool prepared = false, bool safe = false) {
    return build_launch_plan(tag, prepared, safe);
  }
};

// Without the tests' stand-in, the preparation's own test gates a start of a version the
// launcher never prepared.
TEST_F(LaunchPlanTest, AVersionNeverPreparedIsRefused) {
  data.install_version("v2.4.0", "# play\n");
  configure({{"selected", "v2.4.0"}});
  const PreparationCheck stand_in = set_preparation_check(nullptr);
  auto refused = plan("v2.4.0");
  set_preparation_check(stand_in);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "PREPARE required / Preparación pendiente");
}

TEST_F(LaunchPlanTest, Refusals) {
  const fs::path v = data.install_version("v2.4.0", "script");
  data.install_version("v2.5.0", "script");
  fs::remove(data.launcher_dir() / "versions" / "v2.5.0" / "scripts" / "PLAY_AMD.ps1");
  fs::create_directories(data.launcher_dir() / "versions" / "v2.5.0" / "scripts" / "PLAY_AMD.ps1");
  data.install_version("v2.6.0", "bad \xFF byte");
  fs::remove_all(data.install_version("v2.7.0", "s") / "scripts");
  const std::string no_game = "choose the folder that holds game_scarlett_master.exe first";
  struct Case {
    const char* name;
    Json config;
    const char* tag;
    std::string error;
  };
  const Case cases[] = {
      {"not a release tag", {}, "../v2.4.0", "invalid version"},
      {"no game folder", {{"game_dir", ""}}, "v2.4.0", no_game},
      {"game folder without the game",
       {{"game_dir", data.temp.path().string()}},
       "v2.4.0",
       no_game},
      {"relative game folder", {{"game_dir", "game"}}, "v2.4.0", no_game},
      {"a game folder that reads as a parameter", {{"game_dir", "-Command"}}, "v2.4.0", no_game},
      {"not installed", {}, "v2.9.0", "this version is not installed"},
      {"start script is a folder", {}, "v2.5.0", "this version is not installed"},
      {"start script not UTF-8", {}, "v2.6.0", "stream did not contain valid UTF-8"},
      {"no scripts folder", {}, "v2.7.0", "this version is not installed"},
  };
  for (const Case& c : cases) {
    configure(c.config);
    auto p = plan(c.tag);
    ASSERT_FALSE(p.has_value()) << c.name;
    EXPECT_EQ(p.error(), c.error) << c.name;
  }
  configure({});
  fs::remove(game / "game_scarlett_master.exe");
  fs::create_directories(game / "game_scarlett_master.exe");
  EXPECT_EQ(plan("v2.4.0").error(), no_game);
  fs::remove(game / "game_scarlett_master.exe");
  test::DataFolder::write_file(game / "game_scarlett_master.exe", "MZ");

  data.fakes.env.vars["PATH"] = "/nonexistent";
  EXPECT_EQ(plan("v2.4.0").error(), "PowerShell 7 is required");
  (void)v;
}

// A game folder named relative to the working folder (where the game is found) is refused by
// every judge of the start alike, so Play is never offered for a start that must fail.
TEST_F(LaunchPlanTest, EveryJudgeOfTheGameFolderTakesOnlyAnAbsoluteOne) {
  data.install_version("v2.4.0", "# play\n");
  const test::WorkingFolder working(data.temp.path());
  struct Case {
    std::string game_dir;
    bool usable;
  };
  const Case cases[] = {
      {game.string(), true},
      {game.filename().string(), false},
      {(fs::path(".") / game.filename()).string(), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::exists(fs::path(c.game_dir) / "game_scarlett_master.exe")) << c.game_dir;
    configure({{"selected", "v2.4.0"}, {"game_dir", ""}});
    auto page = test::call_command("get_state");
    ASSERT_TRUE(page) << page.error();
    Json config = page->at("config");
    config["game_dir"] = c.game_dir;
    const auto saved = test::call_command("save_config", {{"config", config}});
    EXPECT_EQ(saved.has_value(), c.usable) << c.game_dir;
    if (!c.usable && !saved) {
      EXPECT_EQ(saved.error(), "the game folder does not exist") << c.game_dir;
    }

    configure({{"selected", "v2.4.0"}, {"game_dir", c.game_dir}});
    EXPECT_EQ(build_state().game_ok, c.usable) << c.game_dir;
    const auto rows = run_preplay_checks("v2.4.0");
    const auto folder = std::find_if(rows.begin(), rows.end(),
                                     [](const PreplayCheck& r) { return r.code == "folder"; });
    ASSERT_NE(folder, rows.end());
    EXPECT_EQ(folder->level, c.usable ? "ok" : "warn") << c.game_dir;
    const auto p = plan("v2.4.0");
    EXPECT_EQ(!p && p.error() == "choose the folder that holds game_scarlett_master.exe first",
              !c.usable)
        << c.game_dir;
  }
}

TEST_F(LaunchPlanTest, ALinkToTheGamesFileIsFollowed) {
  data.install_version("v2.4.0", "script");
  configure({});
  fs::remove(game / "game_scarlett_master.exe");
  test::DataFolder::write_file(data.temp.path() / "real.exe", "MZ");
  PM_TEST_LINK(data.temp.path() / "real.exe", game / "game_scarlett_master.exe");
  EXPECT_TRUE(plan("v2.4.0").has_value());
}

TEST_F(LaunchPlanTest, CommandOfAnOlderRouteAVersion) {
  const fs::path v = data.install_version("v0.2.0-beta.22", "old script");
  data.fakes.env.vars["PELLMAR_BCPACK_TABLES"] = "/somewhere";
  auto p = plan("v0.2.0-beta.22");
  ASSERT_TRUE(p.has_value()) << p.error();
  const ProcessSpec& c = p->command;
  EXPECT_EQ(c.program, pwsh_dir / test::kPwshName);
  EXPECT_EQ(c.working_dir, v);
  EXPECT_EQ(c.args[3], "-File");
  EXPECT_EQ(c.path_args.at(4), v / "scripts" / "PLAY_AMD.ps1");
  EXPECT_EQ(c.path_args.at(6), v / "pellmar-amd.exe");
  EXPECT_EQ(c.args[8], game.string());
  EXPECT_EQ(c.env.at("NoDefaultCurrentDirectoryInExePath"), "1");
  EXPECT_EQ(c.env.at("PELLMAR_LAUNCHER_SWITCHES"), "HDR=1");
  // No tables file: the launcher's own value does not reach the script either.
  EXPECT_FALSE(c.env.contains("PELLMAR_BCPACK_TABLES"));
  EXPECT_EQ(c.env_remove, std::vector<std::string>{"PELLMAR_BCPACK_TABLES"});
  EXPECT_FALSE(c.stderr_file);
  EXPECT_FALSE(p->start_errors_file);
  EXPECT_TRUE(c.new_console);
  EXPECT_EQ(p->mode, "normal");
  EXPECT_EQ(p->picture, "series-s-fsr");
  EXPECT_FALSE(fs::exists(data.launcher_dir() / "last-start-errors.txt"));

  const fs::path tables = data.temp.path() / "tables.bin";
  test::DataFolder::write_file(tables, "t");
  configure({{"tables_path", tables.string()}});
  p = plan("v0.2.0-beta.22");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->command.env.at("PELLMAR_BCPACK_TABLES"), tables.string());
  EXPECT_TRUE(p->command.env_remove.empty());
}

TEST_F(LaunchPlanTest, RouteBPassesThePlayersVariablesAndCatchesErrors) {
  data.install_version("v2.1.4", "PELLMAR_LAUNCHER_SWITCHES");
  data.fakes.env.vars["PELLMAR_SKIP_INTRO"] = "0";
  data.fakes.env.vars["PELLMAR_MIMALLOC"] = "";
  data.fakes.env.vars["PELLMAR_ANTILAG2"] = "1";
  data.fakes.env.vars["PELLMAR_LAUNCHER_SWITCHES"] = "mine";  // not one that passes
  configure({{"skip_intro", true}});
  const fs::path errors = data.launcher_dir() / "last-start-errors.txt";

  auto p = plan("v2.1.4");
  ASSERT_TRUE(p.has_value()) << p.error();
  const ProcessSpec& c = p->command;
  EXPECT_EQ(c.env.at("PELLMAR_SKIP_INTRO"), "1");
  EXPECT_FALSE(c.env.contains("PELLMAR_MIMALLOC"));
  EXPECT_EQ(c.env.at("PELLMAR_ANTILAG2"), "1");
  EXPECT_EQ(c.env.at("PELLMAR_LAUNCHER_SWITCHES"), "HDR=1");
  EXPECT_EQ(p->start_errors_file, errors);
  EXPECT_EQ(c.stderr_file, errors);
  EXPECT_EQ(test::DataFolder::read_file(errors), "");
  EXPECT_FALSE(c.env.contains("PELLMAR_BCPACK_TABLES"));
}

// A link planted at the error file's name: the file is made anew, the target left alone.
TEST_F(LaunchPlanTest, ALinkAtTheStartErrorsFileIsReplacedNotFollowed) {
  data.install_version("v2.1.4", "PELLMAR_LAUNCHER_SWITCHES");
  const fs::path target = data.temp.path() / "precious.txt";
  test::DataFolder::write_file(target, "keep me");
  fs::create_directories(data.launcher_dir());
  const fs::path errors = data.launcher_dir() / "last-start-errors.txt";
  PM_TEST_LINK(target, errors);
  auto p = plan("v2.1.4");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->command.stderr_file, errors);
  EXPECT_FALSE(test::is_link(errors));
  EXPECT_EQ(test::DataFolder::read_file(errors), "");
  EXPECT_EQ(test::DataFolder::read_file(target), "keep me");
}

TEST_F(LaunchPlanTest, BelowTwoTwoNoSavesCopyFromTwoTwoOn) {
  data.install_version("v2.1.4", "s");
  data.install_version("v2.2.0-rc1", "s");
  const auto saves = *saves_dirs();
  test::DataFolder::write_file(saves.first / "SLOT1" / "data", "save");
  const fs::path backups = data.launcher_dir() / "save-backups";
  ASSERT_TRUE(plan("v2.1.4").has_value());
  EXPECT_FALSE(fs::exists(backups));
  ASSERT_TRUE(plan("v2.2.0-rc1").has_value());
  EXPECT_TRUE(fs::exists(backups / "done-v2.2.0-rc1"));
}

TEST_F(LaunchPlanTest, SafeModeOnlyWithTheF10StartCapability) {
  data.install_version("v2.4.0", "PELLMAR_LAUNCHER_SWITCHES PELLMAR_F10_START");
  data.install_version("v2.4.1", "PELLMAR_F10_START");
  const auto safe = plan("v2.4.0", false, true);
  ASSERT_TRUE(safe.has_value());
  EXPECT_NE(safe->command.env.at("PELLMAR_F10_START").find("upscaler_mode=performance"),
            std::string::npos);
  const auto plain = plan("v2.4.1", false, false);
  const auto asked = plan("v2.4.1", false, true);
  ASSERT_TRUE(plain && asked);
  EXPECT_EQ(plain->command.env, asked->command.env);
  EXPECT_EQ(plain->command.args, asked->command.args);
}

TEST_F(LaunchPlanTest, ScriptThatKeepsItsPreparedSets) {
  const std::string script =
      "prepared-sets.txt RuntimeSwitches [ValidateSet('normal','rt-lite')][string]$Experiment";
  const fs::path v = data.install_version("v2.4.0", script);
  // config.json says two rt starts, the script's own file says none: the file counts.
  configure({{"ray_tracing", true}, {"rt_prepared", {{"v2.4.0", 2}}}});
  auto p = plan("v2.4.0");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_TRUE(p->keeps_prepared_sets);
  EXPECT_TRUE(p->rt_prepare);
  EXPECT_EQ(p->mode, "rt-lite");
  test::DataFolder::write_file(v / "prepared-sets.txt", "rt-lite\nrt-lite\n");
  p = plan("v2.4.0");
  ASSERT_TRUE(p.has_value());
  EXPECT_FALSE(p->rt_prepare);
  // The working copy is never written back.
  EXPECT_NE(data.config_text()->find("\"v2.4.0\":2"), std::string::npos);
}

TEST_F(LaunchPlanTest, NoDataFolder) {
  data.install_version("v2.4.0", "s");
  data.forget_local_app_data();
  EXPECT_EQ(plan("v2.4.0").error(), "choose the folder that holds game_scarlett_master.exe first");
}

}  // namespace
}  // namespace pm
