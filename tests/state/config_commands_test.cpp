/*
 * Drives the commands that change the stored configuration, save_config above all, through the
 * same dispatcher call the page uses. A typical test stores a config.json, fetches the page's copy
 * with get_state, changes some keys, saves, and compares the answer with the file. Together the
 * tests fix which values are refused, which are corrected and which are ignored because another
 * command owns them. One test covers the default picture that is given once, and one races
 * save_config against other writers of the file.
 */
#include "state/config_commands.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "releases/install.hpp"
#include "state/config.hpp"
#include "state/profiles.hpp"
#include "support/data_folder.hpp"
#include "tasks/operation_flags.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::call_command;

// GoogleTest builds a new fixture for every test, so each starts with its own data folder and no
// test sees the files of another.
class SaveConfigTest : public ::testing::Test {
 protected:
  // The configuration the page holds: the stored one, as get_state answers it.
  Json page_config() {
    auto state = call_command("get_state");
    // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns Json.
    EXPECT_TRUE(state.has_value()) << state.error();
    return state->at("config");
  }
  // Hands back the command's result unchecked, so that a test can examine a refusal as well as an
  // answer.
  Result<Json> save(const Json& config) {
    return call_command("save_config", {{"config", config}});
  }

  test::DataFolder data;
};

TEST_F(SaveConfigTest, RefusalsComeInTheirOrderAndWriteNothing) {
  struct Case {
    Json change;
    std::string text;
  };
  // Each change is laid over a valid configuration, so the refusal comes from the changed keys.
  // The limits are tested from just outside: 41 characters of `experiment`, 255 MB below 256, 999
  // MB below 1000. Option names are compared with their case, which is why "VSYNC" is refused
  // although its value "on" is a normal one.
  const std::vector<Case> cases = {
      {{{"selected", "2.4.0"}}, "invalid version"},
      {{{"frame_generator", "dlss"}}, "invalid frame generator"},
      {{{"quality", "ultra"}}, "invalid quality"},
      {{{"gpu_vendor", "amd"}}, "invalid graphics card"},
      {{{"nv_frame_generation", "xess"}}, "invalid frame generator"},
      {{{"vehicle_auto_center", "maybe"}}, "invalid vehicle camera setting"},
      {{{"ultrawide", "auto"}}, "invalid ultrawide setting"},
      {{{"f10", {{"vsync", "maybe"}, {"zzz", "1"}}}}, "invalid game menu option: vsync"},
      {{{"f10", {{"VSYNC", "on"}}}}, "invalid game menu option: VSYNC"},
      {{{"amd_profile", "vivid"}}, "invalid AMD profile"},
      {{{"experiment", std::string(41, 'a')}}, "invalid test mode"},
      {{{"experiment", "a_b"}}, "invalid test mode"},
      {{{"experiment", "caf\xc3\xa9"}}, "invalid test mode"},
      {{{"cpu_build", "native"}}, "invalid build"},
      {{{"kept_mips_mb", 255}}, "kept textures: 255 MB is outside 256-4096 MB (0 = automatic)"},
      {{{"stream_budget_mb", 999}},
       "stream budget: 999 MB is outside 1000-16000 MB (0 = automatic)"},
      {{{"inflate_cache_mb", 4096}},
       "streaming RAM: 4096 MB is outside 128-2048 MB (0 = automatic)"},
      {{{"game_dir", (data.temp.path() / "missing").string()}}, "the game folder does not exist"},
      // The earlier step wins.
      {{{"quality", "x"}, {"game_dir", "/nowhere"}}, "invalid quality"},
  };
  // The file has to exist beforehand, so that "writes nothing" can be checked by comparing its
  // text and not merely its absence.
  data.write_config("{}");
  const auto before = data.config_text();
  for (const auto& c : cases) {
    Json config = page_config();
    // update() replaces whole top-level keys: a change to "f10" swaps the complete map and merges
    // nothing into it.
    config.update(c.change);
    auto answer = save(config);
    ASSERT_FALSE(answer.has_value()) << c.change.dump();
    EXPECT_EQ(answer.error(), c.text) << c.change.dump();
    EXPECT_EQ(data.config_text(), before) << c.change.dump();
  }
}

