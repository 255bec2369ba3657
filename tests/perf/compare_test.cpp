/*
 * Covers how recorded sessions are folded into one row for each pair of version and mode, and how
 * those rows are ordered. The first tests build sessions in memory and pass them through
 * compare_versions_rows and then sort_version_rows. The last one writes history.json and asks the
 * history and compare_versions commands, which read the same file but treat sessions without
 * measurements differently.
 */
#include "perf/compare.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

// The default of four windows makes a session count as measured; passing 0 as the last argument
// makes one that must be ignored.
Session run(std::string tag, std::string mode, std::optional<double> all_fps,
            std::uint32_t long_frames = 0, std::uint32_t errors = 0, std::uint64_t when = 1,
            std::uint32_t windows = 4) {
  Session s{std::move(tag), std::move(mode), "series-s-fsr", when, Summary{}};
  s.summary.windows = windows;
  s.summary.all_fps = all_fps;
  s.summary.long_frames = long_frames;
  s.summary.errors = errors;
  return s;
}

// Grouping and ordering are separate calls, and the second works in place, so expectations on row
// positions need both.
std::vector<VersionRow> sorted_rows(const std::vector<Session>& sessions) {
  auto rows = compare_versions_rows(sessions);
  sort_version_rows(rows);
  return rows;
}

// Frame rates take the median: 50, 70 and 60 give 60. Long frames and errors take the mean,
// rounded to one decimal: 5 / 3 gives 1.7 and 1 / 3 gives 0.3. The last field is the largest time,
// 30, although that session stands in the middle of the list.
TEST(CompareVersions, MediansAndMeansOfOnePair) {
  std::vector<Session> sessions = {run("v2.4.0", "normal", 50.0, 1, 0, 10),
                                   run("v2.4.0", "normal", 70.0, 2, 0, 30),
                                   run("v2.4.0", "normal", 60.0, 2, 1, 20)};
  sessions[0].summary.light_fps = 45.2;
  const auto rows = sorted_rows(sessions);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].sessions, 3u);
  EXPECT_EQ(rows[0].all_fps, 60.0);
  EXPECT_EQ(rows[0].light_fps, 45.2);  // the sessions without one are skipped
  EXPECT_EQ(rows[0].world_fps, std::nullopt);
  EXPECT_EQ(rows[0].long_frames, 1.7);
  EXPECT_EQ(rows[0].errors, 0.3);
  EXPECT_EQ(rows[0].last, 30u);
  EXPECT_EQ(version_row_json(rows[0]).dump(),
            R"({"tag":"v2.4.0","mode":"normal","sessions":3,"light_fps":45.2,"world_fps":null,)"
            R"("all_fps":60.0,"long_frames":1.7,"errors":0.3,"last":30})");
}

TEST(CompareVersions, EvenCountTakesTheMeanOfTheMiddleTwo) {
  // The mean 60.75 has an exact binary form, so the rounding rule decides the result and not a
  // floating-point error.
  const auto rows = sorted_rows({run("v2.4.0", "normal", 60.0), run("v2.4.0", "normal", 61.5)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].all_fps, 60.8);  // 60.75 rounded half away from zero
}

// Version parts compare as numbers, so 2.10 is newer than 2.4, and a release stands above its own
// betas. Modes that differ in letter case stay separate rows, with the capital N first because its
// byte is smaller.
TEST(CompareVersions, RowsNewestVersionFirstThenModeInByteOrder) {
  const auto rows = sorted_rows({
      run("v2.4.0-beta.1", "normal", 40.0),
      run("v2.4.0", "rt-lite", 50.0),
      run("v2.10.0", "normal", 60.0),
      run("v2.4.0", "normal", 55.0),
      run("v2.4.0", "Normal", 55.0),
      run("v2.3.1", "normal", 30.0),
      run("v2.4.0-beta.2", "normal", 41.0),
  });
  std::vector<std::string> order;
  for (const auto& r : rows) order.push_back(r.tag + " " + r.mode);
  EXPECT_EQ(order, (std::vector<std::string>{"v2.10.0 normal", "v2.4.0 Normal", "v2.4.0 normal",
                                             "v2.4.0 rt-lite", "v2.4.0-beta.2 normal",
                                             "v2.4.0-beta.1 normal", "v2.3.1 normal"}));
}

// A session with zero windows adds nothing at all: v2.4.0 gets no row, and v2.3.0 keeps 60 fps and
// time 5 although its ignored session has 90 fps and time 9.
TEST(CompareVersions, SessionsThatMeasuredNothingNeverCount) {
  const auto rows = sorted_rows({run("v2.4.0", "normal", 60.0, 0, 0, 1, 0),
                                 run("v2.3.0", "normal", 60.0, 9, 9, 5, 2),
                                 run("v2.3.0", "normal", 90.0, 0, 0, 9, 0)});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].tag, "v2.3.0");
  EXPECT_EQ(rows[0].sessions, 1u);
  EXPECT_EQ(rows[0].all_fps, 60.0);
  EXPECT_EQ(rows[0].last, 5u);
}

TEST(CompareVersions, CommandsAnswerTheStoredHistory) {
  test::DataFolder data;
  auto empty = test::call_command("history");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->dump(), "[]");
  EXPECT_EQ(test::call_command("compare_versions")->dump(), "[]");

  // Text that does not parse is answered like a missing file, with an empty list and no error.
  test::DataFolder::write_file(data.launcher_dir() / "history.json", "not json");
  EXPECT_EQ(test::call_command("history")->dump(), "[]");

  // A key given twice makes the whole file unreadable.
  test::DataFolder::write_file(data.launcher_dir() / "history.json",
                               R"([{"tag":"v2.4.0","tag":"v2.3.0"}])");
  EXPECT_EQ(test::call_command("history")->dump(), "[]");

  // The middle session has no windows. The history command still lists it, so three come back, but
  // the comparison leaves it out and v2.4.0 counts one session, the one of time 9. The absent
  // picture key reads as empty text.
  test::DataFolder::write_file(
      data.launcher_dir() / "history.json",
      R"([{"tag":"v2.3.0","mode":"normal","when":5,"summary":{"windows":2,"all_fps":60}},)"
      R"({"tag":"v2.4.0","mode":"normal","when":7,"summary":{"windows":0,"all_fps":80}},)"
      R"({"tag":"v2.4.0","mode":"normal","when":9,"summary":{"windows":3,"all_fps":70.5}}])");
  auto history = test::call_command("history");
  ASSERT_TRUE(history) << history.error();
  ASSERT_EQ(history->size(), 3u);
  EXPECT_EQ((*history)[0]["tag"], "v2.3.0");
  EXPECT_EQ((*history)[0]["picture"], "");
  EXPECT_EQ((*history)[2]["summary"]["all_fps"], 70.5);
  auto rows = test::call_command("compare_versions");
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0]["tag"], "v2.4.0");
  EXPECT_EQ((*rows)[0]["sessions"], 1);
  EXPECT_EQ((*rows)[0]["last"], 9);
  EXPECT_EQ((*rows)[1]["tag"], "v2.3.0");
}

}  // namespace
}  // namespace pm
