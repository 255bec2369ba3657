/*
 * Starts real child processes through PosixProcessLauncher and checks what they were given, what
 * they wrote and how they ended. child() builds a spec for the pm_child helper, whose arguments
 * are commands it carries out in order, and the answers come back through redirected files, pipes
 * and exit codes. Grandchildren report their process ids through files, which pid_in waits for.
 * Because processes end on their own schedule, the tests poll with wait_until and tell two states
 * apart: ended() accepts a zombie, vanished() wants it reaped. The last tests look for such
 * children in the process list read from /proc.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "env_guard.hpp"
#include "platform/posix/parsers.hpp"
#include "platform/posix/posix_platform.hpp"
#include "platform/posix/proc_files.hpp"
#include "support/temp_dir.hpp"

namespace pm::posix {
namespace {

const std::filesystem::path kChild = std::filesystem::path(PM_TEST_TOOLS_DIR) / "pm_child";

// Polls every 5 ms for up to 20 seconds. The condition is tried before the clock, so it runs at
// least once even on a stalled machine. Running out of time only answers false, so a caller has to
// assert on the result.
template <class F>
bool wait_until(F&& condition) {
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > cap) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A file that cannot be opened gives an empty text, not an error, so a comparison with the
// expected text fails visibly.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// No /proc entry at all: ended and reaped.
bool vanished(std::uint32_t pid) {
  // A zombie still has its /proc entry, so this holds only once somebody has collected the exit
  // status.
  return !std::filesystem::exists("/proc/" + std::to_string(pid));
}

// Ended; a zombie whose parent is gone waits for whoever reaps orphans here.
bool ended(std::uint32_t pid) {
  // A stat file that cannot be read counts as ended too, since the entry may go between two polls.
  const auto stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
  return !stat || parse_stat_state(*stat) == 'Z';
}

// The appearance of the file tells the test that the grandchild has been started. If it never
// appears, the text is empty and stoul throws, which ends the test as failed.
std::uint32_t pid_in(const std::filesystem::path& file) {
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file); })) << file;
  return static_cast<std::uint32_t>(std::stoul(read_text(file)));
}

// wait_for's answer, with an error shown as a failure.
std::optional<int> waited_for(ChildProcess& process, std::chrono::milliseconds timeout) {
  // There are two layers here: the outer one is an error of the call, the inner one is empty while
  // the child still runs. An error is recorded as a failure first and then flattened to "still
  // running", so callers compare one optional only.
  auto answer = process.wait_for(timeout);
  EXPECT_TRUE(answer) << answer.error();
  return answer.value_or(std::nullopt);
}

// With no arguments the helper ends with code 0 at once. Redirection and environment are left at
// their defaults for the test to fill in.
ProcessSpec child(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = kChild;
  spec.args = std::move(args);
  return spec;
}

TEST(PosixLauncher, PassesArgumentsEnvironmentAndWorkingFolder) {
  test::TempDir temp;
  std::filesystem::create_directories(temp.path() / "work");
  // These are set in the test's own process, because the child starts from a copy of that
  // environment. Each name stands for one rule: left alone, removed, or overridden by the spec.
  test::EnvGuard guard;
  guard.set("PM_INHERITED", "kept");
  guard.set("PM_REMOVED", "gone");
  guard.set("PM_REPLACED", "old");

  // The arguments after "exit 0" are only printed; each reaches the child as it stands.
  auto spec = child({"args", "env", "PM_INHERITED", "env", "PM_REMOVED", "env", "PM_REPLACED",
                     "env", "PM_ADDED", "cwd", "exit", "0", "two words", "", "$HOME;|*"});
  // The value "a=b" holds an equals sign itself, so a name must be split from its value at the
  // first one.
  spec.env = {{"PM_REPLACED", "new"}, {"PM_ADDED", "a=b"}};
  spec.env_remove = {"PM_REMOVED"};
  spec.working_dir = temp.path() / "work";
  spec.stdout_file = temp.path() / "out.txt";

  PosixProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  auto code = (*started)->wait();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  // The helper lists its arguments first, beginning with its own path, and then the output of the
  // commands. The bare "arg:" line is the empty argument, which must not be dropped, and
  // "$HOME;|*" comes through unexpanded, as it would not if a shell stood in between.
  EXPECT_EQ(read_text(temp.path() / "out.txt"),
            "arg:" + kChild.string() +
                "\narg:args\narg:env\narg:PM_INHERITED\narg:env\narg:PM_REMOVED\narg:env\n"
                "arg:PM_REPLACED\narg:env\narg:PM_ADDED\narg:cwd\narg:exit\narg:0\n"
                "arg:two words\narg:\narg:$HOME;|*\n"
                "PM_INHERITED=kept\nPM_REMOVED unset\nPM_REPLACED=new\nPM_ADDED=a=b\n" +
                (temp.path() / "work").string() + "\n");
}

TEST(PosixLauncher, RedirectsOutputAsAsked) {
  test::TempDir temp;
  const auto out = temp.path() / "out.txt";
  const auto err = temp.path() / "err.txt";
  PosixProcessLauncher launcher;
  // The spec is taken by value, so a test can change one field and run it again. A failed ASSERT
  // leaves only this lambda, not the test around it.
  const auto run = [&](ProcessSpec spec) {
    auto started = launcher.start(spec);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)->wait(), 0);
  };

  // Separate files, truncated.
  std::ofstream(out) << "old\n";
  auto spec = child({"out", "to out", "err", "to err"});
  spec.stdout_file = out;
  spec.stderr_file = err;
  run(spec);
  EXPECT_EQ(read_text(out), "to out\n");
  EXPECT_EQ(read_text(err), "to err\n");

  // Appended.
  spec.append_output = true;
  // The files still hold the line of the first run, so two equal lines show that nothing was
  // truncated.
  run(spec);
  EXPECT_EQ(read_text(out), "to out\nto out\n");
  EXPECT_EQ(read_text(err), "to err\nto err\n");

  // Both into one file, in the order written.
  auto merged = child({"out", "1", "err", "2", "out", "3"});
  merged.stdout_file = temp.path() / "merged.txt";
  merged.stderr_to_stdout = true;
  run(merged);
  EXPECT_EQ(read_text(temp.path() / "merged.txt"), "1\n2\n3\n");

  // The same file named twice is opened once, so neither stream overwrites the other.
  auto same = child({"out", "1", "err", "2", "out", "3"});
  // Opened twice, each stream would have its own offset: "1" goes to the start, "2" overwrites it
  // from offset 0 and "3" follows at offset 2, leaving only "2" and "3". One shared opening has
  // one offset and keeps all three lines.
  same.stdout_file = same.stderr_file = temp.path() / "same.txt";
  run(same);
  EXPECT_EQ(read_text(temp.path() / "same.txt"), "1\n2\n3\n");
}

// Everything a pipe carries until its end.
std::string read_to_end(OutputPipe& pipe) {
  std::string text;
  char buffer[7];  // small, so that reads end inside lines
  for (;;) {
    auto got = pipe.read(buffer, sizeof buffer);
    EXPECT_TRUE(got) << got.error();
    // Zero bytes mean that the writing ends are closed. An error also ends the loop, after being
    // recorded, so a broken pipe cannot make it spin.
    if (!got || *got == 0) return text;
    text.append(buffer, *got);
  }
}

TEST(PosixLauncher, PipesCarryOutputAndErrorApart) {
  auto spec = child({"out", "one", "err", "two", "out", "three", "exit", "4"});
  spec.pipe_output = true;
  // pipe_output wins over a file name, so this file must not be created; the relative path would
  // put it in the current folder.
  spec.stdout_file = "ignored-when-piped.txt";
  PosixProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  auto pipes = (*started)->take_output_pipes();
  ASSERT_TRUE(pipes.out && pipes.err);
  std::string err;
  // Each pipe gets its own reader. Read one after the other, a child blocked on a full error pipe
  // would never close its output, and both sides would wait forever. The text is looked at only
  // after the join, so it needs no lock.
  std::thread error_reader([&] { err = read_to_end(*pipes.err); });
  EXPECT_EQ(read_to_end(*pipes.out), "one\nthree\n");
  error_reader.join();
  EXPECT_EQ(err, "two\n");
  EXPECT_EQ((*started)->wait(), 4);
  EXPECT_FALSE(std::filesystem::exists("ignored-when-piped.txt"));
  // Handed over once.
  EXPECT_FALSE((*started)->take_output_pipes().out);
}

TEST(PosixLauncher, StopReleasesAReaderWhileAnotherProcessHoldsThePipe) {
  test::TempDir temp;
  // The grandchild leaves the group and keeps the inherited pipe open after the child ends.
  auto spec = child({"out", "before", "grandchild-alone", (temp.path() / "pid").string()});
  spec.pipe_output = true;
  PosixProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  auto pipes = (*started)->take_output_pipes();
  // The wait follows the child and not the pipe, so it answers while the grandchild still holds
  // the writing end.
  EXPECT_EQ((*started)->wait(), 0);
  const auto holder = pid_in(temp.path() / "pid");
  std::mutex mutex;
  std::string out;
  std::atomic<bool> ended_reading{false};
  std::thread reader([&] {
    char buffer[64];
    // The loop ends on an error as well as on zero bytes. Both paths reach the flag below, so the
    // flag tells only that reading is over.
    while (auto got = pipes.out->read(buffer, sizeof buffer)) {
      if (*got == 0) break;
      std::lock_guard lock(mutex);
      out.append(buffer, *got);
    }
    ended_reading = true;
  });
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return out == "before\n";
  }));
  EXPECT_FALSE(ended_reading.load());  // the holder keeps the pipe open
  // The grandchild is still alive, so no end of file is coming; without this call the join below
  // would hang.
  pipes.out->stop();
  reader.join();
  // Later reads answer the end at once.
  char byte;
  EXPECT_EQ(pipes.out->read(&byte, 1), 0u);
  ::kill(static_cast<pid_t>(holder), SIGKILL);
  EXPECT_TRUE(wait_until([&] { return ended(holder); }));
}

TEST(PosixLauncher, RemovesInheritedVariablesByPrefixInAnyCase) {
  test::EnvGuard guard;
  guard.set("PM_PREFIXED_A", "a");
  guard.set("pm_prefixed_b", "b");
  // This name is shorter than the prefix "PM_PREFIXED_" and only begins like it, so it has to
  // survive.
  guard.set("PM_PREFIX", "short");
  auto spec = child({"env", "PM_PREFIXED_A", "env", "pm_prefixed_b", "env", "PM_PREFIX", "env",
                     "PM_PREFIXED_SET"});
  spec.env_remove_prefixes = {"PM_PREFIXED_"};
  // The spec's own variable carries the removed prefix too. It must reach the child, so the
  // removal applies to inherited variables and not to those set here.
  spec.env = {{"PM_PREFIXED_SET", "given"}};
  spec.pipe_output = true;
  PosixProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  auto pipes = (*started)->take_output_pipes();
  EXPECT_EQ(read_to_end(*pipes.out),
            "PM_PREFIXED_A unset\npm_prefixed_b unset\nPM_PREFIX=short\nPM_PREFIXED_SET=given\n");
  EXPECT_EQ((*started)->wait(), 0);
}

TEST(PosixLauncher, AnswersExitCodesAndSignals) {
  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  // A death by signal is answered as 128 plus its number, as shells do: SIGTERM (15) gives 143 and
  // SIGKILL (9) gives 137. 255 is the largest code an exit status can carry.
  const Case cases[] = {
      {{}, 0},
      {{"exit", "3"}, 3},
      {{"exit", "255"}, 255},
      {{"signal", std::to_string(SIGTERM)}, 128 + SIGTERM},
      {{"signal", std::to_string(SIGKILL)}, 128 + SIGKILL},
  };
  PosixProcessLauncher launcher;
  for (const auto& c : cases) {
    auto started = launcher.start(child(c.args));
    ASSERT_TRUE(started) << started.error();
    auto& process = **started;
    EXPECT_EQ(process.wait(), c.expected) << testing::PrintToString(c.args);
    // Waiting again answers the same; wait_for too.
    EXPECT_EQ(process.wait(), c.expected);
    // The kernel hands out an exit status once, so later calls have to answer from a remembered
    // value. With a zero timeout there is no time to wait either.
    EXPECT_EQ(waited_for(process, std::chrono::milliseconds(0)), c.expected);
    EXPECT_TRUE(vanished(process.pid()));
  }
}

TEST(PosixLauncher, WaitForTimesOutThenKillEndsTheChild) {
  PosixProcessLauncher launcher;
  auto started = launcher.start(child({"sleep", "600000"}));
  ASSERT_TRUE(started) << started.error();
  auto& process = **started;
  // The sleep far outlasts the test, so an empty answer here means the timeout passed, and the
  // later end can come only from the kill.
  EXPECT_EQ(waited_for(process, std::chrono::milliseconds(20)), std::nullopt);
  ASSERT_TRUE(process.kill_tree());
  EXPECT_EQ(process.wait(), 128 + SIGKILL);
  EXPECT_TRUE(vanished(process.pid()));
  // Killing what has ended and been reaped is no error.
  EXPECT_TRUE(process.kill_tree());
  EXPECT_EQ(process.wait(), 128 + SIGKILL);
}

TEST(PosixLauncher, KillFromAnotherThreadEndsAWaitInProgress) {
  PosixProcessLauncher launcher;
  auto started = launcher.start(child({"sleep", "600000"}));
  ASSERT_TRUE(started) << started.error();
  auto& process = **started;
  // Starting from a failure makes a waiter that never stored its answer show up in the comparison.
  Result<int> waited = fail("not waited");
  // The kill may come before or after this thread has entered wait(); both orders have to give
  // 137.
  std::thread waiter([&] { waited = process.wait(); });
  ASSERT_TRUE(process.kill_tree());
  waiter.join();
  EXPECT_EQ(waited, 128 + SIGKILL);
  EXPECT_TRUE(vanished(process.pid()));
}

TEST(PosixLauncher, WaitForSeesAnEndWithinTheTimeout) {
  PosixProcessLauncher launcher;
  auto started = launcher.start(child({"sleep", "30", "exit", "7"}));
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(waited_for(**started, std::chrono::seconds(20)), 7);
}

TEST(PosixLauncher, KillTreeEndsGrandchildrenInsideAndOutsideTheGroup) {
  test::TempDir temp;
  PosixProcessLauncher launcher;
  auto started =
      launcher.start(child({"grandchild", (temp.path() / "in").string(), "grandchild-alone",
                            (temp.path() / "out").string(), "sleep", "600000"}));
  ASSERT_TRUE(started) << started.error();
  auto& process = **started;
  const auto in_group = pid_in(temp.path() / "in");
  const auto own_session = pid_in(temp.path() / "out");
  // The second grandchild really left the group: only the parent links find it.
  ASSERT_TRUE(wait_until([&] {
    // A process whose group id equals its own id leads its own group. This is polled because the
    // pid file alone does not show that the move has happened.
    return ::getpgid(static_cast<pid_t>(own_session)) == static_cast<pid_t>(own_session);
  }));
  // Both must be alive before the kill, or the checks after it would pass without proving
  // anything.
  ASSERT_FALSE(ended(in_group));
  ASSERT_FALSE(ended(own_session));

  ASSERT_TRUE(process.kill_tree());
  EXPECT_EQ(process.wait(), 128 + SIGKILL);
  EXPECT_TRUE(vanished(process.pid()));
  // The exit code above belongs to the child alone. The grandchildren may take a moment longer,
  // and who reaps them is not up to the launcher, so a zombie is enough.
  EXPECT_TRUE(wait_until([&] { return ended(in_group); }));
  EXPECT_TRUE(wait_until([&] { return ended(own_session); }));
}

TEST(PosixLauncher, KillTreeAfterTheChildEndedStillEndsItsGroup) {
  test::TempDir temp;
  PosixProcessLauncher launcher;
  auto started = launcher.start(child({"grandchild", (temp.path() / "in").string()}));
  ASSERT_TRUE(started) << started.error();
  auto& process = **started;
  const auto grandchild = pid_in(temp.path() / "in");
  // With the child reaped, no parent link leads from it to the grandchild any more. Only the
  // process group, which lasts as long as it has a member, still connects them.
  EXPECT_EQ(process.wait(), 0);
  ASSERT_FALSE(ended(grandchild));
  ASSERT_TRUE(process.kill_tree());
  EXPECT_TRUE(wait_until([&] { return ended(grandchild); }));
}

TEST(PosixLauncher, ChildNobodyWaitsForLeavesNoZombie) {
  PosixProcessLauncher launcher;
  // The ids are copied out because the process handles are destroyed at the end of the block
  // below.
  std::uint32_t running_pid = 0, ended_pid = 0;
  {
    auto running = launcher.start(child({"sleep", "50"}));
    auto finished = launcher.start(child({}));
    ASSERT_TRUE(running && finished);
    running_pid = (*running)->pid();
    ended_pid = (*finished)->pid();
    // One handle is dropped after its child has certainly ended, the other normally while its
    // child still sleeps. Neither child is waited for.
    ASSERT_TRUE(wait_until([&] { return ended(ended_pid); }));
  }
  EXPECT_TRUE(wait_until([&] { return vanished(ended_pid); }));
  EXPECT_TRUE(wait_until([&] { return vanished(running_pid); }));
}

TEST(PosixLauncher, FailedStartsAnswerTheSystemError) {
  test::TempDir temp;
  const auto no_such_file = os_error_text(ENOENT);
  PosixProcessLauncher launcher;
  // A start that unexpectedly succeeds gives the text "started", so the comparison fails with a
  // readable message.
  const auto error_of = [&](const ProcessSpec& spec) {
    auto started = launcher.start(spec);
    return started ? std::string("started") : started.error();
  };
  ProcessSpec missing;
  missing.program = temp.path() / "no-such-program";
  EXPECT_EQ(error_of(missing), no_such_file);
  EXPECT_EQ(no_such_file, "No such file or directory (os error 2)");

  ProcessSpec on_path;
  on_path.program = "pm-no-such-program-on-path";
  EXPECT_EQ(error_of(on_path), no_such_file);

  auto bad_folder = child({});
  bad_folder.working_dir = temp.path() / "missing";
  // The program itself exists here; the missing working folder alone must make start() fail,
  // rather than surface later as an exit code.
  EXPECT_EQ(error_of(bad_folder), no_such_file);

  auto bad_output = child({});
  bad_output.stdout_file = temp.path() / "missing" / "out.txt";
  EXPECT_EQ(error_of(bad_output), no_such_file);

  // A file made through a stream has no execute permission, so running it is refused with EACCES.
  std::ofstream(temp.path() / "not-executable") << "data";
  ProcessSpec not_executable;
  not_executable.program = temp.path() / "not-executable";
  EXPECT_EQ(error_of(not_executable), os_error_text(EACCES));
}

TEST(ProcProcessList, FindsAStartedChildByItsImageName) {
  test::TempDir temp;
  // The second name is longer than the 15 characters the kernel keeps in comm.
  const std::string names[] = {"pellmar-amd.exe", "a-process-name-longer-than-comm.exe"};
  PosixProcessLauncher launcher;
  ProcProcessList list;
  for (const auto& name : names) {
    std::filesystem::copy_file(kChild, temp.path() / name);
    auto spec = child({"sleep", "600000"});
    spec.program = temp.path() / name;
    auto started = launcher.start(spec);
    ASSERT_TRUE(started) << started.error();
    auto& process = **started;
    // Takes a fresh list on each call and looks the child up by its pid, so other processes of the
    // same name do not matter. An empty name means that the pid is not listed.
    const auto listed = [&] {
      auto processes = list.list();
      EXPECT_TRUE(processes) << processes.error();
      for (const auto& p : *processes) {
        if (p.pid == process.pid()) return p.image_name;
      }
      return std::string();
    };
    EXPECT_EQ(listed(), name);
    ASSERT_TRUE(process.kill_tree());
    // The wait has to come before the second look, because a killed child that is not yet reaped
    // still has its /proc entry.
    ASSERT_EQ(process.wait(), 128 + SIGKILL);
    EXPECT_EQ(listed(), "");
  }
}

TEST(ProcProcessList, UnreadableProcRootIsAnError) {
  test::TempDir temp;
  // An unreadable root must be told apart from a system without processes, so an empty list would
  // be the wrong answer.
  auto processes = ProcProcessList(temp.path() / "no-proc").list();
  ASSERT_FALSE(processes);
  EXPECT_EQ(processes.error(), os_error_text(ENOENT));
}

}  // namespace
}  // namespace pm::posix
