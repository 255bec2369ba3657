/*
 * Feeds log lines to FrameTimeLog and checks the Summary it builds, from single numbers up to
 * whole files. The order of lines matters: a draws line describes the window before it, and a
 * hitch is held for a window that comes later. The first tests cover the number, time and median
 * helpers; the rest go through summary_of or parse_frame_times. Most cases sit right at a limit,
 * so a changed comparison shows up.
 */
#include "perf/perf.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
// PM_TEST_SOURCE_DIR is set by the build, so the fixtures are found whatever folder the tests run
// in.
const fs::path kFixtures = fs::path(PM_TEST_SOURCE_DIR) / "perf" / "fixtures";

// Starts a new log on each call, so no window or pending hitch passes from one case to another.
// Lines get their line end here.
Summary summary_of(const std::vector<std::string>& lines) {
  FrameTimeLog log;
  for (const std::string& line : lines) log.add_line(line + "\n");
  return log.summary();
}

// The default of 100 presents is enough for a window to count. std::to_string writes six decimals,
// so 16 appears as 16.000000.
std::string report(double median_ms, int presents = 100, const char* stamp = "") {
  return std::string(stamp) + " INFO frame times: " + std::to_string(presents) +
         " presents, median " + std::to_string(median_ms) + " ms";
}

TEST(FrameTimes, NumberSyntax) {
  // The result is the number's text, not its value. An empty text means the marker is there
  // without a number after it; nullopt means there is no marker.
  EXPECT_EQ(number_after("a median  16.6ms", "median"), "16.6");
  // The digits 16 are written as escapes because a hex escape takes every hex digit that follows,
  // and \xA016 would be one oversized character.
  EXPECT_EQ(number_after("median\xC2\xA0\x31\x36", "median"), "16");  // any Unicode space
  EXPECT_EQ(number_after("median -5", "median"), "");
  EXPECT_EQ(number_after("no marker", "median"), std::nullopt);
  EXPECT_EQ(number_after("median 1 median 2", "median"), "1");

  struct Case {
    const char* text;
    std::optional<double> value;
  };
  // The number is read backwards from the marker, past blanks, over digits and points. So the
  // minus in -3 is left out and gives 3, while 1.2.3 is taken whole and is no number. The marker
  // starts with a space, so a bare "over" does not match.
  const Case before[] = {
      {"16 over", 16.0},         {"16. over", 16.0},
      {".6 over", 0.6},          {"x1.2.3 over", std::nullopt},
      {". over", std::nullopt},  {"over", std::nullopt},
      {"12  \t over", 12.0},     {"-3 over", 3.0},
      {"nothing", std::nullopt},
  };
  for (const Case& c : before) EXPECT_EQ(number_before(c.text, " over"), c.value) << c.text;
}

TEST(FrameTimes, TimeOfDay) {
  struct Case {
    const char* line;
    std::optional<std::uint32_t> seconds;
  };
  // Hour, minute and second are read at fixed places, 11, 14 and 17, and the date is not looked
  // at. 21:07:33 gives 75600 + 420 + 33 = 76053. A sign passes as part of a number, hence +1.
  const Case cases[] = {
      {"2025-03-14T21:07:33.123Z INFO", 21 * 3600 + 7 * 60 + 33},
      {"2025-03-14T00:00:00", 0},
      {"2025-03-14T+1:+2:+3.000Z", 3600 + 120 + 3},
      {"2025-03-14T21:07:3", std::nullopt},  // too short
      {"2025-03-14T21-07-33.000Z", std::nullopt},
      {"2025-03-14T21:07:xx.000Z", std::nullopt},
      {"2025-03-14 99:99:99 x", 99 * 3600 + 99 * 60 + 99},    // no range check
      {"2025-03-14\xC3\xA9\x30\x37:33:00.0Z", std::nullopt},  // byte 11 inside a character
  };
  for (const Case& c : cases) EXPECT_EQ(parse_log_time(c.line), c.seconds) << c.line;
}

TEST(FrameTimes, MedianAndRounding) {
  EXPECT_EQ(median({}), std::nullopt);
  // An even count averages the middle two after sorting: (40 + 50) / 2.
  EXPECT_EQ(median({30, 60, 40, 50}), 45.0);
  EXPECT_EQ(median({1.26, 0, 100}), 1.3);
  // Halves go away from zero on both sides: 2.5 tenths become 3, and -2.5 become -3.
  EXPECT_EQ(round_one_decimal(0.25), 0.3);
  EXPECT_EQ(round_one_decimal(-0.25), -0.3);
}

