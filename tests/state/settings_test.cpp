/*
 * Checks the game settings file from its line format up to concurrent writes. Lines are parsed
 * into pairs, the pairs are held against the built-in table and the selected version's own, and
 * writes merge into the pairs on file. Reading is lenient and drops what it does not accept, while
 * writing refuses the whole change and leaves the file as it was. The limits of reader and writer
 * have to agree, or a pair could be written where it is not read again.
 */
#include "state/settings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "state/config.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The source folder comes from the build as a macro, so the golden files are found from whatever
// directory the tests run in.
const fs::path kGolden = fs::path(PM_TEST_SOURCE_DIR) / "state" / "golden";

TEST(SettingsLines, Rules) {
  // The longest value accepted, and below it the longest key part after the prefix; one more
  // character on either makes the line invalid.
  const std::string v64(64, 'v');
  const std::string k40(40, 'K');
  struct Case {
    const char* name;
    std::string text;
    Pairs pairs;
  };
  // Some literals are split in two because a hexadecimal escape takes in every hex digit that
  // follows: a "b" right after \x85 would become part of the escape. The last two cases show that
  // a later line replaces an earlier one only if it is valid itself.
  const Case cases[] = {
      {"plain", "PELLMAR_PANEL=1\n", {{"PELLMAR_PANEL", "1"}}},
      {"spaces trimmed", "  PELLMAR_PANEL \t=  1 \n", {{"PELLMAR_PANEL", "1"}}},
      {"CRLF",
       "PELLMAR_PANEL=1\r\nPELLMAR_FPS_CAP=60\r\n",
       {{"PELLMAR_PANEL", "1"}, {"PELLMAR_FPS_CAP", "60"}}},
      {"byte-order mark before the key", "\xEF\xBB\xBFPELLMAR_PANEL=1", {{"PELLMAR_PANEL", "1"}}},
      {"split at the first =", "PELLMAR_X=a=b", {{"PELLMAR_X", "a=b"}}},
      {"empty value", "PELLMAR_FSR_VERSION=", {{"PELLMAR_FSR_VERSION", ""}}},
      {"no =", "PELLMAR_PANEL 1\n# PELLMAR_PANEL=1 is not a comment\n", {}},
      {"lower-case key", "pellmar_panel=1\nPELLMAR_panel=1", {}},
      {"bare prefix", "PELLMAR_=1", {}},
      {"hyphen in key", "PELLMAR_A-B=1", {}},
      {"40-character key", "PELLMAR_" + k40 + "=1", {{"PELLMAR_" + k40, "1"}}},
      {"41-character key (49 bytes)", "PELLMAR_" + k40 + "K=1", {}},
      {"64-byte value", "PELLMAR_X=" + v64, {{"PELLMAR_X", v64}}},
      {"65-byte value", "PELLMAR_X=" + v64 + "v", {}},
      {"tab inside a value", "PELLMAR_X=a\tb", {}},
      {"tab at the end", "PELLMAR_X=ab\t", {{"PELLMAR_X", "ab"}}},
      {"C1 control",
       "PELLMAR_X=a\xC2\x85"
       "b",
       {}},
      {"DEL", "PELLMAR_X=a\x7F", {}},
      {"non-ASCII value",
       "PELLMAR_X=Espa\xC3\xB1"
       "a",
       {{"PELLMAR_X",
         "Espa\xC3\xB1"
         "a"}}},
      {"later valid line replaces in place",
       "PELLMAR_A=1\nPELLMAR_B=2\nPELLMAR_A=3",
       {{"PELLMAR_A", "3"}, {"PELLMAR_B", "2"}}},
      {"later invalid line is ignored",
       "PELLMAR_FPS_CAP=60\nPELLMAR_FPS_CAP=" + v64 + "6",
       {{"PELLMAR_FPS_CAP", "60"}}},
  };
  // The pairs are compared as a list, so their order counts: a replaced key keeps the place where
  // it first appeared.
  for (const auto& c : cases) EXPECT_EQ(parse_settings_lines(c.text), c.pairs) << c.name;

  std::string long_file;
  for (int i = 0; i < 200; ++i) long_file += "# filler\n";
  EXPECT_TRUE(parse_settings_lines(long_file + "PELLMAR_PANEL=1\n").empty()) << "line 201";
  long_file.resize(long_file.size() - 9);
  EXPECT_EQ(parse_settings_lines(long_file + "PELLMAR_PANEL=1\n"), (Pairs{{"PELLMAR_PANEL", "1"}}))
      << "line 200";
  EXPECT_TRUE(parse_settings_lines(std::string(1 << 20, 'x') + "=1").empty()) << "overlong line";
}

