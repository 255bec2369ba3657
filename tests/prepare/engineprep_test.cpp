/*
 * Checks a foreground preparation in two halves. The first covers the pieces that work on text and
 * time: reading whole lines from a growing output file, turning lines into stages and numbers,
 * estimating the time left, and building the failure text, arguments and environment of the
 * script. The second starts whole runs against a fake launcher and looks at the refusals, the
 * command handed over, the progress reports and the failure that comes back. A run raises a shared
 * count while it lasts and watches a shared cancel request, so the tests also check that both are
 * in order for the next run.
 */
#include "prepare/engineprep.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "prepare/prepare_world.hpp"
#include "releases/install.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test::DataFolder;
using Entry = std::optional<ProgressEntry>;

TEST(ProgressLines, ScriptGrammar) {
  const std::string scan = "containers   scanning for shaders (files scanned: ";
  struct Case {
    std::string line;
    Entry expected;
  };
  // Three forms are read, each with rules of its own. A scan needs a comma right after its number
  // and has no total, so the total is 0. "PROGRESS" allows blanks around its numbers and refuses
  // 500/400. "prepare" needs the blanks around the slash and holds 500 / 400 at 400 / 400. A total
  // of 0 is refused in both of the last two.
  const Case cases[] = {
      {scan + "1520, 3 found)", ProgressEntry{"scanning", 1520, 0}},
      {"  " + scan + "+15, x)  ", ProgressEntry{"scanning", 15, 0}},
      {scan + " 15, x)", std::nullopt},
      {scan + ", x)", std::nullopt},
      {scan + "15", std::nullopt},
      {scan + "-1,", std::nullopt},
      {"PROGRESS 12/480", ProgressEntry{"translating", 12, 480}},
      {"PROGRESS  12 / 480 \r", ProgressEntry{"translating", 12, 480}},
      {"PROGRESS 480/480", ProgressEntry{"translating", 480, 480}},
      {"PROGRESS 500/400", std::nullopt},
      {"PROGRESS 0/0", std::nullopt},
      {"PROGRESS /4", std::nullopt},
      {"PROGRESS 1 2/4", std::nullopt},
      {"PROGRESS 18446744073709551615/18446744073709551615",
       ProgressEntry{"translating", UINT64_MAX, UINT64_MAX}},
      {"PROGRESS 1/18446744073709551616", std::nullopt},
      {"PROGRESS", std::nullopt},
      {"progress 1/2", std::nullopt},
      {"prepare 90 / 1200 made", ProgressEntry{"making", 90, 1200}},
      {"prepare    90 / 1200   made  ", ProgressEntry{"making", 90, 1200}},
      {"prepare 500 / 400 made", ProgressEntry{"making", 400, 400}},
      {"prepared 90 / 1200 made", std::nullopt},
      {"prepare 90/1200 made", std::nullopt},
      {"prepare 90 / 1200", std::nullopt},
      {"prepare 9 / 0 made", std::nullopt},
      {"prepare +9 / +10made", ProgressEntry{"making", 9, 10}},
      {"garbage \xef\xbf\xbd", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_progress_line(c.line), c.expected) << c.line;
  }
}

