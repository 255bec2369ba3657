/*
 * Runs the profile and settings commands through call_command against a test data folder and
 * checks what they leave in the config and in the game settings file. A typical test puts a
 * version script, a config or a settings file in place, calls a command, then reads the result
 * back with load_config, read_game_settings or as raw text. The script of the version in use
 * decides how much of a profile is applied, so it has to be installed before the command runs.
 * Several refusals are checked for both their error text and the files they must leave alone.
 */
#include "state/profiles.hpp"

#include <gtest/gtest.h>
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "state/config.hpp"
#include "state/settings.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

using test::call_command;
using test::DataFolder;

// Start scripts whose markers give the three kinds of version the profile commands tell
// apart (v2.4.0 prepares through its own script, so the settings-in-game test applies).
constexpr std::string_view kSwitchesScript = "# takes PELLMAR_LAUNCHER_SWITCHES\n";
constexpr std::string_view kInGameScript = "# settings live in the F1 menu\n";
constexpr std::string_view kLauncherTableScript =
    "$menuAllowed = [ordered]@{\n  PELLMAR_PANEL = @('0', '1')\n}\n";

// Each test gets a new fixture object and with it a new DataFolder, so no profile or setting
// carries over from one test to the next.
class ProfileCommands : public ::testing::Test {
 protected:
  DataFolder data;

  // Installs the version first and then names it in the config, so its script is the one the
  // commands consult. The rest of the config is loaded and written back unchanged.
  void select(std::string_view tag, std::string_view script) {
    data.install_version(tag, script);
    Config c = load_config();
    c.selected = std::string(tag);
    ASSERT_TRUE(write_config(c));
  }

  // Puts the profile into the config file as raw JSON, past the checks of save_profile, so tests
  // can store reserved names, values out of range and null fields. The closing check makes sure
  // the loader kept the entry; otherwise a later "unknown profile" could be mistaken for the
  // behaviour under test.
  void store_profile(const std::string& name, const Json& profile) {
    Json file = config_to_json(load_config());
    file["profiles"][name] = profile;
    data.write_config(file.dump(2));
    ASSERT_TRUE(load_config().profiles.contains(name)) << file.dump();
  }
};

TEST_F(ProfileCommands, ApplyBuiltInWithLauncherSwitches) {
  select("v2.4.0", kSwitchesScript);
  // Quality, frame generator, HDR and texture room all start at values the performance profile
  // does not have, so each later check proves a change. The texture room, for example, goes from
  // 70 to 80.
  Config before = load_config();
  before.quality = "quality";
  before.frame_generator = "off";
  before.hdr_on = true;
  before.f10 = {{"vsync", "on"}};
  before.texture_room = 70;
  ASSERT_TRUE(write_config(before));
  // The profile has no entry for this key, so it must come through the merge as it is.
  data.write_settings("PELLMAR_PANEL=1\n");

  auto state = call_command("apply_profile", {{"id", "performance"}});
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)["config"]["quality"], "performance") << "answers the fresh State";
  // Four pairs come from the profile and PELLMAR_PANEL was there before. Comparing the whole map
  // also catches a pair too many.
  EXPECT_EQ(read_game_settings(), (GameSettings{{"PELLMAR_ANISOTROPY", ""},
                                                {"PELLMAR_MENU_FRAMEGEN", "2"},
                                                {"PELLMAR_MENU_FSR_QUALITY", "balanced"},
                                                {"PELLMAR_MENU_PICTURE", "series-s-fsr"},
                                                {"PELLMAR_PANEL", "1"}}));
  // An empty value is stored as a line with nothing after the equals sign, which differs from a
  // key that is absent.
  EXPECT_NE(data.settings_text()->find("\nPELLMAR_ANISOTROPY=\n"), std::string::npos);
  const Config after = load_config();
  EXPECT_EQ(after.texture_room, 80u);
  EXPECT_FALSE(after.ray_tracing);
  EXPECT_FALSE(after.rt_chosen);
  EXPECT_EQ(after.quality, "performance");
  EXPECT_EQ(after.frame_generator, "fsr");
  EXPECT_FALSE(after.hdr_off);
  EXPECT_FALSE(after.hdr_on);
  EXPECT_EQ(after.f10, before.f10) << "built-in profiles carry no F10 choices";

  // Applied on top of the first profile, so quality still holds the "performance" set above when
  // the empty one arrives.
  ASSERT_TRUE(call_command("apply_profile", {{"id", "rt-pretty"}}));
  const Config rt = load_config();
  EXPECT_TRUE(rt.ray_tracing);
  EXPECT_TRUE(rt.rt_chosen);
  EXPECT_EQ(rt.frame_generator, "fsr");
  EXPECT_EQ(rt.quality, "performance") << "an empty quality leaves it unchanged";
}

