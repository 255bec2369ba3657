/*
 * Checks the command line that starts a version's PowerShell script. launch_arguments() gives
 * sixteen base elements in a fixed order, then a tail that depends on the version tag, the route,
 * the names found in the script, the user's choices and the preparation count. The tests therefore
 * read the base by position and compare the tail from element 16 on. The game settings file is not
 * passed in but found through the data folder, so a DataFolder is set up before each call.
 */
#include "launch/launch_args.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

Config base_config() {
  Config c;
  c.game_dir = "/games/scarlett";
  // Both texture values lie inside their bounds, so they reach the arguments unchanged unless a
  // test replaces them.
  c.texture_room = 80;
  c.texture_reserve_mb = 3072;
  return c;
}

// The script declares its sets the way the version scripts do.
const std::string kRtScript =
    "[ValidateSet('none', 'normal', 'rt-lite')]\n[string]$Experiment = 'normal'\n";

TEST(LaunchArguments, BaseListCarriesTheFilesAsPaths) {
  test::DataFolder data;
#ifdef _WIN32
  const fs::path version = "C:\\versions\\v2.4.0";
  const std::string script = "C:\\versions\\v2.4.0\\scripts\\PLAY_AMD.ps1";
  const std::string program = "C:\\versions\\v2.4.0\\pellmar-amd.exe";
#else
  const fs::path version = "/versions/v2.4.0";
  const std::string script = "/versions/v2.4.0/scripts/PLAY_AMD.ps1";
  const std::string program = "/versions/v2.4.0/pellmar-amd.exe";
#endif
  const auto out = launch_arguments("v2.4.0", base_config(), version, "", true, false);
  // Later tests rely on these positions: 4 is the script, 6 the program, 12 the texture room and
  // 14 the reserve. A new base element would shift them and the start of the tail.
  const Texts expected = {"-NoProfile",
                          "-ExecutionPolicy",
                          "RemoteSigned",
                          "-File",
                          script,
                          "-Executable",
                          program,
                          "-GameDirectory",
                          "/games/scarlett",
                          "-PerformanceProfile",
                          "portable",
                          "-TextureRoomPercent",
                          "80",
                          "-TextureTargetReserveMB",
                          "3072",
                          "-NoConsole"};
  EXPECT_EQ(arg_texts(out.args), expected);
  // The two files are carried both as text and as a path, so that a name the text cannot spell is
  // not lost.
  EXPECT_EQ(out.args[4].path, version / "scripts" / "PLAY_AMD.ps1");
  EXPECT_EQ(out.args[6].path, version / "pellmar-amd.exe");
  for (std::size_t i = 0; i < out.args.size(); ++i) {
    // The game directory at 8 is a plain text element, although it names a folder.
    if (i != 4 && i != 6) {
      EXPECT_FALSE(out.args[i].path) << i;
    }
  }
}

// A POSIX name is any bytes; a Windows name is UTF-16, which UTF-8 spells whole.
#ifndef _WIN32
TEST(LaunchArguments, PathThatUtf8CannotSpellIsShownReplacedButHandedOverWhole) {
  test::DataFolder data;
  // The byte 0xFF does not occur in valid UTF-8, yet a POSIX file name may hold it.
  const fs::path version = fs::path("/versions") / std::string("v2.4.0-\xFF");
  const auto out = launch_arguments("v2.4.0", base_config(), version, "", true, false);
  // In the text the bad byte becomes U+FFFD, which is EF BF BD in UTF-8. The path below keeps the
  // original byte, since the replaced spelling would name another file.
  EXPECT_EQ(out.args[4].text, "/versions/v2.4.0-\xEF\xBF\xBD/scripts/PLAY_AMD.ps1");
  EXPECT_EQ(out.args[4].path->native(), "/versions/v2.4.0-\xFF/scripts/PLAY_AMD.ps1");
}
#endif

TEST(LaunchArguments, TextureSizesAreBounded) {
  test::DataFolder data;
  struct Case {
    std::uint32_t room, reserve;
    const char *room_text, *reserve_text;
  };
  // The room is held between 50 and 97 and the reserve to at most 8192: 40 becomes 50, 99 becomes
  // 97 and 9000 becomes 8192. A reserve of 0 is kept, while a room of 0 rises to 50.
  for (const Case& c : {Case{40, 9000, "50", "8192"}, Case{99, 8192, "97", "8192"},
                        Case{0, 0, "50", "0"}, Case{97, 100, "97", "100"}}) {
    Config config = base_config();
    config.texture_room = c.room;
    config.texture_reserve_mb = c.reserve;
    const auto args = arg_texts(launch_arguments("v2.4.0", config, "/v", "", true, false).args);
    EXPECT_EQ(args[12], c.room_text) << c.room;
    EXPECT_EQ(args[14], c.reserve_text) << c.reserve;
  }
}