TEST_F(SaveConfigTest, ClampsAndCorrections) {
  struct Case {
    Json change;
    const char* key;
    Json saved;
  };
  // Three kinds of outcome share this table. Numbers are pulled to the nearest limit: 0 becomes
  // 50, 120 becomes 97, and 75 lies between them and stays. Contradictions are resolved: with both
  // HDR switches set, `hdr_on` is dropped. Fields that belong to other commands keep the stored
  // value whatever the page sends, which here is the default because the stored file is "{}".
  const std::vector<Case> cases = {
      {{{"texture_room", 0}}, "texture_room", 50},
      {{{"texture_room", 120}}, "texture_room", 97},
      {{{"texture_room", 75}}, "texture_room", 75},
      {{{"texture_reserve_mb", 9000}}, "texture_reserve_mb", 8192},
      {{{"hdr_off", true}, {"hdr_on", true}}, "hdr_on", false},
      {{{"experiment", std::string(40, 'a')}}, "experiment", std::string(40, 'a')},
      {{{"kept_mips_mb", 4096}}, "kept_mips_mb", 4096},
      {{{"selected", "v9.9.9"}}, "selected", "v9.9.9"},    // need not be installed
      {{{"own_picture", "series-x"}}, "own_picture", ""},  // owned by set_own_picture
      {{{"install_dir", "/elsewhere"}}, "install_dir", ""},
      {{{"defaults_round", 7}}, "defaults_round", 0},
      {{{"rt_prepared", {{"v2.4.0", 5}}}}, "rt_prepared", Json::object()},
      // Profiles are the profile commands' own: whatever the page sends, the stored ones stay.
      {{{"profiles", {{"Mine", {{"texture_room", 90}}}}}}, "profiles", Json::object()},
      {{{"tables_path", "/not/a/table.bin"}}, "tables_path", ""},
  };
  for (const auto& c : cases) {
    // Starts again from an empty object, so a value saved by one case is not the stored value of
    // the next.
    data.write_config("{}");
    Json config = page_config();
    config.update(c.change);
    auto answer = save(config);
    ASSERT_TRUE(answer.has_value()) << c.change.dump() << ": " << answer.error();
    // The file and the answer are both checked: the page goes on with the configuration in the
    // answer, so a correction has to appear there too.
    const Json stored = Json::parse(*data.config_text());
    EXPECT_EQ(stored.at(c.key), c.saved) << c.change.dump();
    EXPECT_EQ(answer->at("config").at(c.key), c.saved) << c.change.dump();
  }
}

TEST_F(SaveConfigTest, PreviousEngineFollowsAMoveAwayFromAnInstalledVersion) {
  // The version has to be installed for this rule: it is the installed version being left, v2.4.0,
  // that becomes `previous_engine`. The new choice, v2.5.0, is not installed, and that does not
  // matter.
  data.install_version("v2.4.0", "");
  data.write_config(R"({"selected":"v2.4.0","previous_engine":"v1.0.0"})");
  Json config = page_config();
  config["selected"] = "v2.5.0";
  config["previous_engine"] = "v0.0.1";  // the page's value has no effect
  ASSERT_TRUE(save(config).has_value());
  EXPECT_EQ(load_config().previous_engine, "v2.4.0");

  // The page now holds v2.5.0 as its selection and sends it back. Without a change of selection
  // there is no version to remember, so v2.4.0 must not be overwritten by v2.5.0.
  config = page_config();  // unchanged selection keeps it
  ASSERT_TRUE(save(config).has_value());
  EXPECT_EQ(load_config().previous_engine, "v2.4.0");
}

TEST_F(SaveConfigTest, UnknownKeysAreIgnoredAndBadlyTypedOwnedKeysStillRefuse) {
  Json config = page_config();
  config["pwsh_ok"] = true;
  EXPECT_TRUE(save(config).has_value());
  // The page's profiles are never stored, yet their type is still checked, because the whole
  // argument is read into a configuration before the command decides which fields to keep.
  config["profiles"] = 5;
  auto bad = save(config);
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().starts_with("invalid args `config` for command `save_config`: "))
      << bad.error();
  auto not_object = call_command("save_config", {{"config", "x"}});
  ASSERT_FALSE(not_object.has_value());
  EXPECT_NE(not_object.error().find("struct Config"), std::string::npos);
}

