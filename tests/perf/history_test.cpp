/*
 * Follows a finished run from its log on disk to an entry in history.json. find_run_log picks the
 * log by name and write time, read_run_summary chooses between that log and its console copy, and
 * record_session joins both and appends the result if something was measured. The remaining tests
 * pin down the stored form and how strictly load_history reads it. The fixture shares one logs
 * folder and one history file, and sets write times by hand so that no test has to wait.
 */
#include "perf/history.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DataFolder;

// Each line is one measured window, so n is the window count that the summary must report.
std::string windows_log(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "frame times: 60 presents, median 16.0 ms\n";
  return text;
}

// The data member has to stay first, because the two paths below it are initialised from its
// folders.
struct History : ::testing::Test {
  DataFolder data;
  fs::path logs = data.data_dir() / "amd-preload-v1" / "logs";
  fs::path file = data.launcher_dir() / "history.json";
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();

  History() {
    // This fake clock supplies the time stored in a session. File times are built from the real
    // clock in now, so the two are unrelated.
    data.fakes.clock.unix_seconds = 1'750'000'000;
    fs::create_directories(logs);
  }
  // A run log last written at the given moment.
  fs::path log_at(const std::string& name, std::chrono::system_clock::time_point when,
                  const std::string& text = windows_log(1)) {
    const fs::path path = logs / name;
    DataFolder::write_file(path, text);
    // The time is set after the text is written, since writing would move it to the present again.
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
    return path;
  }
  Session measured(std::uint32_t windows, std::string tag = "v2.4.0") {
    Session s{std::move(tag), "normal", "f10", 1, Summary{}};
    s.summary.windows = windows;
    return s;
  }
};

TEST_F(History, FindRunLogByTimeAndName) {
  log_at("a-runtime.log", now - 4s);
  EXPECT_EQ(find_run_log(logs, now - 5s), logs / "a-runtime.log");
  log_at("b-runtime.log", now - 2s);
  log_at("c-runtime.log.stdout.log", now);
  log_at("d-Runtime.log", now);
  log_at("-runtime.log", now - 3s);
  // Three logs are recent enough, at 4, 3 and 2 seconds old, and the newest wins. The console copy
  // and the log with a capital R are newer still but do not match by name.
  EXPECT_EQ(find_run_log(logs, now - 5s), logs / "b-runtime.log");
  // Only those two unsuitable names are newer than one second, so nothing is found.
  EXPECT_EQ(find_run_log(logs, now - 1s), std::nullopt);
  fs::remove(logs / "b-runtime.log");
  fs::remove(logs / "-runtime.log");
  log_at("old-runtime.log", now - 6s);
  fs::remove(logs / "a-runtime.log");
  // The one log left with a fitting name is 6 seconds old, just before the 5 second limit.
  EXPECT_EQ(find_run_log(logs, now - 5s), std::nullopt);
  EXPECT_EQ(find_run_log(logs / "missing", now), std::nullopt);
  EXPECT_TRUE(is_runtime_log_name("-runtime.log"));
  EXPECT_FALSE(is_runtime_log_name("x-runtime.log.stdout.log"));
}

TEST_F(History, LogOrConsoleCopy) {
  struct Case {
    std::optional<int> log, console;
    std::uint32_t windows;
  };
  const Case cases[] = {{12, 12, 12},         {13, 12, 13},
                        {12, 13, 13},         {5, std::nullopt, 5},
                        {std::nullopt, 4, 4}, {std::nullopt, std::nullopt, 0}};
  for (const Case& c : cases) {
    // This removes the folder as well, so no case sees files of the one before, and the last case
    // reads a log whose folder does not exist.
    fs::remove_all(logs);
    const fs::path log = logs / "x-runtime.log";
    // Tell the two apart by their errors: the log has one, the copy two.
    if (c.log) DataFolder::write_file(log, windows_log(*c.log) + "a ERROR b\n");
    if (c.console)
      DataFolder::write_file(logs / "x-runtime.log.stdout.log",
                             windows_log(*c.console) + "a ERROR b\na ERROR b\n");
    const Summary s = read_run_summary(log);
    EXPECT_EQ(s.windows, c.windows);
    // The source with more windows is read, and on a tie the console copy wins: 12 and 12 must
    // give two errors. With neither file the summary is all zeros.
    const bool from_log = c.log && (!c.console || *c.log > *c.console);
    EXPECT_EQ(s.errors, from_log ? 1u : c.console ? 2u : 0u);
  }
}