TEST(FrameTimes, WhichWindowsCount) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::uint32_t windows, light, world;
  };
  // A window needs at least 5 presents and a median above zero. Without a draws line its median
  // must also reach 4.0 ms; with one, that floor falls away, as the 2 ms case shows. Up to 2500
  // draws is light, anything above is world, and 49.9 drops the window altogether. A window
  // without draws counts in neither group.
  const Case cases[] = {
      {"4 presents", {report(16, 4)}, 0, 0, 0},
      {"5 presents", {report(16, 5)}, 1, 0, 0},
      {"no draws, 3.9 ms", {report(3.9)}, 0, 0, 0},
      {"no draws, 4.0 ms", {report(4.0, 5)}, 1, 0, 0},
      {"draws 49.9", {report(16), "49.9 draws/frame"}, 0, 0, 0},
      {"draws 2500 is light, small median allowed", {report(2), "2500 draws/frame"}, 1, 1, 0},
      {"draws 2500.1 is world", {report(16), "2500.1 draws/frame"}, 1, 0, 1},
      {"draws before any window", {"3000 draws/frame", report(16)}, 1, 0, 0},
      {"an unreadable draws line leaves the next one",
       {report(16), "x draws/frame", "3000 draws/frame"},
       1,
       0,
       1},
      {"presents 12.5", {"frame times: 12.5 presents, median 16.0"}, 0, 0, 0},
      {"presents beyond 32 bits", {"frame times: 4294967296 presents, median 16.0"}, 0, 0, 0},
      {"median missing", {"frame times: 60 presents"}, 0, 0, 0},
      {"zero median", {"frame times: 60 presents, median 0"}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of(c.lines);
    EXPECT_EQ(s.windows, c.windows) << c.name;
    EXPECT_EQ(s.light_windows, c.light) << c.name;
    EXPECT_EQ(s.world_windows, c.world) << c.name;
  }
}

TEST(FrameTimes, HitchesGoToTheNextBetweenPresentsWindow) {
  // Exactly 100.0 ms is not over the limit, so two of these three hitches count.
  const Summary s = summary_of({
      "hitch: frame interval exceeded dt_ms=100.0",
      "hitch: frame interval exceeded dt_ms=100.5",
      "hitch: frame interval exceeded dt_ms=250",
      "frame times: 60 presents, median 16.0 ms, 1 over 100 ms",  // neither takes nor clears
      "times between presents over 60 frames: median 16.0 ms",
      "times between presents over 60 frames: median 16.0 ms",
  });
  EXPECT_EQ(s.windows, 3u);
  // One from the line's own count, two held hitches taken by the first between-presents window,
  // and none left for the second.
  EXPECT_EQ(s.long_frames, 1u + 2u + 0u);
}

TEST(FrameTimes, CountsStopAtTheirLargestValue) {
  // The largest 32-bit value. Adding it twice would wrap to 4294967294 in plain arithmetic; the
  // sum has to stay at the maximum, also after a count too long for 32 bits.
  const std::string over = " 4294967295 over 100 ms";
  const Summary s =
      summary_of({"frame times: 60 presents, median 16.0 ms," + over,
                  "frame times: 60 presents, median 16.0 ms," + over,
                  "frame times: 60 presents, median 16.0 ms, 99999999999 over 100 ms"});
  EXPECT_EQ(s.long_frames, std::numeric_limits<std::uint32_t>::max());
}

TEST(FrameTimes, LowFrameRateAndSpan) {
  std::vector<std::string> lines;
  // Medians that give 10, 20 and so on up to 100 frames per second. The low rate is the second
  // lowest, 20, and with nine windows there is none.
  for (int i = 1; i <= 10; ++i) lines.push_back(report(1000.0 / (10 * i)));
  EXPECT_EQ(summary_of(lines).low_fps, 20.0);
  lines.pop_back();
  EXPECT_EQ(summary_of(lines).low_fps, std::nullopt);

  // 100 seconds are 1.67 minutes, rounded to 1.7.
  EXPECT_EQ(summary_of({report(16, 100, "2025-03-14T10:00:00.000Z"),
                        report(16, 100, "2025-03-14T10:01:40.000Z")})
                .minutes,
            1.7);
  // The span counts the first and last report, valid or not.
  EXPECT_EQ(summary_of({report(16, 4, "2025-03-14T23:59:30.000Z"),
                        report(16, 100, "2025-03-15T00:00:00.000Z"),
                        report(16, 4, "2025-03-15T00:00:30.000Z")})
                .minutes,
            1.0);
  // With no time on the first report the span is zero; the later time alone is not used.
  EXPECT_EQ(
      summary_of({report(16, 100, "no time"), report(16, 100, "2025-03-15T00:00:30.000Z")}).minutes,
      0.0);
}