TEST_F(SaveConfigTest, ExistingGameFolderIsAccepted) {
  fs::create_directories(data.temp.path() / "game");
  Json config = page_config();
  config["game_dir"] = (data.temp.path() / "game").string();
  ASSERT_TRUE(save(config).has_value());
  EXPECT_EQ(load_config().game_dir, (data.temp.path() / "game").string());
}

// The game folder is tested only when it changes; the texture tables path can always be
// cleared.
TEST_F(SaveConfigTest, GameFolderIsTestedOnlyWhenItChanges) {
  // This folder is never created; it stands for a game folder that was deleted after it had been
  // saved.
  const auto gone = (data.temp.path() / "gone").string();
  const auto file = data.temp.path() / "a-file";
  test::DataFolder::write_file(file, "x");
  struct Case {
    std::string game_dir;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {gone, true},            // unchanged, although deleted from the disk
      {"", true},              // cleared
      {file.string(), false},  // a file is no folder
      {gone + "-other", false},
  };
  for (const auto& c : cases) {
    // The old folder is stored directly in the file, because save_config itself would refuse a
    // missing folder as a new choice.
    data.write_config(Json{{"game_dir", gone}, {"tables_path", "/old/tables.bin"}}.dump());
    Json config = page_config();
    config["game_dir"] = c.game_dir;
    config["tables_path"] = "";
    auto answer = save(config);
    // A refused case ends here; the stored values are compared for accepted saves only.
    if (!c.accepted) {
      EXPECT_EQ(answer.error(), "the game folder does not exist") << c.game_dir;
      continue;
    }
    ASSERT_TRUE(answer.has_value()) << c.game_dir << ": " << answer.error();
    EXPECT_EQ(load_config().game_dir, c.game_dir);
    EXPECT_EQ(load_config().tables_path, "");
  }
}

// A game folder stored before control characters were refused must not make every later save
// fail, the one that chooses another folder included.
TEST_F(SaveConfigTest, AStoredGameFolderWithAControlCharacterNeverBlocksASave) {
  // An octal escape takes at most three digits, so this is the single control character 1 between
  // "old" and "game".
  const std::string stored = (data.temp.path() / "old\001game").string();
  const auto fixed = data.temp.path() / "game";
  fs::create_directories(fixed);
  // The first change leaves the bad folder as it is and passes because an unchanged folder is not
  // tested; the second replaces it with one that exists.
  for (const Json& change :
       {Json{{"quality", "performance"}}, Json{{"game_dir", fixed.string()}}}) {
    data.write_config(Json{{"game_dir", stored}}.dump());
    Json config = page_config();
    config.update(change);
    auto answer = save(config);
    ASSERT_TRUE(answer.has_value()) << change.dump() << ": " << answer.error();
    // The expected values come from the configuration that was sent, so one line serves both
    // changes: the old folder has to survive the first and give way in the second.
    EXPECT_EQ(load_config().game_dir, config.at("game_dir")) << change.dump();
    EXPECT_EQ(load_config().quality, config.at("quality")) << change.dump();
  }
}