TEST(ProgressLines, NumbersAreUnsigned64BitDecimals) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> expected;
  };
  // One leading plus sign is allowed, blanks are not, so a caller has to trim first. The largest
  // 64-bit number is read, and one more gives nothing instead of wrapping round to 0.
  const Case cases[] = {
      {"0", 0u},
      {"+15", 15u},
      {"007", 7u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(read_progress_number(c.text), c.expected) << c.text;
}

TEST(ProgressLines, OneReportPerRunOfEqualStages) {
  using Entries = std::vector<ProgressEntry>;
  struct Case {
    std::string text;
    Entries expected;
  };
  // Entries of one stage that follow each other shrink to the last. In the second text 4/10 gives
  // way to 5/10, while the first 1/10 stays because a "making" line stands between them.
  const Case cases[] = {
      {"PROGRESS 1/10\nPROGRESS 2/10\nPROGRESS 3/10", {{"translating", 3, 10}}},
      {"PROGRESS 1/10\nprepare 1 / 5 made\nPROGRESS 4/10\nPROGRESS 5/10",
       {{"translating", 1, 10}, {"making", 1, 5}, {"translating", 5, 10}}},
      // Lines that are no progress, or whose numbers do not read, do not break a run.
      {"PROGRESS 1/10\nnoise\nPROGRESS 500/400\nPROGRESS 2/10", {{"translating", 2, 10}}},
      {"PROGRESS 1/10\nprepare x / 5 made\nPROGRESS 2/10", {{"translating", 2, 10}}},
      // The last line of a run may be one that does not read; the one before it counts.
      {"prepare 1 / 5 made\nPROGRESS 3/10\nPROGRESS 9/4",
       {{"making", 1, 5}, {"translating", 3, 10}}},
      {"\n\nPROGRESS 1/2\n\n", {{"translating", 1, 2}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_entries(c.text), c.expected) << c.text;
}

TEST(ProgressEstimate, FromTheStartOfTheMeasurement) {
  // This clock moves by advance() alone, so the estimates are exact and do not depend on how fast
  // the test runs.
  test::FakeClock clock;
  EtaClock eta;
  const auto at = [&](const char* stage, std::uint64_t done, std::uint64_t total) {
    return eta.estimate({stage, done, total}, clock.steady_now());
  };
  EXPECT_EQ(at("translating", 10, 100), std::nullopt);  // starts the clock
  clock.advance(milliseconds(2000));
  // The 10 already done at the start are left out: 30 - 10 = 20 steps took 2 s, so the 70 still to
  // do take 7 s.
  EXPECT_EQ(at("translating", 30, 100), 7u);  // 2 s × 70 ÷ 20
  clock.advance(milliseconds(2000));
  // Measured from its start, not from the last report: 4 s × 70 ÷ 20.
  EXPECT_EQ(at("translating", 30, 100), 14u);
}

TEST(ProgressEstimate, RestartsOnANewMeasurement) {
  test::FakeClock clock;
  EtaClock eta;
  const auto at = [&](const char* stage, std::uint64_t done, std::uint64_t total) {
    return eta.estimate({stage, done, total}, clock.steady_now());
  };
  EXPECT_EQ(at("translating", 10, 100), std::nullopt);
  clock.advance(milliseconds(400));
  // Too early for an estimate, but the measurement goes on. The next call therefore counts a full
  // second and 20 - 10 = 10 steps.
  EXPECT_EQ(at("translating", 20, 100), std::nullopt);  // not above half a second
  clock.advance(milliseconds(600));
  EXPECT_EQ(at("translating", 20, 100), 8u);           // 1 s × 80 ÷ 10
  // A restart gives no estimate and makes this report the new starting point, so the rate of the
  // earlier work does not leak into later estimates.
  EXPECT_EQ(at("translating", 5, 100), std::nullopt);  // fell back: restarted
  clock.advance(milliseconds(1000));
  EXPECT_EQ(at("translating", 15, 200), std::nullopt);  // a new total: restarted
  clock.advance(milliseconds(1000));
  EXPECT_EQ(at("making", 1, 10), std::nullopt);   // another stage: restarted
  // A scan has no total and so no time left. It leaves the "making" measurement alone, which is
  // why the estimate below counts 3 s and 4 - 1 = 3 steps from the report before this one.
  EXPECT_EQ(at("scanning", 5, 0), std::nullopt);  // no total: the clock stays
  clock.advance(milliseconds(3000));
  EXPECT_EQ(at("making", 4, 10), 6u);             // 3 s × 6 ÷ 3
  EXPECT_EQ(at("making", 10, 10), std::nullopt);  // finished
}

TEST(ProgressEstimate, RoundsHalfAwayFromZeroAndSaturates) {
  // The arguments are the seconds passed, the steps left and the steps gained. 2.5 has an exact
  // binary form, so this is a true half and goes up to 3.
  EXPECT_EQ(eta_from(2.5, 1, 1), 3u);
  EXPECT_EQ(eta_from(2.49, 1, 1), 2u);
  EXPECT_EQ(eta_from(0.6, 1, 3), 0u);
  // The product is far beyond 64 bits. Converting such a double to an integer is undefined in C++,
  // so the result has to be held at the maximum first.
  EXPECT_EQ(eta_from(1e30, UINT64_MAX, 1), UINT64_MAX);
}

TEST(ProgressFile, TakesCompleteLinesOnly) {
  test::TempDir temp;
  const fs::path file = temp.path() / "run.log.stdout.log";
  ProgressFileReader reader(file);
  EXPECT_EQ(reader.read_new_text(), "");  // not there yet
  const auto append = [&](const std::string& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the reader looks.
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
  };
  append("PROGRESS 1/10\r\nPROGRESS 2/1");
  // The half line "PROGRESS 2/1" is held back, since it would read as a finished report with other
  // numbers. The last line feed is taken off, but the carriage return stays for the line parser to
  // trim.
  EXPECT_EQ(reader.read_new_text(), "PROGRESS 1/10\r");
  EXPECT_EQ(reader.read_new_text(), "");
  append("0\nbad \xff line\n");
  // The held half and the new "0" join to 2/10. The byte 0xff is not valid UTF-8 and becomes the
  // replacement character, which takes three bytes.
  EXPECT_EQ(reader.read_new_text(), "PROGRESS 2/10\nbad \xef\xbf\xbd line");
  // The offset counts bytes of the file and not of the returned text, which differ once a bad byte
  // has been replaced. Counting the text would make the next read skip bytes.
  EXPECT_EQ(reader.offset(), fs::file_size(file));
}

TEST(ProgressFile, DropsALineLongerThanTheWindow) {
  test::TempDir temp;
  const fs::path file = temp.path() / "p";
  ProgressFileReader reader(file, 16);
  // 20 bytes without a line feed do not fit the window of 16, so no whole line can be found and
  // the reader has to give the line up to get on.
  DataFolder::write_file(file, "0123456789abcdefghij");  // 20 bytes, no line feed
  EXPECT_EQ(reader.read_new_text(), "");
  EXPECT_EQ(reader.read_new_text(), "");
  std::ofstream(file, std::ios::binary | std::ios::app) << "tail\nPROGRESS 7/9\n";
  std::string taken;
  // How many reads it takes depends on the window. Extra reads return an empty text, so a fixed
  // number of passes does no harm.
  for (int pass = 0; pass < 10; ++pass) taken += reader.read_new_text();
  // The rest of the long line goes with it; the next line is read whole.
  EXPECT_EQ(taken, "PROGRESS 7/9");

  // The same with the real window and a 10 MiB line.
  const fs::path big = temp.path() / "big";
  DataFolder::write_file(big, std::string(10 << 20, 'x') + "\nPROGRESS 1/2\n");
  ProgressFileReader real(big);
  taken.clear();
  for (int pass = 0; pass < 5; ++pass) taken += real.read_new_text();
  EXPECT_EQ(taken, "PROGRESS 1/2");
}

TEST(LogPathInLine, TheLastMention) {
  struct Case {
    std::string line;
    std::optional<fs::path> expected;
  };
  // The path runs from the last "(log:" to the last closing bracket, so brackets inside a file
  // name survive, as in "a (b).log". Blanks around the path are trimmed, and an empty path or a
  // missing bracket gives nothing.
  const Case cases[] = {
      {"written (log: C:\\a (b).log)", fs::path("C:\\a (b).log")},
      {"x (log: /first.log) and (log: /second.log)  ", fs::path("/second.log")},
      {"(log:   /spaced.log   )", fs::path("/spaced.log")},
      {"(log: )", std::nullopt},
      {"(log: /no-close.log", std::nullopt},
      {"no log here", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(log_path_in_line(c.line), c.expected) << c.line;
}

TEST(FailureText, ByExitCode) {
  struct Case {
    std::optional<std::int32_t> code;
    std::string expected;
  };
  // Windows status codes have the top bit set and so are negative as a signed exit code. The text
  // shows the same 32 bits both ways: 0xC0000005 is -1073741819, and -1 is 0xFFFFFFFF. Codes
  // without a text of their own, such as 2 and 137, get the general one, and with no exit code at
  // all the numbers are left out.
  const Case cases[] = {
      {std::nullopt, "the preparation ended without an exit code"},
      {2, "the preparation failed (code 2, 0x00000002). What was finished is kept."},
      {1,
       "the preparation reported an error: its log says which (code 1, 0x00000001). What was "
       "finished is kept."},
      {101,
       "the preparation reported an error: its log says which (code 101, 0x00000065). What "
       "was finished is kept."},
      {static_cast<std::int32_t>(0xC0000005),
       "the preparation crashed (often the graphics driver): update the driver and try again "
       "(code -1073741819, 0xC0000005). What was finished is kept."},
      {static_cast<std::int32_t>(0xC0000017),
       "Windows ran out of memory: close other programs or enlarge the page file (code "
       "-1073741801, 0xC0000017). What was finished is kept."},
      {static_cast<std::int32_t>(0xC000012D),
       "Windows ran out of memory: close other programs or enlarge the page file (code "
       "-1073741523, 0xC000012D). What was finished is kept."},
      {static_cast<std::int32_t>(0xC000001D),
       "this processor does not have an instruction this version uses: choose a build for your "
       "processor (code -1073741795, 0xC000001D). What was finished is kept."},
      {static_cast<std::int32_t>(0xC0000135),
       "a DLL is missing: install Microsoft Visual C++ 2015-2022 x64 and try again (code "
       "-1073741515, 0xC0000135). What was finished is kept."},
      {static_cast<std::int32_t>(0xC0000139),
       "a system DLL is too old: update Windows and the graphics driver (code -1073741511, "
       "0xC0000139). What was finished is kept."},
      {static_cast<std::int32_t>(0xC0000409),
       "the preparation stopped itself after an internal error (code -1073740791, 0xC0000409). "
       "What was finished is kept."},
      {-1, "the preparation failed (code -1, 0xFFFFFFFF). What was finished is kept."},
      {137, "the preparation failed (code 137, 0x00000089). What was finished is kept."},
  };
  for (const Case& c : cases) EXPECT_EQ(preparation_failure_text(c.code), c.expected);
}

TEST(ScriptCommand, ArgumentsAndEnvironment) {
  const fs::path script = "/v/scripts/PREPARE_AMD.ps1", exe = "/v/pellmar-amd.exe";
  const std::vector<std::string> base = {"-NoProfile", "-ExecutionPolicy", "RemoteSigned",
                                         "-File",      script.string(),    "-Executable",
                                         exe.string(), "-LogDirectory",    "/logs"};
  // Works on a copy of base, so the cases stay independent of each other.
  const auto with = [&](std::vector<std::string> more) {
    auto all = base;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    std::string experiment, script_text;
    std::vector<std::string> cache_args, expected;
  };
  // The experiment is passed on just when the script text contains it in single quotes, which is
  // taken as a sign that the script knows it; otherwise the argument is dropped. "normal" adds
  // nothing even when the script names it. Cache arguments come last.
  const Case cases[] = {
      {"normal", "'normal'", {}, base},
      {"rt-lite", "x 'rt-lite' y", {}, with({"-Experiment", "rt-lite"})},
      {"rt-lite", "x rt-lite y", {}, base},
      {"rt-lite",
       "'rt-lite'",
       {"-CacheDirectory", "/c/morva-cache"},
       with({"-Experiment", "rt-lite", "-CacheDirectory", "/c/morva-cache"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prepare_script_args(script, exe, "/logs", c.experiment, c.script_text, c.cache_args),
              c.expected)
        << c.experiment << " " << c.script_text;
  }
  // Names are compared without regard to letter case, as Windows does. PELLMAR_A and pellmar_a are
  // therefore one variable, and the later entry wins with its own spelling. The last name is set
  // to 1 whatever the caller gave.
  const auto env = prepare_script_env({{"PELLMAR_A", "1"},
                                       {"PELLMAR_B", "2"},
                                       {"pellmar_a", "3"},
                                       {"NODEFAULTCURRENTDIRECTORYINEXEPATH", "0"}});
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"NoDefaultCurrentDirectoryInExePath", "1"},
                                                     {"PELLMAR_B", "2"},
                                                     {"pellmar_a", "3"}}));
}

// The checks and the classification of the end, with the fake launcher: no process runs.
class ScriptChecks : public ::testing::Test {
 protected:
  test::PrepareWorld world{false};
  std::vector<PrepareProgress> reports;

  // The progress callback holds a pointer to the fixture, so a run made here must not outlive the
  // test. Tests that need other behaviour replace single fields of the returned run.
  ScriptRun run_of(const fs::path& folder) {
    ScriptRun run = world.script_run(folder, "v2.1.0");
    run.launch_env = {{"PELLMAR_X", "1"}};
    run.on_progress = [this](const PrepareProgress& p) { reports.push_back(p); };
    return run;
  }
  // A successful result has no error to read, so an empty failure is returned in its place. The
  // test then reports the mismatch and goes on.
  PrepareFailed failed(const ScriptRunResult& result) {
    EXPECT_FALSE(result);
    return result ? PrepareFailed{} : result.error();
  }
};

TEST_F(ScriptChecks, RefusalsBeforeTheScriptRuns) {
  const fs::path folder = world.data.install_version("v2.1.0", "");
  // Each step below puts the last obstacle right and sets up the next, so the four refusals are
  // met one after the other in the same folder.
  EXPECT_EQ(failed(start_prepare_script(run_of(folder))),
            (PrepareFailed{"v2.1.0", "this version has no preparation script", {}}));
  DataFolder::write_file(folder / "PREPARE_AMD.ps1", "@exit 0");  // the second place counts
  fs::remove(folder / "pellmar-amd.exe");
  // A folder with the program's name is not enough to count as installed; it has to be a file.
  fs::create_directories(folder / "pellmar-amd.exe");
  EXPECT_EQ(failed(start_prepare_script(run_of(folder))).why, "this version is not installed");
  fs::remove(folder / "pellmar-amd.exe");
  DataFolder::write_file(folder / "pellmar-amd.exe", "MZ");
  world.game_runs();
  EXPECT_EQ(failed(start_prepare_script(run_of(folder))).why, "close the game before preparing");
  world.data.fakes.processes.set({});
  world.remove_pwsh();
  EXPECT_EQ(failed(start_prepare_script(run_of(folder))).why, "PowerShell 7 is required");
  // A refusal comes before anything is announced: no "start" report, no run left counted and no
  // process started.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
  EXPECT_TRUE(world.data.fakes.launcher.started.empty());
}

TEST_F(ScriptChecks, SystemFailuresAreTheReason) {
  const fs::path folder = world.script_version("v2.1.0", "@exit 0");
  // A file where the log folder would go.
  DataFolder::write_file(world.data.data_dir() / "amd-preload-v1", "");
  // The log folder cannot be created because a file has its name. The system's own message becomes
  // the reason, and with no script output there are no excerpts.
  const auto no_folder = failed(start_prepare_script(run_of(folder)));
  EXPECT_NE(no_folder.why.find("(os error"), std::string::npos) << no_folder.why;
  EXPECT_TRUE(no_folder.parts.empty());
  fs::remove(world.data.data_dir() / "amd-preload-v1");
  world.data.fakes.launcher.start_error = "cannot start (os error 8)";
  EXPECT_EQ(failed(start_prepare_script(run_of(folder))),
            (PrepareFailed{"v2.1.0", "cannot start (os error 8)", {}}));
  // Two runs failed but one report was made: the missing log folder ends a run before "start" is
  // told, the failed start of the process after it.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (PrepareProgress{"v2.1.0", "start", 0, 0, std::nullopt}));
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
}

TEST_F(ScriptChecks, TheCommandThatIsStarted) {
  // The experiment stands in single quotes in this text, which it must for the script to be given
  // the -Experiment argument.
  const fs::path folder = world.script_version("v2.1.0", "# 'rt-lite' $CacheDirectory");
  const fs::path games = world.data.temp.path() / "games";
  fs::create_directories(games);
  // The cache folder named in this file has to turn up again as the value of -CacheDirectory. Only
  // its parent folder was created.
  DataFolder::write_file(world.data.data_dir() / "launcher-cache-dir.txt",
                         (games / "morva-cache").string());
  auto run = run_of(folder);
  run.experiment = "rt-lite";
  ASSERT_TRUE(start_prepare_script(run));
  ASSERT_EQ(world.data.fakes.launcher.started.size(), 1u);
  const ProcessSpec& spec = world.data.fakes.launcher.started[0];
  EXPECT_EQ(spec.program.parent_path(), world.bin());
  EXPECT_EQ(spec.args,
            prepare_script_args(folder / "scripts" / "PREPARE_AMD.ps1", folder / "pellmar-amd.exe",
                                world.logs_dir(), "rt-lite", "'rt-lite'",
                                {"-CacheDirectory", (games / "morva-cache").string()}));
  EXPECT_EQ(spec.env, prepare_script_env({{"PELLMAR_X", "1"}}));
  EXPECT_EQ(spec.working_dir, folder);
  EXPECT_TRUE(spec.pipe_output);
  EXPECT_TRUE(fs::is_directory(world.logs_dir()));
  EXPECT_EQ(reports.back(), (PrepareProgress{"v2.1.0", "done", 1, 1, 0}));

  // Without LOCALAPPDATA there is no cache argument; the run goes on.
  world.data.forget_local_app_data();
  ASSERT_TRUE(start_prepare_script(run));
  // Nine fixed arguments and the two for the experiment make 11; the pair for the cache is left
  // out.
  EXPECT_EQ(world.data.fakes.launcher.started[1].args.size(), 11u);
}

TEST_F(ScriptChecks, AFailedRunCarriesExcerpts) {
  const fs::path folder = world.script_version("v2.1.0", "");
  const fs::path log = world.logs_dir() / "run.log";
  // The script's output names this log in its "(log: ...)" part, and the console text is found by
  // adding ".stdout.log" to the same path.
  DataFolder::write_file(log, "log line 1\nlog line 2\n");
  DataFolder::write_file(world.logs_dir() / "run.log.stdout.log", "console line\n");
  // The plan gives the exit code, the output and the error output. Colour codes and the carriage
  // return have to be gone from the excerpt, so the first line becomes plain "starting".
  world.data.fakes.launcher.plans.push_back(
      {2, "\x1b[32mstarting\x1b[0m\r\nworking (log: " + log.string() + ")\n", "a warning"});
  const auto failure = failed(start_prepare_script(run_of(folder)));
  EXPECT_EQ(failure.why, preparation_failure_text(2));
  ASSERT_EQ(failure.parts.size(), 3u);
  EXPECT_EQ(failure.parts[0].source, "script");
  // The two streams are read side by side, so their lines may come in either order.
  EXPECT_THAT(failure.parts[0].lines,
              testing::UnorderedElementsAre("starting", "working (log: " + log.string() + ")",
                                            "a warning"));
  EXPECT_EQ(failure.parts[1], (FailurePart{"log", {"log line 1", "log line 2"}}));
  EXPECT_EQ(failure.parts[2], (FailurePart{"console", {"console line"}}));

  // No output and no log: no parts at all.
  world.data.fakes.launcher.plans.push_back({1, "", ""});
  EXPECT_EQ(failed(start_prepare_script(run_of(folder))),
            (PrepareFailed{"v2.1.0", preparation_failure_text(1), {}}));
}

TEST_F(ScriptChecks, CancelledEvenWhenTheScriptEndsWell) {
  const fs::path folder = world.script_version("v2.1.0", "");
  // Asked to stop once the run has begun: the exit code 0 does not make it a success.
  auto run = run_of(folder);
  // The request is made from inside the "start" report, so it arrives after the run has begun and
  // must win over the exit code.
  run.on_progress = [this](const PrepareProgress& p) {
    reports.push_back(p);
    operation_flags().cancel_requested = true;
  };
  EXPECT_EQ(failed(start_prepare_script(run)), (PrepareFailed{"v2.1.0", "cancelled", {}}));
  EXPECT_EQ(reports.size(), 1u);  // "start" only, no "done"
  // A request left over from before does not stop the next run.
  reports.clear();
  // run_of() brings back the plain callback, so nothing asks for a stop again; the request is
  // still set from above and has to be cleared by the new run.
  EXPECT_TRUE(start_prepare_script(run_of(folder)));
  EXPECT_EQ(reports.back().stage, "done");
}

TEST_F(ScriptChecks, OverlappingRunsKeepVersionsStillUntilTheLastEnds) {
  {
    // Each object adds one to the count for as long as it lives. With a simple flag the end of the
    // inner one would allow version changes while the outer run was still going on.
    PreparationRunning first(true);
    {
      PreparationRunning second(true);
      EXPECT_EQ(operation_flags().prepare_running.load(), 2);
    }
    // The count is back at 1 here, and one run is enough to refuse a change of versions.
    EXPECT_EQ(version_change_check(), fail(std::string(kVersionChangeRefusal)));
  }
  EXPECT_TRUE(version_change_check());
}

}  // namespace
}  // namespace pm
