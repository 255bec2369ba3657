// The script run against real processes: the fake PowerShell 7 follows the scenario that the
// version's preparation script holds. Where the order of things matters the scenario waits
// for a file that the test writes once it has seen the event before, so nothing depends on
// how fast either side is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <sstream>
#include <thread>

#include "prepare/engineprep.hpp"
#include "prepare/prepare_world.hpp"
#include "support/eventually.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

#ifdef _WIN32
// A process that has ended can still be opened while someone holds a handle to it, so opening it
// proves nothing. Its handle is signalled once it has ended, and the wait of 0 milliseconds asks
// for that without blocking.
bool gone(pid_t pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

void end_process(pid_t pid) {
  // No handle means there is nothing left to end.
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::CloseHandle(process);
}
#else
// Ended: no such process, or one that waits only to be reaped.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The program's name stands in parentheses and may itself contain ")", so the last one is
  // searched for. The state letter follows it: "12 (a) b) Z 1" is read as a zombie. A process that
  // is gone has no stat file, which leaves the text empty.
  const auto close = text.rfind(')');
  return text.empty() || (close != std::string::npos && text.compare(close, 3, ") Z") == 0);
}

void end_process(pid_t pid) { ::kill(pid, SIGKILL); }
#endif

// Collects the progress of one run and lets a test react while the script is still going. The
// reports and the mutex belong together: reports arrive on the run's thread.
class ScriptRuns : public ::testing::Test {
 protected:
  test::PrepareWorld world;
  std::mutex mutex;
  std::vector<PrepareProgress> reports;
  // Called with every report on the run's thread.
  std::function<void(const PrepareProgress&)> on_report;

  // The callback holds a pointer to the fixture, so the run must be over before the test ends.
  // on_report is called after the lock is released, which leaves it free to use stages() without a
  // deadlock.
  ScriptRun run_of(const fs::path& folder) {
    ScriptRun run = world.script_run(folder, "v2.1.0");
    run.launch_env = {{"PELLMAR_LAUNCH", "from the plan"}};
    run.on_progress = [this](const PrepareProgress& p) {
      {
        std::lock_guard lock(mutex);
        reports.push_back(p);
      }
      if (on_report) on_report(p);
    };
    return run;
  }
  // The two halves of a handshake: go() yields the scenario line that waits for a file, and
  // touch() creates that file. Both must be given the same name, or the script waits for a file
  // that does not come.
  void touch(const std::string& name) { DataFolder::write_file(world.file(name), ""); }
  std::string go(const std::string& name) { return "@wait-file " + world.file(name).string(); }
  std::vector<std::string> stages() {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.stage);
    return out;
  }
};