// Covers no version at all and a version that has a settings table but no switches marker. In
// both, quality, frame generator and HDR keep their values, while ray tracing, texture room and
// the game settings take those of the profile.
TEST_F(ProfileCommands, ApplyWithoutLauncherSwitchesChangesOnlyTheCommonFields) {
  for (bool installed : {false, true}) {
    // A folder for each round keeps the config and settings written in the first round out of the
    // second.
    DataFolder fresh;
    if (installed) {
      fresh.install_version("v2.4.0", kLauncherTableScript);
      fresh.write_config(R"({"selected": "v2.4.0", "quality": "quality", "hdr_on": true})");
    } else {
      fresh.write_config(R"({"quality": "quality", "hdr_on": true})");
    }
    ASSERT_TRUE(call_command("apply_profile", {{"id", "rt-pretty"}}));
    const Config c = load_config();
    EXPECT_EQ(c.quality, "quality");
    EXPECT_EQ(c.frame_generator, "");
    EXPECT_TRUE(c.hdr_on);
    EXPECT_TRUE(c.ray_tracing);
    EXPECT_EQ(c.texture_room, 80u);
    EXPECT_EQ(read_game_settings().at("PELLMAR_MENU_PICTURE"), "series-s-fsr");
  }
}

TEST_F(ProfileCommands, RefusalsWriteNothing) {
  data.write_settings("PELLMAR_PANEL=1\n");
  // The loader accepts this value, because a profile's settings are checked against the allowed
  // values when the profile is applied and not when the config is read.
  store_profile("bad picture", {{"settings", {{"PELLMAR_MENU_PICTURE", "8k"}}}});
  const auto config_before = data.config_text();

  // Ids are matched by exact case, so "Quality" does not find the built-in "quality".
  auto unknown = call_command("apply_profile", {{"id", "Quality"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown profile");

  auto bad = call_command("apply_profile", {{"id", "bad picture"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "PELLMAR_MENU_PICTURE: value not allowed");
  // Neither file may change: a profile with one bad setting must not end up half applied, with its
  // config fields taken over and its settings refused.
  EXPECT_EQ(data.settings_text(), "PELLMAR_PANEL=1\n");
  EXPECT_EQ(data.config_text(), config_before);

  auto not_text = call_command("apply_profile", {{"id", 5}});
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error(),
            "invalid args `id` for command `apply_profile`: invalid type: integer `5`, expected "
            "a string");
}

TEST_F(ProfileCommands, SettingsOnlyInTheGameMenu) {
  // No selection: the newest installed version decides.
  data.install_version("v2.3.0", kSwitchesScript);
  // v2.3.0 has the switches marker and v2.4.0 has neither marker, so the refusal shows that the
  // newer of the two was consulted.
  data.install_version("v2.4.0", kInGameScript);
  data.write_settings("PELLMAR_PANEL=1\n");
  auto refused = call_command("apply_profile", {{"id", "quality"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this version takes these settings only in the game's F1 menu");
  EXPECT_EQ(data.settings_text(), "PELLMAR_PANEL=1\n");
  // There was no config file before the command, and a refusal must not create one.
  EXPECT_FALSE(data.config_text());
}

TEST_F(ProfileCommands, StoredProfileRules) {
  select("v2.4.0", kSwitchesScript);
  // Pairs of stored and applied texture room. The value is held within 50 to 97: 40 becomes 50,
  // 120 becomes 97 and 85 stays. The null entry stands for a profile without the field, which
  // gives 50 and not the config default of 80.
  const std::pair<Json, std::uint32_t> rooms[] = {
      {Json(0), 50},  {Json(40), 50},  {Json(50), 50},     {Json(85), 85},
      {Json(97), 97}, {Json(120), 97}, {Json(nullptr), 50}};
  for (const auto& [room, applied] : rooms) {
    Json profile = Json::object();
    // Null marks the field as left out here; it is not written into the profile as a JSON null.
    if (!room.is_null()) profile["texture_room"] = room;
    store_profile("p", profile);
    ASSERT_TRUE(call_command("apply_profile", {{"id", "p"}}));
    EXPECT_EQ(load_config().texture_room, applied) << room;
  }

  // Sets known values that the next profile could overwrite, so a field it leaves alone can be
  // told from one it sets.
  Config c = load_config();
  c.hdr_off = false;
  c.hdr_on = false;
  c.quality = "quality";
  c.frame_generator = "off";
  c.f10 = {{"gamma", "15"}};
  ASSERT_TRUE(write_config(c));
  // With hdr_off null the profile counts as having no HDR choice, even though hdr_on is true. The
  // quality "native" and the frame generator "dlss" are not taken over either, so "quality" and
  // "off" stay.
  store_profile(
      "p",
      {{"hdr_off", nullptr}, {"hdr_on", true}, {"quality", "native"}, {"frame_generator", "dlss"}});
  ASSERT_TRUE(call_command("apply_profile", {{"id", "p"}}));
  c = load_config();
  EXPECT_FALSE(c.hdr_off);
  EXPECT_FALSE(c.hdr_on) << "no HDR choice in the profile";
  EXPECT_EQ(c.quality, "quality");
  EXPECT_EQ(c.frame_generator, "off");
  EXPECT_EQ(c.f10, (TextMap{{"gamma", "15"}})) << "no F10 choices in the profile";

  // The F10 map replaces the stored one and is not merged into it: gamma 15 from before is gone,
  // and the profile's own gamma 16 is dropped as invalid. With both HDR flags set, off wins.
  store_profile("p", {{"hdr_off", true},
                      {"hdr_on", true},
                      {"f10", {{"vsync", "on"}, {"no_such_option", "1"}, {"gamma", "16"}}}});
  ASSERT_TRUE(call_command("apply_profile", {{"id", "p"}}));
  c = load_config();
  EXPECT_TRUE(c.hdr_off);
  EXPECT_FALSE(c.hdr_on) << "never both";
  EXPECT_EQ(c.f10, (TextMap{{"vsync", "on"}})) << "only valid entries arrive";

  // An empty map is a choice of its own, unlike a missing f10 field, which kept gamma 15 further
  // up.
  store_profile("p", {{"f10", Json::object()}});
  ASSERT_TRUE(call_command("apply_profile", {{"id", "p"}}));
  EXPECT_TRUE(load_config().f10.empty()) << "an empty F10 map clears the choices";
}

TEST_F(ProfileCommands, BuiltInNameWinsOverAStoredOne) {
  // The entry has to go in through the file, since save_profile refuses this name. A result of 60
  // would mean the stored profile had won; 85 is the built-in value.
  store_profile("quality", {{"texture_room", 60}});
  ASSERT_TRUE(call_command("apply_profile", {{"id", "quality"}}));
  EXPECT_EQ(load_config().texture_room, 85u);
}

TEST_F(ProfileCommands, SaveProfileNames) {
  // Names may have 1 to 32 characters. Spaces at either end and control characters are refused,
  // while a space inside is fine. The built-in names are reserved in their exact spelling, so
  // "Quality" is accepted beside "quality".
  const std::pair<std::string, bool> names[] = {
      {"", false},
      {" lead", false},
      {"trail ", false},
      {"tab\there", false},
      {"bell\x07", false},
      {"next\xC2\x85line", false},
      {std::string(33, 'a'), false},
      {"rt-pretty", false},
      {"quality", false},
      {"performance", false},
      {std::string(32, 'a'), true},
      {[] {
         // Builds 32 two-byte characters, 64 bytes in all. That it is accepted shows the limit
         // counts characters and not bytes.
         std::string s;
         for (int i = 0; i < 32; ++i) s += "\xC3\xA9";
         return s;
       }(),
       true},
      {"Quality", true},
      {"in between", true},
  };
  for (const auto& [name, accepted] : names) {
    auto answer = call_command("save_profile", {{"name", name}});
    if (accepted) {
      EXPECT_TRUE(answer) << name << ": " << answer.error();
      EXPECT_TRUE(load_config().profiles.contains(name)) << name;
    } else {
      // Must be an ASSERT, because the next check reads error(), which needs a failed answer.
      ASSERT_FALSE(answer) << name;
      EXPECT_EQ(answer.error(), "invalid profile name") << name;
      EXPECT_FALSE(load_config().profiles.contains(name)) << name;
    }
  }
}

TEST_F(ProfileCommands, SaveProfileTakesTheCurrentChoices) {
  // Only the picture line reaches the saved profile. PELLMAR_PANEL=1 is a valid setting but not
  // one a profile records, and 61 is not an allowed frame cap.
  data.write_settings("PELLMAR_MENU_PICTURE=series-x\nPELLMAR_PANEL=1\nPELLMAR_FPS_CAP=61\n");
  Config c = load_config();
  c.texture_room = 91;
  c.ray_tracing = true;
  c.quality = "performance";
  c.frame_generator = "xess";
  c.hdr_off = true;
  c.f10 = {{"vsync", "off"}};
  ASSERT_TRUE(write_config(c));
  ASSERT_TRUE(call_command("save_profile", {{"name", "Mine"}}));

  // Fields not set here keep their defaults, and the whole record is compared, so a choice
  // captured by mistake fails the test as well.
  Profile expected;
  expected.settings = {{"PELLMAR_MENU_PICTURE", "series-x"}};
  expected.texture_room = 91;
  expected.ray_tracing = true;
  expected.quality = "performance";
  expected.frame_generator = "xess";
  expected.hdr_off = true;
  expected.f10 = TextMap{{"vsync", "off"}};
  EXPECT_EQ(load_config().profiles.at("Mine"), expected);
}

TEST_F(ProfileCommands, AtMostTwentyStoredProfiles) {
  // Fills the limit exactly with p0 to p19. The next new name is refused, while p7 is already
  // stored and adds nothing to the count.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(call_command("save_profile", {{"name", "p" + std::to_string(i)}}));
  auto refused = call_command("save_profile", {{"name", "p20"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "too many profiles");
  EXPECT_TRUE(call_command("save_profile", {{"name", "p7"}})) << "replacing is allowed";
  EXPECT_EQ(load_config().profiles.size(), 20u);
}

TEST_F(ProfileCommands, DeleteProfile) {
  ASSERT_TRUE(call_command("save_profile", {{"name", "Mine"}}));
  ASSERT_TRUE(call_command("delete_profile", {{"name", "Mine"}}));
  EXPECT_TRUE(load_config().profiles.empty());

  std::filesystem::remove(data.config_path());
  // Deleting a name that is not stored succeeds, even a built-in one, and the config file comes
  // back into being.
  ASSERT_TRUE(call_command("delete_profile", {{"name", "quality"}}));
  EXPECT_TRUE(data.config_text()) << "written even when nothing was removed";

  data.write_config("{broken");
  ASSERT_TRUE(call_command("delete_profile", {{"name", "x"}}));
  EXPECT_EQ(load_config().texture_room, 80u) << "an unusable file becomes the default";

  // Without the variable there is no place to write the config, so the command fails instead of
  // reporting a deletion that was not saved.
  data.forget_local_app_data();
  auto refused = call_command("delete_profile", {{"name", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "LOCALAPPDATA is not set");
}

// Linux tells whether a thread sleeps on a lock.
#ifdef __linux__
// Whether the thread is parked on a lock: sleeping inside the futex call.
bool blocked_on_a_lock(pid_t tid) {
  // For a sleeping thread the first field is the number of the system call it waits in. A running
  // thread shows a word instead, so reading a number fails and the answer is false, as it is when
  // the file cannot be opened.
  std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return syscall >> number && number == SYS_futex;
}

// apply_profile writes back the whole settings map it read; a save of another command made
// in between must not be undone by it.
TEST_F(ProfileCommands, ApplyKeepsASettingsChangeMadeMeanwhile) {
  data.write_settings("PELLMAR_PANEL=0\n");
  // Zero means the thread has not yet reported its id; the waiting loop must not look up a task
  // before that.
  std::atomic<pid_t> tid{0};
  // Declared outside the block so it can be joined after the lock is released.
  std::thread apply;
  {
    // Held to the end of the block, which keeps the apply thread from getting past its own locking
    // until the other change is on file.
    auto other_writer = lock_settings_file();
    apply = std::thread([&] {
      tid = static_cast<pid_t>(::syscall(SYS_gettid));
      EXPECT_TRUE(call_command("apply_profile", {{"id", "quality"}}));
    });
    // The cap ends the wait if the thread is never seen parked; the test then goes on instead of
    // hanging.
    const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((tid == 0 || !blocked_on_a_lock(tid)) && std::chrono::steady_clock::now() < cap)
      std::this_thread::yield();
    // Has to complete while this thread still holds other_writer.
    ASSERT_TRUE(write_game_settings({{"PELLMAR_PANEL", "1"}}));
  }
  // Joining inside the block would deadlock, since the apply thread waits for the lock that the
  // block holds.
  apply.join();
  const GameSettings settings = read_game_settings();
  // A map read before the lock was taken would have brought back the 0.
  EXPECT_EQ(settings.at("PELLMAR_PANEL"), "1");
  EXPECT_EQ(settings.at("PELLMAR_MENU_PICTURE"), "1080p-fsr");
}
#endif

TEST(SettingsCommands, SaveSettingsAndOwnPicture) {
  DataFolder data;
  data.write_settings("PELLMAR_PANEL=0\n");
  // PELLMAR_PANEL=1 is valid by itself, but one refused pair stops the whole save, so the file
  // keeps its 0.
  auto refused = call_command("save_settings",
                              {{"settings", {{"PELLMAR_PANEL", "1"}, {"PELLMAR_FPS_CAP", "7"}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "PELLMAR_FPS_CAP: value not allowed");
  EXPECT_EQ(data.settings_text(), "PELLMAR_PANEL=0\n");

  auto saved = call_command("save_settings", {{"settings", {{"PELLMAR_FSR_VERSION", ""}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["settings"]["PELLMAR_FSR_VERSION"], "");
  EXPECT_NE(data.settings_text()->find("\nPELLMAR_FSR_VERSION=\n"), std::string::npos);

  auto not_text = call_command("save_settings", {{"settings", {{"PELLMAR_PANEL", 1}}}});
  ASSERT_FALSE(not_text);
  EXPECT_NE(not_text.error().find("invalid args `settings`"), std::string::npos);

  ASSERT_TRUE(call_command("set_own_picture", {{"picture", "series-x"}}));
  EXPECT_EQ(load_config().own_picture, "series-x");
  auto wrong_case = call_command("set_own_picture", {{"picture", "Series-X"}});
  ASSERT_FALSE(wrong_case);
  EXPECT_EQ(wrong_case.error(), "invalid picture");
  EXPECT_EQ(load_config().own_picture, "series-x");
  // An empty picture is accepted and clears the stored choice, whereas a wrong case is refused and
  // leaves it alone.
  ASSERT_TRUE(call_command("set_own_picture", {{"picture", ""}}));
  EXPECT_EQ(load_config().own_picture, "");
}

TEST(ProfileRecord, BuiltInsAndReading) {
  // The order is part of what is checked, since the profiles are read by position below.
  const auto builtins = builtin_profiles();
  ASSERT_EQ(builtins.size(), 3u);
  EXPECT_EQ(builtins[0].first, "quality");
  EXPECT_EQ(builtins[1].second.settings.at("PELLMAR_ANISOTROPY"), "");
  EXPECT_EQ(builtins[2].second.quality, "");
  EXPECT_EQ(builtins[2].second.hdr_off, false);
  // No F10 map at all, which is why applying a built-in profile leaves the player's F10 choices in
  // place.
  EXPECT_FALSE(builtins[2].second.f10);

  EXPECT_EQ(profile_field_index("f10"), 8u);
  EXPECT_FALSE(profile_field_index("F10"));

  // One wrong value deep inside a profile fails the whole read. The outermost value must be an
  // object, so an array and null fail too.
  auto read = deserialize_profiles_value(Json::parse(R"({"a": {"settings": {"K": 1}}})"));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "invalid type: integer `1`, expected a string");
  EXPECT_FALSE(deserialize_profiles_value(Json::parse("[]")));
  EXPECT_FALSE(deserialize_profiles_value(Json(nullptr)));
}

}  // namespace
}  // namespace pm