TEST(MenuAllowedBlock, Grammar) {
  // The first PELLMAR_A row wins and the later '9' is ignored, the opposite of the settings lines.
  // Rows with a trailing comma, an empty list, a space in a value, a value of 33 characters, a
  // lower-case key or double quotes are skipped without ending the block. The brace inside a
  // comment does not close it, and the row after the real closing brace is outside.
  const std::string script =
      "Write-Host 'start'\n"
      "$menuAllowed = [ordered]@{ PELLMAR_A = @('1', '2')\r\n"
      "  PELLMAR_MENU_FRAMEGEN = @('0','2','4') ; PELLMAR_B=@('') # two rows and a comment\n"
      "  PELLMAR_TRAILING = @('1',)\n"
      "  PELLMAR_EMPTY = @()\n"
      "  PELLMAR_A = @('9')\n"
      "  PELLMAR_BAD = @('has space')\n"
      "  PELLMAR_LONG = @('" +
      std::string(33, 'x') +
      "')\n"
      "  lower_key = @('1')\n"
      "  PELLMAR_DQ = @(\"1\")\n"
      "  PELLMAR_C = @( 'x.y_z-W' )  # comment with } inside\n"
      "}\n"
      "  PELLMAR_AFTER = @('1')\n";
  auto table = parse_menu_allowed(script);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (MenuAllowed{{"PELLMAR_A", {"1", "2"}},
                                 {"PELLMAR_MENU_FRAMEGEN", {"0", "2", "4"}},
                                 {"PELLMAR_B", {""}},
                                 {"PELLMAR_C", {"x.y_z-W"}}}));

  EXPECT_FALSE(parse_menu_allowed("no block here"));
  EXPECT_FALSE(parse_menu_allowed("$menuAllowed=[ordered]@{\nPELLMAR_A = @('1')\n}"))
      << "the opening text is exact";
  EXPECT_FALSE(parse_menu_allowed("$menuAllowed = [ordered]@{\n}\nPELLMAR_A = @('1')"))
      << "a block without rows";

  std::string unclosed = "$menuAllowed = [ordered]@{\n";
  // The rest of the opening line is the block's first line.
  for (int i = 0; i < 62; ++i) unclosed += "\n";
  EXPECT_EQ(parse_menu_allowed(unclosed + "PELLMAR_A = @('1')\n"),
            (MenuAllowed{{"PELLMAR_A", {"1"}}}))
      << "the 64th line of the block";
  EXPECT_FALSE(parse_menu_allowed(unclosed + "\nPELLMAR_A = @('1')\n")) << "the 65th";
}

TEST(GameSettings, BuiltInTable) {
  const MenuAllowed table = builtin_settings_table();
  // Size, both ends and one row in the middle are pinned, so a row added, lost or moved shows up
  // here.
  ASSERT_EQ(table.size(), 23u);
  EXPECT_EQ(table.front().key, "PELLMAR_MENU_PICTURE");
  EXPECT_EQ(table.back(), (MenuRow{"PELLMAR_PAD_Y", {"", "A", "B", "X"}}));
  EXPECT_EQ(table[9].values.size(), 10u) << "PELLMAR_FPS_CAP";
}