TEST(FrameTimes, WarningsAndErrors) {
  struct Case {
    const char* line;
    std::uint32_t warnings, errors;
  };
  // After a timestamp, the level must be the very next word, so an ERROR further along is just
  // message text. Without a timestamp, ERROR counts later in the line, but not as its first word.
  // WARNING is not WARN, and colour codes are removed before the time is looked for.
  const Case cases[] = {
      {"2025-03-14T21:07:33.123Z ERROR x", 0, 1},
      {"2025-03-14T21:07:33.123Z WARN x", 1, 0},
      {"2025-03-14T21:07:33.123Z WARNING x", 0, 0},
      {"2025-03-14T21:07:33.123Z INFO an ERROR here", 0, 0},
      {"[render] the ERROR word", 0, 1},
      {"2025-03-14T21:07:33.123Z", 0, 0},
      {"2025-03-14T21:07:33.123Z a ERROR b", 0, 0},
      {"short ERROR line", 0, 1},
      {"ERROR at the start", 0, 0},
      {"\x1b[31m2025-03-14T21:07:33.123Z\x1b[0m ERROR colour", 0, 1},
  };
  for (const Case& c : cases) {
    const Summary s = summary_of({c.line});
    EXPECT_EQ(s.warnings, c.warnings) << c.line;
    EXPECT_EQ(s.errors, c.errors) << c.line;
  }
}

TEST(FrameTimes, EscapeSequences) {
  // Colour codes around the marker do not hide it; an open sequence swallows the rest.
  EXPECT_EQ(summary_of({"\x1b[32mframe times: 60 presents, median 16.0 ms\x1b[0m"}).windows, 1u);
  EXPECT_EQ(summary_of({"frame\x1b times: 60 presents, median 16.0 ms"}).windows, 1u);
  // The sequence opens inside the marker and eats into it, so no window is found.
  EXPECT_EQ(summary_of({"frame \x1b[times: 60 presents, median 16.0 ms"}).windows, 0u);
  EXPECT_EQ(summary_of({"\x1bXframe times: 60 presents, median 16.0 ms"}).windows, 1u);
  EXPECT_EQ(summary_of({"frame times: 60 presents, median 16.0 ms\x1b[1;2"}).windows, 1u);
  // The unfinished sequence takes the number with it, leaving a window without a median. Two lines
  // up the same sequence comes after the number and does no harm.
  EXPECT_EQ(summary_of({"frame times: 60 presents, median \x1b[1;2 16.0 ms"}).windows, 0u);
  EXPECT_EQ(summary_of({"frame times: 60 presents, median 16.0 ms\x1b"}).windows, 1u);
}

TEST(FrameTimes, FixtureLog) {
  const auto s = parse_frame_times(kFixtures / "session-runtime.log");
  ASSERT_TRUE(s);
  // low_fps is left empty on purpose: three windows are too few for it, and the JSON below shows
  // it as null.
  Summary expected;
  expected.windows = 3;
  expected.light_windows = 1;
  expected.world_windows = 1;
  expected.light_fps = 62.5;
  expected.world_fps = 50.0;
  expected.all_fps = 50.0;
  expected.long_frames = 3;
  expected.minutes = 1.0;
  expected.warnings = 1;
  expected.errors = 2;
  EXPECT_EQ(*s, expected);
  EXPECT_EQ(summary_to_json(*s).dump(),
            R"({"light_fps":62.5,"world_fps":50.0,"all_fps":50.0,"windows":3,"long_frames":3,)"
            R"("errors":2,"minutes":1.0,"light_windows":1,"world_windows":1,"low_fps":null,)"
            R"("warnings":1})");

  const auto quiet = parse_frame_times(kFixtures / "quiet-runtime.log");
  ASSERT_TRUE(quiet);
  // A log that can be read but has nothing to count gives a default Summary, not nullopt, which is
  // kept for a file that cannot be opened.
  EXPECT_EQ(*quiet, Summary{});
}

TEST(FrameTimes, FilesEmptyMissingAndOverlongLines) {
  test::TempDir temp;
  const fs::path empty = temp.path() / "empty-runtime.log";
  test::DataFolder::write_file(empty, "");
  EXPECT_EQ(parse_frame_times(empty), Summary{});
  EXPECT_EQ(parse_frame_times(temp.path() / "missing.log"), std::nullopt);

  // A marker beyond the first 64 KiB of a 70,000-byte line is not seen; the next line is.
  const fs::path wide = temp.path() / "wide-runtime.log";
  // 66,000 is past 65,536, so the marker that follows falls outside the part of the line that is
  // looked at.
  std::string text(66'000, 'x');
  text += "frame times: 60 presents, median 16.0 ms";
  text.resize(70'000, 'y');
  text += "\nframe times: 60 presents, median 20.0 ms\n";
  // And a marker inside the first 64 KiB of a much longer line is.
  text += "frame times: 60 presents, median 25.0 ms " + std::string(200'000, 'z') + "\n";
  text += "frame times: 60 presents, median 40.0 ms";  // last line, no line end
  test::DataFolder::write_file(wide, text);
  const auto s = parse_frame_times(wide);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->windows, 3u);
  // From 20, 25 and 40 ms. Had the 16 ms marker been seen, there would be a fourth window and
  // another median.
  EXPECT_EQ(s->all_fps, 40.0);  // of 50, 40 and 25
}

}  // namespace
}  // namespace pm