// What follows the sixteen base elements, and the picture, by version, route and choices.
TEST(LaunchArguments, PictureAndTailByVersionAndChoices) {
  // The picture is what the call reports, the tail is what the script is told, and they can
  // differ. A stored 1080p-fsr that the script does not quote is still reported as 1080p-fsr, but
  // the script gets just "-Console series-x".
  struct Case {
    const char* name;
    const char* tag;
    bool route_b;
    std::string script;
    std::function<void(Config&)> change;
    const char* settings;  // the game settings file, when there is one
    std::string picture;
    Texts tail;
  };
  const auto none = [](Config&) {};
  // The inner lambda keeps the pointer and not the text, so it has to be given string literals,
  // which live as long as the program.
  const auto own = [](const char* picture) {
    return [picture](Config& c) { c.own_picture = picture; };
  };
  // For v2.1.4 the picture becomes -Console and further switches. Route A takes it from the
  // settings file, with series-s-fsr as the default, and route B from own_picture, with series-x.
  // For 2.2 these switches are gone, and the picture is f10 unless the script names
  // MORVA-PICTURE-MODES and own_picture matches in exact case. An option such as -FsrFallback is
  // passed when the script names it.
  const Case cases[] = {
      {"old route A, no stored picture",
       "v2.1.4",
       false,
       "",
       none,
       nullptr,
       "series-s-fsr",
       {"-Console", "series-s", "-FsrFrameGeneration", "-FrameGenerationStartOff"}},
      {"old route A, fallback named",
       "v2.1.4",
       false,
       "FsrFallback",
       none,
       nullptr,
       "series-s-fsr",
       {"-Console", "series-s", "-FsrFrameGeneration", "-FrameGenerationStartOff", "-FsrFallback"}},
      {"old route A, stored series-x",
       "v2.1.4",
       false,
       "FsrFallback",
       none,
       "PELLMAR_MENU_PICTURE=series-x\n",
       "series-x",
       {"-Console", "series-x"}},
      {"native 1440p without the quoted upscale name",
       "v2.1.4",
       false,
       "'native-1440p'",
       none,
       "PELLMAR_MENU_PICTURE=native-1440p\n",
       "native-1440p",
       {"-Console", "series-x"}},
      {"native 1440p with it",
       "v2.1.4",
       false,
       "'1080p-to-1440p'",
       none,
       "PELLMAR_MENU_PICTURE=native-1440p\n",
       "native-1440p",
       {"-Console", "series-x", "-Picture", "native-1440p"}},
      {"1080p fsr quoted",
       "v2.1.4",
       false,
       "'1080p-fsr' FsrFallback",
       none,
       "PELLMAR_MENU_PICTURE=1080p-fsr\n",
       "1080p-fsr",
       {"-Console", "series-x", "-Picture", "1080p-fsr", "-FsrFrameGeneration",
        "-FrameGenerationStartOff", "-FsrFallback"}},
      {"1080p fsr not quoted",
       "v2.1.4",
       false,
       "FsrFallback",
       none,
       "PELLMAR_MENU_PICTURE=1080p-fsr\n",
       "1080p-fsr",
       {"-Console", "series-x"}},
      {"old route B, no own picture",
       "v2.1.4",
       true,
       "",
       none,
       nullptr,
       "series-x",
       {"-Console", "series-x"}},
      {"old route B, own picture",
       "v2.1.4",
       true,
       "",
       own("series-s"),
       nullptr,
       "series-s",
       {"-Console", "series-s"}},
      {"2.2 without picture modes", "v2.2.0", true, "", own("series-s"), nullptr, "f10", {}},
      {"2.2 with picture modes",
       "v2.2.0",
       true,
       "MORVA-PICTURE-MODES",
       own("series-s"),
       nullptr,
       "series-s",
       {}},
      {"2.2, own picture in another case",
       "v2.2.0",
       true,
       "MORVA-PICTURE-MODES",
       own("Series-S"),
       nullptr,
       "f10",
       {}},
      {"rc of 2.2 counts as 2.2", "v2.2.0-rc1", false, "", none, nullptr, "f10", {}},
      {"first two rt starts prepare, skipping asked or not",
       "v2.4.0",
       true,
       kRtScript + "RuntimeSwitches",
       [](Config& c) { c.ray_tracing = c.skip_preparation = true; },
       nullptr,
       "f10",
       {"-Experiment", "rt-lite"}},
      {"third rt start skips when asked",
       "v2.4.0",
       true,
       kRtScript + "RuntimeSwitches",
       [](Config& c) {
         c.ray_tracing = c.skip_preparation = true;
         // Two preparations on record make this the third start, so the wish to skip is granted.
         // The wait concerns scripts that name RuntimeSwitches; without that name the skip is
         // granted from the first start.
         c.rt_prepared["v2.4.0"] = 2;
       },
       nullptr,
       "f10",
       {"-SkipPreparation", "-Experiment", "rt-lite"}},
      {"rt count of another tag does not count",
       "v2.4.0",
       true,
       kRtScript + "RuntimeSwitches",
       [](Config& c) {
         c.ray_tracing = true;
         c.rt_prepared["v2.4.0-rc1"] = 5;
       },
       nullptr,
       "f10",
       {"-Experiment", "rt-lite"}},
      {"rt without runtime switches",
       "v2.4.0",
       true,
       kRtScript,
       [](Config& c) { c.ray_tracing = c.skip_preparation = true; },
       nullptr,
       "f10",
       {"-SkipPreparation", "-Experiment", "rt-lite"}},
      {"rt asked, not offered, experiment offered",
       "v2.4.0",
       true,
       "[ValidateSet('normal','fast')][string]$Experiment",
       [](Config& c) {
         // The script's set does not list rt-lite, so the ray tracing wish gives way to the stored
         // experiment, which the set does list.
         c.ray_tracing = true;
         c.experiment = "fast";
       },
       nullptr,
       "f10",
       {"-Experiment", "fast"}},
      {"experiment not offered",
       "v2.4.0",
       true,
       kRtScript,
       [](Config& c) { c.experiment = "fast"; },
       nullptr,
       "f10",
       {}},
  };
  for (const Case& c : cases) {
    // A new folder for each row keeps the settings file of one row from deciding the picture of
    // the next. A row with null settings runs without such a file.
    test::DataFolder data;
    if (c.settings) data.write_settings(c.settings);
    Config config = base_config();
    c.change(config);
    const auto out = launch_arguments(c.tag, config, "/v", c.script, c.route_b, false);
    EXPECT_EQ(out.picture, c.picture) << c.name;
    const Texts args = arg_texts(out.args);
    // The sixteen base elements are skipped, so an empty tail means that nothing was added to
    // them.
    EXPECT_EQ(Texts(args.begin() + 16, args.end()), c.tail) << c.name;
  }
}

