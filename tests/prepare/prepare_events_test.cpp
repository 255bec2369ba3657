/*
 * Checks how preparation news is turned into what the page receives: progress and failure payloads
 * as JSON text, and raw program output as a short list of clean lines. The excerpt functions
 * produce the lines that a failure's parts carry, so their limits bound the size of such an event.
 * One takes text, the other reads the tail of a file. No event is sent and no process is started
 * here.
 */
#include "prepare/prepare_events.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

// Both ends are included, so numbered(16, 45) gives 30 lines.
std::vector<std::string> numbered(int first, int last) {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// The dumped text is compared rather than the Json value, because comparing values would not show
// the key order. The largest 64-bit counts must come out digit for digit, which a detour through a
// double would lose.
TEST(PrepareEvents, PayloadsKeepTheirKeyOrderAndANullEstimate) {
  EXPECT_EQ(progress_json({"v2.1.0", "start", 0, 0, std::nullopt}).dump(),
            R"({"tag":"v2.1.0","stage":"start","done":0,"total":0,"eta_s":null})");
  EXPECT_EQ(progress_json({"v2.1.0", "translating", 12, 480, 7}).dump(),
            R"({"tag":"v2.1.0","stage":"translating","done":12,"total":480,"eta_s":7})");
  EXPECT_EQ(progress_json({"v", "making", UINT64_MAX, UINT64_MAX, UINT64_MAX}).dump(),
            R"({"tag":"v","stage":"making","done":18446744073709551615,)"
            R"("total":18446744073709551615,"eta_s":18446744073709551615})");
  const PrepareFailed failed{"v2.1.0", "why", {{"script", {"a", "b"}}, {"log", {"c"}}}};
  EXPECT_EQ(prepare_failed_json(failed).dump(),
            R"({"tag":"v2.1.0","why":"why","parts":[{"source":"script","lines":["a","b"]},)"
            R"({"source":"log","lines":["c"]}]})");
  EXPECT_EQ(prepare_failed_json({"v", "cancelled", {}}).dump(),
            R"({"tag":"v","why":"cancelled","parts":[]})");
}

TEST(PrepareEvents, ExcerptLines) {
  std::string forty_five;
  for (const auto& line : numbered(1, 45)) forty_five += line + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> expected;
  };
  // Escape sequences are removed before the text is split. In "a\x1b[3\n4m b" the line feed lies
  // inside the sequence and goes with it, leaving one line. In the unended case no final letter
  // comes, so the rest of the text is swallowed.
  const Case cases[] = {
      {"empty", "", {}},
      {"blank", " \n\t\n  ", {}},
      {"last 30 of 45", forty_five, numbered(16, 45)},
      {"a long line keeps 400 characters", std::string(1000, 'a'), {std::string(400, 'a')}},
      {"colour codes around a word", "\x1b[1;31mword\x1b[0m", {"word"}},
      {"a carriage return joins the pieces", "half\rway\r\n", {"halfway"}},
      {"control characters go, tabs stay", std::string("a\x01\x7f\tb\x1a", 6), {"a\tb"}},
      {"ESC without [ drops only itself", "\x1bxy", {"xy"}},
      {"ESC at the very end", "end\x1b", {"end"}},
      {"an unended sequence drops the rest", "keep\n\x1b[12;34\n5", {"keep"}},
      {"a sequence may span lines", "a\x1b[3\n4m b", {"a b"}},
      {"trailing blanks trimmed, leading kept", "  x  \n", {"  x"}},
      {"C1 controls dropped, text above kept",
       "\xc2\x85\xc2\x9f\xc2\xa0\xc3\xa9",
       {"\xc2\xa0\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(excerpt_lines(c.text), c.expected) << c.name;
  }
  // 400 characters of two bytes each are 800 bytes.
  std::string accents;
  // 450 characters go in and 400 come out. A limit counted in bytes would keep 200 of them.
  for (int i = 0; i < 450; ++i) accents += "\xc3\xa9";
  const auto cut = excerpt_lines(accents);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].size(), 800u);
}

TEST(PrepareEvents, FileExcerptReadsTheLast64KiB) {
  test::TempDir temp;
  const auto file = temp.path() / "run.log";
  const auto write = [&](const std::string& text) { test::DataFolder::write_file(file, text); };

  // Exactly 65,536 bytes: read whole, the first line kept.
  std::string whole = "first\n" + std::string(65536 - 6 - 5, 'b') + "\nlast";
  // Guards the sum the case rests on: 6 bytes for "first\n", 65,525 of 'b' and 5 for "\nlast".
  ASSERT_EQ(whole.size(), 65536u);
  write(whole);
  auto lines = file_excerpt_lines(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "first");
  EXPECT_EQ(lines.back(), "last");

  // One byte more: the window starts inside the first line, which is dropped up to its LF.
  write("x" + whole);
  // The last 65,536 bytes begin exactly at "first", yet that line is dropped: a window that does
  // not start at the file's beginning gives up its first line without knowing whether it is whole.
  lines = file_excerpt_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "last");

  // A large file without any line feed has nothing to show.
  write(std::string(70000, 'z'));
  EXPECT_TRUE(file_excerpt_lines(file).empty());

  // Ill-formed UTF-8 is replaced, never passed on.
  write("bad \xff\xfe byte\n");
  // Each of the two bad bytes gets its own replacement character.
  EXPECT_EQ(file_excerpt_lines(file),
            std::vector<std::string>{"bad \xef\xbf\xbd\xef\xbf\xbd byte"});

  // A missing file and a folder both count as nothing to show, not as an error.
  EXPECT_TRUE(file_excerpt_lines(temp.path() / "missing.log").empty());
  EXPECT_TRUE(file_excerpt_lines(temp.path()).empty());
}

}  // namespace
}  // namespace pm