TEST_F(ScriptRuns, ProgressOfTheConsoleCopyBecomesReports) {
  const fs::path folder = world.script_version(
      "v2.1.0",
      "@log run.log\n"
      "@progress containers   scanning for shaders (files scanned: 1520, 3 found)\n"
      "@progress PROGRESS 1/10\n@progress PROGRESS 2/10\n" +
          go("go1") +
          "\n"
          // A line written in two pieces is reported once, whole.
          "@progress-part prepare 5 / \n@sleep 350\n@progress 10 made\n" +
          go("go2") +
          "\n"
          // CRLF, a line that is not UTF-8 and garbage are no trouble.
          "@progress-hex 50524f475245535320332f31300d0a\n@progress-hex ff8041c00a\n"
          "@progress PROGRESS 500/400\n@progress PROGRESS 9/10\n" +
          go("go3") + "\n@exit 0\n");
  // The call below returns when the script has ended, so the waiting files have to be written from
  // the callback. Each one is created once the awaited value was seen, which keeps later progress
  // lines from overtaking it.
  on_report = [&](const PrepareProgress& p) {
    if (p.stage == "translating" && p.done == 2) touch("go1");
    if (p.stage == "making") touch("go2");
    if (p.stage == "translating" && p.done == 9) touch("go3");
  };
  ASSERT_TRUE(start_prepare_script(run_of(folder)));
  std::vector<PrepareProgress> seen;
  {
    std::lock_guard lock(mutex);
    seen = reports;
  }
  // Start, done and the three values that the script waits on. Others may be merged into a later
  // one and are not counted on.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front(), (PrepareProgress{"v2.1.0", "start", 0, 0, std::nullopt}));
  EXPECT_EQ(seen.back(), (PrepareProgress{"v2.1.0", "done", 1, 1, 0}));
  // Every report is one the script wrote, in its order, each stage's last value of a pass.
  std::vector<std::pair<std::string, std::uint64_t>> values;
  for (const auto& p : seen) values.emplace_back(p.stage, p.done);
  using Value = std::pair<std::string, std::uint64_t>;
  EXPECT_THAT(values, testing::IsSupersetOf(std::vector<Value>{
                          {"translating", 2}, {"making", 5}, {"translating", 9}}));
  for (const auto& p : seen) {
    if (p.stage == "making") {
      EXPECT_EQ(p.total, 10u);
    }
    if (p.stage == "translating") {
      EXPECT_LE(p.done, p.total);
    }
  }
}

// Plain output is not read for progress: without a log there is no console copy to follow, and the
// run still succeeds.
TEST_F(ScriptRuns, WithoutALogLineOnlyStartAndDone) {
  const fs::path folder = world.script_version("v2.1.0", "@out hello\n@exit 0\n");
  ASSERT_TRUE(start_prepare_script(run_of(folder)));
  EXPECT_EQ(stages(), (std::vector<std::string>{"start", "done"}));
}

TEST_F(ScriptRuns, ArgumentsWorkingFolderAndEnvironmentReachTheScript) {
  const fs::path record = world.file("record.txt");
  // The fake writes its arguments, folder and environment to this file. It may list more than the
  // test asks for, hence the superset check.
  const fs::path folder = world.script_version("v2.1.0", "@record " + record.string() + "\n");
  ASSERT_TRUE(start_prepare_script(run_of(folder)));
  std::ifstream in(record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto script = folder / "scripts" / "PREPARE_AMD.ps1";
  EXPECT_THAT(
      lines, testing::IsSupersetOf(std::vector<std::string>{
                 "arg:-NoProfile", "arg:-File", "arg:" + script.string(),
                 "arg:" + (folder / "pellmar-amd.exe").string(), "arg:" + world.logs_dir().string(),
                 "cwd:" + folder.string(), "env:PELLMAR_LAUNCH=from the plan",
                 "env:NoDefaultCurrentDirectoryInExePath=1"}));
  // The run is set up for "normal", which is expressed by leaving the argument out.
  EXPECT_THAT(lines, testing::Not(testing::Contains("arg:-Experiment")));
}

TEST_F(ScriptRuns, AFailureNamesTheExitCodeAndCarriesTheLogs) {
  const fs::path folder = world.script_version(
      "v2.1.0",
      "@log run.log\n@logline the log says why\n@progress PROGRESS 1/2\n@out-part half a \n"
      "@out line\n@err on the error stream\n@exit 2\n");
  const auto result = start_prepare_script(run_of(folder));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().why, preparation_failure_text(2));
  // The parts come in a fixed order: the script's output, the log, the console copy.
  ASSERT_EQ(result.error().parts.size(), 3u);
  // Both streams end up in one part, and their order relative to each other is not checked. The
  // piece without a line end is joined to what follows it.
  EXPECT_THAT(result.error().parts[0].lines, testing::IsSupersetOf(std::vector<std::string>{
                                                 "half a line", "on the error stream"}));
  EXPECT_EQ(result.error().parts[1], (FailurePart{"log", {"the log says why"}}));
  EXPECT_EQ(result.error().parts[2], (FailurePart{"console", {"PROGRESS 1/2"}}));
}