TEST_F(SaveConfigTest, DefaultPictureRunsOnce) {
  struct Case {
    std::string settings;  // "" = no file
    std::string expect_picture, expect_framegen;
    bool answer;
  };
  // The answer tells whether an existing choice was changed. The second case keeps its picture and
  // only gains frame generation "2", which already counts. The last has no settings file: the
  // defaults are written, but the answer is false. An empty `expect_framegen` means that the line
  // is not looked at, as for native-1440p, which is left alone.
  const std::vector<Case> cases = {
      {"PELLMAR_MENU_PICTURE=1080p-to-1440p\nPELLMAR_MENU_FRAMEGEN=0\n", "series-s-fsr", "2", true},
      {"PELLMAR_MENU_PICTURE=1080p-fsr\n", "1080p-fsr", "2", true},
      {"PELLMAR_MENU_PICTURE=series-s-fsr\nPELLMAR_MENU_FRAMEGEN=2\n", "series-s-fsr", "2", false},
      {"PELLMAR_MENU_PICTURE=native-1440p\n", "native-1440p", "", false},
      {"", "series-s-fsr", "2", false},
  };
  for (const auto& c : cases) {
    // Resets both files, because a `defaults_round` left at 1 by the previous case would make this
    // call do nothing.
    data.write_config("{}");
    fs::remove(data.settings_path());
    if (!c.settings.empty()) data.write_settings(c.settings);
    auto answer = call_command("give_default_picture");
    ASSERT_TRUE(answer.has_value()) << c.settings << answer.error();
    EXPECT_EQ(*answer, c.answer) << c.settings;
    const std::string text = data.settings_text().value_or("");
    EXPECT_NE(text.find("PELLMAR_MENU_PICTURE=" + c.expect_picture), std::string::npos) << text;
    if (!c.expect_framegen.empty()) {
      EXPECT_NE(text.find("PELLMAR_MENU_FRAMEGEN=" + c.expect_framegen), std::string::npos) << text;
    }
    // The round is recorded even when the answer is false, so a later change by the user is not
    // taken for an old default.
    EXPECT_EQ(load_config().defaults_round, 1u);
    // The second call changes nothing.
    const auto settings_before = data.settings_text();
    EXPECT_EQ(*call_command("give_default_picture"), false);
    EXPECT_EQ(data.settings_text(), settings_before);
  }
}

// save_config holds config.json from its read to its write: the other writers of the file
// (the ray-tracing count of a start, a profile save, the install folder) racing it lose
// nothing, and what the page sent for their fields never undoes them.
TEST_F(SaveConfigTest, RacingOtherWritersOfTheFileLosesNothing) {
  data.write_config("{}");
  // Taken once, before the threads start, and so out of date from the first other write on: it has
  // no profiles, no ray-tracing count and no install folder. If save_config stored these fields
  // from the page, each save would wipe what the other threads had written.
  const Json sent = page_config();
  constexpr int kRounds = 15;
  const fs::path folder = data.temp.path() / "Games" / "PEllmarMorva";
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        Json config = sent;
        // The two savers are in opposite phase: in round 0 one sends true and the other false. The
        // flag keeps changing, so the saves really compete.
        config["skip_intro"] = (i + t) % 2 == 0;
        auto saved = save(config);
        ASSERT_TRUE(saved.has_value()) << saved.error();
      }
    });
  // The lambda captures nothing; it may still read `kRounds` because that is a constant
  // expression.
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(record_rt_start({"v2.4.0", true, false}));
  });
  threads.emplace_back([] {
    for (int i = 0; i < kRounds; ++i) {
      // The names P0 to P14 differ, so a lost save shows as a missing profile in the count below.
      auto saved = test::call_command("save_profile", {{"name", "P" + std::to_string(i)}});
      ASSERT_TRUE(saved) << saved.error();
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Even rounds set the folder and odd ones clear it. The last round is 14, an even one, so
      // the folder must be set at the end.
      auto set = set_install_dir(i % 2 == 0 ? folder.string() : "");
      ASSERT_TRUE(set) << set.error();
    }
  });
  for (auto& thread : threads) thread.join();

  const Config stored = load_config();
  // Fifteen starts were recorded, each adding one. A smaller number would mean that two writers
  // read the same old count.
  EXPECT_EQ(stored.rt_prepared.at("v2.4.0"), static_cast<std::uint32_t>(kRounds));
  EXPECT_EQ(stored.profiles.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(stored.install_dir, folder.string());  // the last one set
}

TEST(McbRange, Boundaries) {
  // Zero means automatic and is accepted although it lies below the minimum. Both limits belong to
  // the range: 256 and 4096 pass, 4097 does not.
  EXPECT_TRUE(check_mb_range("kept textures", 0, 256, 4096));
  EXPECT_TRUE(check_mb_range("kept textures", 256, 256, 4096));
  EXPECT_TRUE(check_mb_range("kept textures", 4096, 256, 4096));
  EXPECT_FALSE(check_mb_range("kept textures", 4097, 256, 4096));
}

}  // namespace
}  // namespace pm