TEST(GameSettings, ReadingKeepsOnlyAllowedPairs) {
  DataFolder data;
  EXPECT_TRUE(read_game_settings().empty()) << "no file";
  data.write_settings(*DataFolder::read_file(kGolden / "settings_before.txt"));
  EXPECT_EQ(read_game_settings(), (GameSettings{{"PELLMAR_ANISOTROPY", ""},
                                                {"PELLMAR_MOUSE_SENSITIVITY", "1.5"},
                                                {"PELLMAR_PANEL", "1"}}))
      << "61 is no allowed frame cap, and it replaced 60";

  // The lone byte E4 is not valid UTF-8, and that discards the whole file, including the valid
  // first line.
  data.write_settings("PELLMAR_PANEL=1\nPELLMAR_X=J\xE4ger\n");
  EXPECT_TRUE(read_game_settings().empty()) << "a file that is not UTF-8";

  data.forget_local_app_data();
  EXPECT_TRUE(read_game_settings().empty());
}

TEST(GameSettings, VersionTableWidensTheBuiltInOne) {
  DataFolder data;
  data.install_version(
      "v2.4.0", "$menuAllowed = [ordered]@{\n  PELLMAR_MENU_FRAMEGEN = @('0', '2', '4')\n}\n");
  data.write_config(R"({"selected": "v2.4.0"})");
  // Each pair is allowed by one table only: the frame generation value 4 by the version's, the
  // panel by the built-in one. Both being read shows that the tables add up.
  data.write_settings("PELLMAR_MENU_FRAMEGEN=4\nPELLMAR_PANEL=1\n");
  EXPECT_EQ(read_game_settings(),
            (GameSettings{{"PELLMAR_MENU_FRAMEGEN", "4"}, {"PELLMAR_PANEL", "1"}}));
  EXPECT_TRUE(write_game_settings({{"PELLMAR_MENU_FRAMEGEN", "0"}}));

  data.write_config(R"({"selected": "v9.9.9"})");
  EXPECT_FALSE(script_menu_allowed()) << "a version that is not installed has no table";
  // The tag would lead out of the versions folder, so it must be rejected before it becomes part
  // of a path.
  data.write_config(R"({"selected": "../v2.4.0"})");
  EXPECT_FALSE(script_menu_allowed()) << "no path is built from a tag that is none";
  // v2.4.0 is still installed, but with nothing selected its table is not used: only the built-in
  // table remains, and the value 4 is refused again.
  data.write_config(R"({"selected": ""})");
  EXPECT_EQ(allowed_settings_tables().size(), 1u);
  EXPECT_EQ(write_game_settings({{"PELLMAR_MENU_FRAMEGEN", "4"}}).error(),
            "PELLMAR_MENU_FRAMEGEN: value not allowed");
}

TEST(GameSettings, WritingMergesIntoTheFileByteForByte) {
  DataFolder data;
  data.write_settings(*DataFolder::read_file(kGolden / "settings_before.txt"));
  ASSERT_TRUE(write_game_settings(
      {{"PELLMAR_PANEL", "0"}, {"PELLMAR_MENU_PICTURE", "series-x"}, {"PELLMAR_FSR_VERSION", ""}}));
  // The whole text is compared, so order, line ends and pairs outside the tables have to come out
  // exactly as in the golden file.
  EXPECT_EQ(data.settings_text(), DataFolder::read_file(kGolden / "settings_after.txt"));
  // No temporary file may stay behind after a successful write.
  EXPECT_FALSE(fs::exists(data.data_dir() / "amd-settings.tmp"));
}

TEST(GameSettings, WritingWithoutAFileAndWithNoUpdates) {
  DataFolder data;
  // A write without updates still writes the file: the header alone when there was none, or the
  // header in front of the pairs it held.
  ASSERT_TRUE(write_game_settings({}));
  EXPECT_EQ(data.settings_text(), std::string(kSettingsHeader));
  data.write_settings("PELLMAR_SOMETHING=kept\n");
  ASSERT_TRUE(write_game_settings({}));
  EXPECT_EQ(data.settings_text(), std::string(kSettingsHeader) + "PELLMAR_SOMETHING=kept\n");
}