// Windows has no signals that end a process.
#ifndef _WIN32
TEST_F(ScriptRuns, ASignalIsAnExitCode) {
  const fs::path folder = world.script_version("v2.1.0", "@signal 9\n");
  const auto result = start_prepare_script(run_of(folder));
  ASSERT_FALSE(result);
  // Follows the shell's convention of 128 plus the signal number, so signal 9 gives 137.
  EXPECT_EQ(result.error().why, preparation_failure_text(128 + SIGKILL));
}
#endif

TEST_F(ScriptRuns, CancelEndsTheTreeAndAnswersCancelled) {
  const fs::path pid_file = world.file("grandchild.pid");
  // The grandchild writes its process number to the file before the progress line that triggers
  // the cancel, so the number is there to be read afterwards.
  const fs::path folder =
      world.script_version("v2.1.0", "@log run.log\n@grandchild " + pid_file.string() +
                                         "\n@progress PROGRESS 1/10\n@hang\n");
  on_report = [&](const PrepareProgress& p) {
    if (p.stage == "translating") operation_flags().cancel_requested = true;
  };
  EXPECT_EQ(start_prepare_script(run_of(folder)),
            ScriptRunResult(std::unexpected(PrepareFailed{"v2.1.0", "cancelled", {}})));
  EXPECT_EQ(stages(), (std::vector<std::string>{"start", "translating"}));
  // The grandchild went with the script.
  std::ifstream in(pid_file);
  // Stays 0 if the file is missing or empty, which the assertion below catches before the number
  // is used.
  pid_t grandchild = 0;
  in >> grandchild;
  ASSERT_GT(grandchild, 0);
  // Polled, because the system may need a moment to finish off a process that was told to end.
  EXPECT_TRUE(test::eventually([&] { return gone(grandchild); }));
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
}

TEST_F(ScriptRuns, AProcessThatKeepsThePipesDoesNotKeepTheRun) {
  // Left the script's group, so only closing the pipes ends the readers.
  const fs::path pid_file = world.file("holder.pid");
  const fs::path folder = world.script_version(
      "v2.1.0", "@out before\n@grandchild-alone " + pid_file.string() + "\n@exit 0\n");
  // The holder still has the pipes open when the script exits. A run that waited for the end of
  // the output would not return here.
  EXPECT_TRUE(start_prepare_script(run_of(folder)));
  EXPECT_EQ(stages(), (std::vector<std::string>{"start", "done"}));
  EXPECT_EQ(operation_flags().prepare_running.load(), 0);
  std::ifstream in(pid_file);
  pid_t holder = 0;
  in >> holder;
  // The holder outlives the run and has to be ended by the test. The check matters: on POSIX a
  // number of 0 would send the signal to the test's own process group.
  if (holder > 0) end_process(holder);
}

TEST_F(ScriptRuns, OverlongLinesAreCutOrDropped) {
  // Ten mebibytes without a line end go to the console copy, and the bare @progress then closes
  // that line. The report of 7/9 shows that reading picks up again afterwards. The script waits
  // for it before writing the equally long output line.
  const fs::path folder = world.script_version(
      "v2.1.0", "@log run.log\n@progress-long 10485760\n@progress\n@progress PROGRESS 7/9\n" +
                    go("seen") + "\n@out-long 10485760\n@exit 3\n");
  on_report = [&](const PrepareProgress& p) {
    if (p.stage == "translating" && p.done == 7) touch("seen");
  };
  const auto result = start_prepare_script(run_of(folder));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().why, preparation_failure_text(3));
  ASSERT_FALSE(result.error().parts.empty());
  // The long line was the last output before the exit, so it is the last line of the excerpt, cut
  // to 400 characters.
  EXPECT_EQ(result.error().parts[0].lines.back(), std::string(400, 'x'));
}

}  // namespace
}  // namespace pm