// A run without windows is still returned to the caller with its time, but history.json is not
// even created for it.
TEST_F(History, RecordOnlyMeasuredRunsNewestThreeHundred) {
  log_at("quiet-runtime.log", now, "nothing measured\n");
  const Session quiet = record_session("v2.4.0", "normal", "f10", now);
  EXPECT_EQ(quiet.when, 1'750'000'000u);
  EXPECT_EQ(quiet.summary.windows, 0u);
  EXPECT_FALSE(fs::exists(file));

  std::vector<Session> full;
  // The list is filled exactly to its limit with v0 to v299, so one more session must push out v0
  // and leave v1 in front.
  for (int i = 0; i < 300; ++i) full.push_back(measured(1, "v" + std::to_string(i)));
  Json list = Json::array();
  for (const Session& s : full) list.push_back(serialize_session(s));
  DataFolder::write_file(file, list.dump());

  // One second later than the quiet log, which is still in the folder, so this log is the newest
  // and its three windows are recorded.
  log_at("run-runtime.log", now + 1s, windows_log(3));
  const Session run = record_session("v9.0.0", "rt-lite", "series-x", now);
  EXPECT_EQ(run.summary.windows, 3u);
  const auto stored = load_history();
  ASSERT_EQ(stored.size(), 300u);
  EXPECT_EQ(stored.front().tag, "v1");
  EXPECT_EQ(stored.back(), run);
  // Pretty, two blanks a level, keys in record order.
  const std::string text = *DataFolder::read_file(file);
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"tag\": \"v1\",\n    \"mode\": "))
      << text.substr(0, 60);
}

// The byte 0xFF is not valid UTF-8, so the old text cannot be read. It must survive unchanged
// under the .bad name while a new list starts with the session just recorded.
TEST_F(History, UnreadableHistoryIsKeptAside) {
  DataFolder::write_file(file, "[{\"tag\":\"v1\",\"summary\":{\"windows\":1}}\xFF]");
  log_at("run-runtime.log", now, windows_log(2));
  record_session("v2.4.0", "normal", "f10", now);
  EXPECT_EQ(DataFolder::read_file(fs::path(file.string() + ".bad")),
            "[{\"tag\":\"v1\",\"summary\":{\"windows\":1}}\xFF]");
  ASSERT_EQ(load_history().size(), 1u);
  EXPECT_EQ(load_history()[0].tag, "v2.4.0");
}

TEST_F(History, ReadingTheFile) {
  struct Case {
    const char* text;
    std::size_t sessions;
  };
  // One wrong field empties the whole list, not just its own entry. Missing and unknown keys are
  // fine, but a repeated key, a wrong type, a negative time or 4294967296, one more than 32 bits
  // hold, is not. Null is accepted for low_fps and refused for minutes. Blanks may surround the
  // list; other text after it or a byte order mark in front may not.
  const Case cases[] = {
      {"[]", 0},
      {"", 0},
      {"not json", 0},
      {" [ {} ] \n", 1},
      {R"([{"tag":"v1","unknown":[1,2],"summary":{"all_fps":60,"low_fps":null}}])", 1},
      {R"([{"tag":"v1","tag":"v2"}])", 0},
      {R"([{"summary":{"windows":1,"windows":2}}])", 0},
      {R"([{"when":-1}])", 0},
      {R"([{"summary":{"errors":4294967296}}])", 0},
      {R"([{"summary":{"minutes":null}}])", 0},
      {R"([{"picture":5}])", 0},
      {R"([{}] x)", 0},
      {"\xEF\xBB\xBF[{}]", 0},
  };
  for (const Case& c : cases) {
    DataFolder::write_file(file, c.text);
    EXPECT_EQ(load_history().size(), c.sessions) << c.text;
  }
  DataFolder::write_file(file, R"([{"tag":"v1","summary":{"all_fps":60,"minutes":2}}])");
  const auto read = load_history();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].picture, "");
  EXPECT_EQ(read[0].summary.all_fps, 60.0);
  EXPECT_EQ(read[0].summary.minutes, 2.0);
  EXPECT_EQ(read[0].summary.warnings, 0u);
}

// Rates that were not measured are written as null instead of being left out, and the order of the
// keys is part of the form.
TEST_F(History, SessionForm) {
  Session s = measured(2);
  s.summary.all_fps = 59.5;
  EXPECT_EQ(serialize_session(s).dump(),
            R"({"tag":"v2.4.0","mode":"normal","picture":"f10","when":1,"summary":{)"
            R"("light_fps":null,"world_fps":null,"all_fps":59.5,"windows":2,"long_frames":0,)"
            R"("errors":0,"minutes":0.0,"light_windows":0,"world_windows":0,"low_fps":null,)"
            R"("warnings":0}})");
}

}  // namespace
}  // namespace pm