TEST(GameSettings, RefusalsWriteNothing) {
  DataFolder data;
  const std::string before = "PELLMAR_PANEL=1\n";
  data.write_settings(before);
  // The updates are an ordered map and the error names the first refused key, so PELLMAR_A is
  // reported before PELLMAR_Z. The value with a line break would otherwise add a second setting to
  // the file.
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"PELLMAR_PANEL", "0"}, {"PELLMAR_FPS_CAP", "7"}}, "PELLMAR_FPS_CAP: value not allowed"},
      {{{"PELLMAR_A", "1"}, {"PELLMAR_Z", "1"}}, "PELLMAR_A: value not allowed"},
      {{{"../../evil", "1"}}, "../../evil: value not allowed"},
      {{{"PELLMAR_PANEL", "1\nPELLMAR_FPS_CAP=7"}}, "PELLMAR_PANEL: value not allowed"},
      {{{"PELLMAR_MENU_PICTURE", "Series-X"}}, "PELLMAR_MENU_PICTURE: value not allowed"},
  };
  for (const auto& [updates, error] : cases) {
    auto written = write_game_settings(updates);
    ASSERT_FALSE(written) << error;
    EXPECT_EQ(written.error(), error);
    // The first case also carries a valid PELLMAR_PANEL=0, which must not be written either.
    EXPECT_EQ(data.settings_text(), before);
  }
  data.forget_local_app_data();
  EXPECT_EQ(write_game_settings({{"PELLMAR_PANEL", "0"}}).error(), "LOCALAPPDATA is not set");
}

// The header and 199 pairs fill the 200 lines the reader looks at: a change of a pair on
// file still fits, another pair is refused rather than written where it is never read.
TEST(GameSettings, WritesStayWithinTheLinesTheReaderLooksAt) {
  DataFolder data;
  // PELLMAR_PANEL plus K1 to K198 makes 199 pairs, and the header that a write adds takes the
  // remaining line.
  std::string full = "PELLMAR_PANEL=0\n";
  for (int i = 1; i < 199; ++i) full += "PELLMAR_K" + std::to_string(i) + "=x\n";
  data.write_settings(full);

  auto written = write_game_settings({{"PELLMAR_FPS_LINE", "1"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), kSettingsFullText);
  EXPECT_EQ(data.settings_text(), full);

  ASSERT_TRUE(write_game_settings({{"PELLMAR_PANEL", "1"}}));
  const std::string after = *data.settings_text();
  // 200 line breaks are the header and 199 pairs: the changed pair was replaced in place and
  // nothing was pushed off the end.
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 200);
  EXPECT_TRUE(after.ends_with("PELLMAR_K198=x\n"));
  EXPECT_EQ(read_game_settings().at("PELLMAR_PANEL"), "1");
  EXPECT_EQ(parse_settings_lines(after).size(), 199u);
}