TEST(LaunchArguments, RayTracingPreparationAndThePreparedFlag) {
  test::DataFolder data;
  Config config = base_config();
  config.ray_tracing = true;
  // Skipping is asked for in all the rows, so a missing -SkipPreparation means that it was held
  // back.
  config.skip_preparation = true;
  const std::string script = kRtScript + "RuntimeSwitches";
  struct Case {
    std::optional<std::uint32_t> count;
    bool prepared;
    bool rt_prepare;
    Texts tail;
  };
  // With no count or a count of 1 the start prepares and -SkipPreparation is held back. A count of
  // 2 or the prepared flag lets it through, and the flag does so even with no count. In each row
  // rt_prepare is the opposite of that switch.
  const Case cases[] = {
      {std::nullopt, false, true, {"-Experiment", "rt-lite"}},
      {1, false, true, {"-Experiment", "rt-lite"}},
      {2, false, false, {"-SkipPreparation", "-Experiment", "rt-lite"}},
      {std::nullopt, true, false, {"-SkipPreparation", "-Experiment", "rt-lite"}},
      {2, true, false, {"-SkipPreparation", "-Experiment", "rt-lite"}},
  };
  for (const Case& c : cases) {
    Config with = config;
    if (c.count) with.rt_prepared["v2.4.0"] = *c.count;
    const auto out = launch_arguments("v2.4.0", with, "/v", script, true, c.prepared);
    // The 99 is a label in the failure message for a row without a count.
    EXPECT_EQ(out.rt_prepare, c.rt_prepare) << c.count.value_or(99) << c.prepared;
    const Texts args = arg_texts(out.args);
    EXPECT_EQ(Texts(args.begin() + 16, args.end()), c.tail) << c.count.value_or(99) << c.prepared;
  }
  // Prepared without any preparation list still skips.
  const auto plain = launch_arguments("v2.4.0", base_config(), "/v", "", true, true);
  // base_config() does not ask to skip, so the prepared flag alone adds the switch. With no
  // experiment chosen, nothing follows it.
  EXPECT_EQ(arg_texts(plain.args).back(), "-SkipPreparation");
}

TEST(LaunchArguments, PreparedSetsCount) {
  test::DataFolder data;
  const fs::path file = data.temp.path() / "prepared-sets.txt";
  // Six lines give a count of 3. They vary the name by padding, line ending, letter case, a
  // leading byte order mark and a suffix, so some variants are accepted and others are not.
  test::DataFolder::write_file(
      file, "normal\n  rt-lite  \nrt-lite\r\nRT-LITE\n\xEF\xBB\xBFrt-lite\nrt-lite-x\n");
  EXPECT_EQ(count_prepared_sets(file), 3u);
  // One byte that is not UTF-8 spoils the whole file: the good first line no longer counts and the
  // result is 0.
  test::DataFolder::write_file(file, "rt-lite\n\xFF\n");
  EXPECT_EQ(count_prepared_sets(file), 0u);
  // A missing file is no error and gives 0, the same as a file without a matching line.
  EXPECT_EQ(count_prepared_sets(data.temp.path() / "missing.txt"), 0u);
}

}  // namespace
}  // namespace pm