// The read-change-write of the file: the change sees what reading answers, a failing change
// writes nothing, and an unchanged map rewrites the file only when asked to.
TEST(GameSettings, UpdateHandsTheReadPairsToTheChange) {
  DataFolder data;
  const std::string stored = "# the player's note\nPELLMAR_PANEL=1\nPELLMAR_NOT_LISTED=x\n";
  data.write_settings(stored);
  // Takes a copy inside the callback to show what the change was given. PELLMAR_NOT_LISTED is
  // missing from it because reading leaves out pairs that no table allows.
  GameSettings seen;
  auto refused = update_game_settings([&](GameSettings& settings) -> Status {
    seen = settings;
    settings["PELLMAR_PANEL"] = "0";
    return fail("changed my mind");
  });
  EXPECT_EQ(refused.error(), "changed my mind");
  EXPECT_EQ(seen, (GameSettings{{"PELLMAR_PANEL", "1"}}));
  EXPECT_EQ(data.settings_text(), stored);

  const auto unchanged = [](GameSettings&) -> Status { return {}; };
  // The file has a foreign comment line and no header, so a rewrite would show; staying the same
  // proves it was not written.
  ASSERT_TRUE(update_game_settings(unchanged, Rewrite::WhenChanged));
  EXPECT_EQ(data.settings_text(), stored);
  // Without the argument the file is rewritten even for an unchanged map. The player's note gives
  // way to the header, while the unlisted pair is kept.
  ASSERT_TRUE(update_game_settings(unchanged));
  EXPECT_EQ(data.settings_text(),
            std::string(kSettingsHeader) + "PELLMAR_PANEL=1\nPELLMAR_NOT_LISTED=x\n");

  ASSERT_TRUE(update_game_settings(
      [](GameSettings& settings) -> Status {
        settings["PELLMAR_FPS_LINE"] = "1";
        return {};
      },
      Rewrite::WhenChanged));
  EXPECT_EQ(
      data.settings_text(),
      std::string(kSettingsHeader) + "PELLMAR_PANEL=1\nPELLMAR_NOT_LISTED=x\nPELLMAR_FPS_LINE=1\n");
  // What the change leaves in the map is checked against the tables afterwards, just like the
  // updates of write_game_settings.
  auto not_allowed = update_game_settings([](GameSettings& settings) -> Status {
    settings["PELLMAR_FPS_LINE"] = "7";
    return {};
  });
  EXPECT_EQ(not_allowed.error(), "PELLMAR_FPS_LINE: value not allowed");
}

// A file the launcher cannot read as text still holds the F1 menu's pairs; replacing it
// would lose them.
TEST(GameSettings, UnreadableFileIsNotReplaced) {
  DataFolder data;
  const std::string latin1 = "PELLMAR_PANEL=1\nPELLMAR_NAME=J\xE4ger\n";
  data.write_settings(latin1);
  auto written = write_game_settings({{"PELLMAR_FPS_LINE", "1"}});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "the game settings file is not UTF-8 text: nothing was changed");
  EXPECT_EQ(data.settings_text(), latin1);
}

// A folder in the file's place reads as no settings, and a write is refused with the
// system's text rather than thrown out of the command.
TEST(GameSettings, FolderInPlaceOfTheFile) {
  DataFolder data;
  // Creates a directory at the path where the settings file belongs.
  fs::create_directories(data.settings_path());
  EXPECT_TRUE(read_game_settings().empty());
  auto written = write_game_settings({{"PELLMAR_PANEL", "1"}});
  ASSERT_FALSE(written);
  // Only the start of the system's text is compared, since the error number differs between
  // platforms.
  EXPECT_NE(written.error().find("(os error "), std::string::npos) << written.error();
  EXPECT_TRUE(fs::is_directory(data.settings_path()));
}

// Merges of one process take turns: every key written by some thread survives.
TEST(GameSettings, ConcurrentWritersKeepEveryKey) {
  DataFolder data;
  const std::vector<std::string> keys = {"PELLMAR_FPS_LINE", "PELLMAR_PANEL",
                                         "PELLMAR_MOUSE_INVERT_Y", "PELLMAR_MOUSE_CAPTURE"};
  std::vector<std::thread> threads;
  for (const auto& key : keys)
    threads.emplace_back([key] {
      // Every round reads, merges and writes the whole file. If two threads overlapped, the later
      // write would drop a key that the earlier one had just added.
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(write_game_settings({{key, "1"}}));
    });
  for (auto& t : threads) t.join();
  const GameSettings settings = read_game_settings();
  for (const auto& key : keys) EXPECT_TRUE(settings.contains(key)) << key;
}

}  // namespace
}  // namespace pm
