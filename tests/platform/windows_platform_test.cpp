// The Windows platform layer on the real system (Windows, or Wine in CI).
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "env_guard.hpp"
#include "platform/file_attributes.hpp"
#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/held_file.hpp"
#include "platform/self.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "support/temp_dir.hpp"
#include "support/test_links.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"
#include "util/unicode_text.hpp"

namespace pm::windows {
namespace {

namespace fs = std::filesystem;

// The launcher tests below drive this helper through its arguments, which it works through from
// left to right: "out" and "err" print the word after them, "env" prints a variable, and "exit"
// ends it with the code that follows.
const fs::path kChild = fs::path(PM_TEST_TOOLS_DIR) / "pm_child.exe";

// Polls every 5 ms for at most 20 seconds. The condition is tested before the clock, so one that
// already holds returns true without a sleep, and the steady clock keeps a change of the system
// time from stretching or cutting the wait.
template <class F>
bool wait_until(F&& condition) {
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > cap) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Reads in binary, so a carriage return written by the child stays in the text and callers that
// compare lines erase it first. A file that cannot be opened gives an empty string, not an error.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A process handle is signalled once its process has ended, so a zero wait that times out means it
// still runs. Opening the process is not proof enough, because an ended process can still be
// opened while someone holds a handle to it. A pid that cannot be opened counts as not running.
bool process_running(DWORD pid) {
  OwnedHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

TEST(WindowsRegistry, ReadsValuesAndSubkeysAsStored) {
  const WinRegistry registry;
  const auto build =
      registry.read(RegistryHive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                    "CurrentBuildNumber");
  ASSERT_TRUE(build);
  EXPECT_EQ(build->type, static_cast<std::uint32_t>(REG_SZ));
  // UTF-16 with its closing NUL, as stored.
  ASSERT_GE(build->bytes.size(), 4u);
  // The count constructor is needed here: a "\0\0" literal passed as a C string would end at its
  // first NUL and compare as empty.
  EXPECT_EQ(build->bytes.substr(build->bytes.size() - 2), std::string(2, '\0'));
  EXPECT_FALSE(utf16le_to_utf8(build->bytes).empty());

  EXPECT_FALSE(registry.read(RegistryHive::LocalMachine, "SOFTWARE\\Microsoft\\Windows NT",
                             "no such value here"));
  EXPECT_FALSE(registry.read(RegistryHive::CurrentUser, "Software\\no such key\\at all", "x"));

  const auto names = registry.subkey_names(RegistryHive::LocalMachine, "SOFTWARE");
  EXPECT_NE(std::find(names.begin(), names.end(), "Microsoft"), names.end());
  // A key that does not exist gives an empty list, the same answer as a key without subkeys.
  EXPECT_TRUE(registry.subkey_names(RegistryHive::CurrentUser, "Software\\no such key").empty());
}

TEST(WindowsEnvironment, VariablesAndKnownFolders) {
  test::EnvGuard guard;
  guard.set("PM_WINDOWS_TEST", "Grüße");
  const WinEnvironment env;
  EXPECT_EQ(env.var("PM_WINDOWS_TEST"), "Grüße");
  EXPECT_FALSE(env.var("PM_WINDOWS_TEST_UNSET"));

  // Each of these must be a folder that exists on the machine running the test. The assertion on
  // the optional comes first, since the checks after it dereference the path.
  for (const auto folder :
       {KnownFolder::LocalAppData, KnownFolder::UserProfile, KnownFolder::Documents,
        KnownFolder::ProgramFiles, KnownFolder::Temporary}) {
    const auto path = env.known_folder(folder);
    ASSERT_TRUE(path) << static_cast<int>(folder);
    EXPECT_TRUE(path->is_absolute()) << utf8_of(*path);
    EXPECT_TRUE(fs::is_directory(*path)) << utf8_of(*path);
  }
}

TEST(WindowsProcessList, HoldsThisTest) {
  const ToolhelpProcessList list;
  const auto processes = list.list();
  ASSERT_TRUE(processes) << processes.error();
  // Looks itself up by process id, which is unique among running processes, and only then checks
  // the name, which is the bare file name without its folder.
  const auto self = std::find_if(processes->begin(), processes->end(), [](const ProcessInfo& p) {
    return p.pid == current_process_id();
  });
  ASSERT_NE(self, processes->end());
  EXPECT_EQ(self->image_name, "pm_tests.exe");
}

TEST(WindowsLauncher, ArgumentsEnvironmentAndFolderReachTheChildAsGiven) {
  test::TempDir temp;
  fs::create_directories(temp.path() / "work");
  test::EnvGuard guard;
  guard.set("PM_INHERITED", "kept");
  guard.set("PM_REMOVED", "gone");
  guard.set("PM_PREFIXED_ONE", "gone too");

  // The arguments after "exit 0" are only printed: quotes, backslashes before quotes and at
  // the end, blanks and an empty one each come back as they were.
  ProcessSpec spec;
  spec.program = kChild;
  spec.args = {
      "args", "env",       "PM_INHERITED", "env",      "PM_REMOVED", "env",       "PM_PREFIXED_ONE",
      "env",  "PM_ADDED",  "cwd",          "exit",     "0",          "two words", "",
      "a\"b", "c:\\dir\\", "x\\\\\"y",     "tab\there"};
  // The value holds an equals sign of its own: only the first one in "PM_ADDED=a=b" parts the name
  // from the value.
  spec.env = {{"PM_ADDED", "a=b"}};
  // Spelt in lower case on purpose: it must still remove PM_REMOVED, as Windows compares variable
  // names without regard to case.
  spec.env_remove = {"pm_removed"};
  spec.env_remove_prefixes = {"PM_PREFIXED_"};
  spec.working_dir = temp.path() / "work";
  spec.stdout_file = temp.path() / "out.txt";

  WinProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  auto code = (*started)->wait();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
  // argv[0] is the program's path as the system spelt it; the rest as given.
  std::string expected;
  // "args" makes the child print one line for each argument, its own command words included, so
  // the empty argument appears as a bare "arg:" line. The lines for the variables and the folder
  // follow in the order the arguments ask for them.
  for (const auto& arg : spec.args) expected += "arg:" + arg + "\n";
  expected += "PM_INHERITED=kept\nPM_REMOVED unset\nPM_PREFIXED_ONE unset\nPM_ADDED=a=b\n" +
              (temp.path() / "work").string() + "\n";
  std::string out = read_text(temp.path() / "out.txt");
  std::erase(out, '\r');
  ASSERT_TRUE(out.starts_with("arg:")) << out;
  // Only the end of the first line is checked, as the folder in front of the program's name may be
  // spelt differently; everything after that line must match exactly.
  EXPECT_TRUE(out.substr(0, out.find('\n')).ends_with("pm_child.exe")) << out;
  EXPECT_EQ(out.substr(out.find('\n') + 1), expected);
}

TEST(WindowsLauncher, PipesCarryOutputAndStopReleasesAReader) {
  ProcessSpec spec;
  spec.program = kChild;
  spec.args = {"out", "to out", "err", "to err", "exit", "3"};
  spec.pipe_output = true;
  WinProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  auto pipes = (*started)->take_output_pipes();
  ASSERT_TRUE(pipes.out && pipes.err);
  // Collects a pipe until a read gives 0 bytes, which is the end of the output. A failed read is
  // reported and also ends the loop, so a broken pipe cannot keep it going.
  const auto drain = [](OutputPipe& pipe) {
    std::string text;
    char buffer[256];
    for (;;) {
      auto n = pipe.read(buffer, sizeof buffer);
      EXPECT_TRUE(n) << n.error();
      if (!n || *n == 0) return text;
      text.append(buffer, *n);
    }
  };
  // One pipe is drained to its end before the other is touched. That works because the child
  // writes only a few bytes to each; a child that filled the error pipe could block there and
  // never close its output.
  std::string out = drain(*pipes.out), err = drain(*pipes.err);
  std::erase(out, '\r');
  std::erase(err, '\r');
  EXPECT_EQ(out, "to out\n");
  EXPECT_EQ(err, "to err\n");
  EXPECT_EQ((*started)->wait(), 3);

  // A reader waiting on a child that keeps running is released by stop().
  spec.args = {"sleep", "600000"};
  // The spec is reused with pipe_output still set, so this child has pipes too, but it writes
  // nothing and keeps its end open.
  auto sleeper = launcher.start(spec);
  ASSERT_TRUE(sleeper) << sleeper.error();
  auto held = (*sleeper)->take_output_pipes();
  // The pause makes it likely that the main thread is already blocked in read() when stop() comes.
  // The thread uses held by reference, so it is joined while held is still alive.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    held.out->stop();
  });
  char buffer[16];
  // A stopped read looks like the end of the output: 0 bytes and no error.
  EXPECT_EQ(held.out->read(buffer, sizeof buffer), 0u);
  stopper.join();
  // Without this the sleeping child would keep running after the checks are done.
  EXPECT_TRUE((*sleeper)->kill_tree());
}

TEST(WindowsLauncher, KillTreeEndsTheChildAndWhatItStarted) {
  test::TempDir temp;
  const auto pid_file = temp.path() / "grandchild.txt";
  ProcessSpec spec;
  spec.program = kChild;
  spec.args = {"grandchild", utf8_of(pid_file), "sleep", "600000"};
  // Index 1 is the place of the pid file in args, counted from 0, so a change to the order of the
  // arguments has to be made here as well.
  spec.path_args[1] = pid_file;
  WinProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(wait_until([&] { return fs::exists(pid_file); }));
  const DWORD grandchild = static_cast<DWORD>(std::stoul(read_text(pid_file)));
  // Proves that the grandchild was alive before the kill; otherwise the last check could pass
  // without kill_tree having done anything.
  ASSERT_TRUE(process_running(grandchild));

  ASSERT_TRUE((*started)->kill_tree());
  EXPECT_TRUE((*started)->wait());
  // Polled rather than checked once, because a terminated process may take a moment to be gone
  // after the call returns.
  EXPECT_TRUE(wait_until([&] { return !process_running(grandchild); }));
}

TEST(WindowsLauncher, AProgramThatCannotStartIsAnError) {
  ProcessSpec spec;
  spec.program = fs::path(PM_TEST_TOOLS_DIR) / "no-such-program.exe";
  WinProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_FALSE(started);
  // 2 is ERROR_FILE_NOT_FOUND. Only the number is compared, as the wording in front of it depends
  // on the system and its language.
  EXPECT_NE(started.error().find("(os error 2)"), std::string::npos) << started.error();
}

TEST(WindowsSystemInfo, MemoryAndDisk) {
  const WinSystemInfo system;
  const auto memory = system.memory();
  ASSERT_TRUE(memory) << memory.error();
  EXPECT_GT(memory->total_physical, 0u);
  EXPECT_LE(memory->available_physical, memory->total_physical);
  EXPECT_LE(memory->commit_used, memory->commit_limit);
  test::TempDir temp;
  const auto free = system.free_disk_bytes(temp.path());
  ASSERT_TRUE(free) << free.error();
  EXPECT_GT(*free, 0u);
  // A folder that is missing is an error; the free space of the disk it would be on is not given
  // in its place.
  EXPECT_FALSE(system.free_disk_bytes(temp.path() / "missing" / "folder"));
}

// The message is the system's own (Windows and Wine word them differently), without the
// closing full stop and line end it comes with.
TEST(WindowsErrors, TextsComeFromTheSystem) {
  for (const DWORD code : {DWORD{ERROR_FILE_NOT_FOUND}, DWORD{ERROR_ACCESS_DENIED}}) {
    const std::string text = os_error_text(static_cast<int>(code));
    // For ERROR_FILE_NOT_FOUND the suffix is " (os error 2)"; cutting it off leaves the system's
    // message alone for the checks below.
    const std::string suffix = " (os error " + std::to_string(code) + ")";
    ASSERT_TRUE(text.ends_with(suffix)) << text;
    const std::string message = text.substr(0, text.size() - suffix.size());
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_FALSE(message.ends_with(".")) << text;
  }
  // An errno code of the standard library is never read as the Win32 code of that number.
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::file_exists)),
            "File exists (os error 17)");
  // The system category carries Win32 codes, so this error must read the same as the plain code,
  // unlike the errno value above.
  EXPECT_EQ(os_error_text(std::error_code(ERROR_ALREADY_EXISTS, std::system_category())),
            os_error_text(ERROR_ALREADY_EXISTS));
}

// Names outside ASCII reach the system as they are and come back the same.
TEST(WindowsFiles, NonAsciiNamesRoundTrip) {
  test::TempDir temp;
  // The last character before ".txt" lies beyond U+FFFF: four bytes in UTF-8 and a surrogate pair
  // in UTF-16, so both halves have to survive the conversion each way.
  const std::string name = "Grüße 日本 \xF0\x9F\x8E\xAE.txt";
  const auto file = temp.path() / path_from_utf8(name);
  ASSERT_TRUE(write_file_durably(file, "content"));
  EXPECT_EQ(read_whole_file(file), "content");
  const auto listed = list_folder(temp.path());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(utf8_of(listed->front().name), name);
  EXPECT_EQ(listed->front().kind, FolderEntry::Kind::File);
  // "content" is 7 bytes long.
  EXPECT_EQ(listed->front().size, 7u);

  const auto renamed = temp.path() / path_from_utf8("Ärger.txt");
  ASSERT_TRUE(rename_path(file, renamed));
  EXPECT_TRUE(is_plain_file(renamed));
  EXPECT_FALSE(path_is_taken(file));

  // A folder in the file's place is an error, never empty content; a missing file is none.
  EXPECT_FALSE(read_whole_file(temp.path()));
  // One path lacks only the file, the other its parent folder too, which Windows can report with a
  // different error code. Both must give a successful result that holds no value.
  for (const auto& missing : {temp.path() / "missing", temp.path() / "missing" / "deeper"}) {
    const auto read = read_file_if_present(missing);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(*read);
  }
  // The renamed file already has this name, and create_new must refuse it instead of opening or
  // emptying it.
  EXPECT_FALSE(OutputFile::create_new(renamed));
}

// target/keep.txt and holder/link, a junction to target.
void make_link_fixture(const fs::path& root) {
  fs::create_directories(root / "target");
  fs::create_directories(root / "holder");
  std::ofstream(root / "target" / "keep.txt") << "kept";
  test::make_test_folder_link(root / "target", root / "holder" / "link");
}

TEST(WindowsFiles, LinksAreSeenAsLinksAndRemovalLeavesTheTarget) {
  test::TempDir temp;
  const fs::path root = temp.path();
  PM_NEED_FOLDER_LINKS();
  make_link_fixture(root);
  const auto link = root / "holder" / "link";
  const auto kept = root / "target" / "keep.txt";
  ASSERT_TRUE(fs::exists(kept));

  std::error_code ec;
  // A junction is no symbolic link to Windows, yet it has to be reported as one here, so that
  // callers need to know only one kind of link.
  EXPECT_EQ(entry_type(link, ec), fs::file_type::symlink);
  const auto entry = entry_attributes(link);
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->reparse_point);
  EXPECT_TRUE(entry->name_surrogate);
  EXPECT_FALSE(is_plain_folder(link));
  EXPECT_TRUE(path_is_taken(link));
  // Reads through the link, so the answer describes the target: a directory without a reparse
  // point, where entry_attributes above described the link itself.
  const auto followed = followed_attributes(link);
  EXPECT_EQ(followed.outcome, AttributeRead::Read);
  EXPECT_TRUE(followed.attributes.directory);
  EXPECT_FALSE(followed.attributes.reparse_point);
  const auto listed = list_folder(root / "holder");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().kind, FolderEntry::Kind::Link);

  // The removal takes the link, never what it points at.
  ASSERT_TRUE(remove_tree(root / "holder"));
  EXPECT_FALSE(path_is_taken(root / "holder"));
  // A removal that walked through the junction would have deleted this file.
  EXPECT_EQ(read_text(kept), "kept");
}

TEST(WindowsFiles, HeldFileRefusesALinkAndKeepsOthersFromWriting) {
  test::TempDir temp;
  const auto file = temp.path() / "held.bin";
  ASSERT_TRUE(write_file_durably(file, "held bytes"));
  auto held = HeldFile::open(file);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->read_all(), "held bytes");
  // Opening for truncation must fail while the file is held. Had it succeeded, the second read_all
  // below would find the content gone; that read also shows that each call starts from the
  // beginning of the file.
  EXPECT_FALSE(OutputFile::create_or_truncate(file));
  EXPECT_EQ(held->read_all(), "held bytes");

  PM_NEED_FOLDER_LINKS();
  make_link_fixture(temp.path() / "links");
  // The target is an ordinary folder that exists, reached here only through the junction.
  EXPECT_FALSE(HeldFile::open(temp.path() / "links" / "holder" / "link"));
}

TEST(WindowsClock, LocalOffsetIsWholeQuarterHours) {
  const SystemClock clock;
  const auto now = clock.unix_now();
  // The two clocks are read one after the other, so up to 5 seconds between them are allowed.
  EXPECT_NEAR(static_cast<double>(now),
              static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count()),
              5.0);
  const auto offset = clock.utc_offset_at(now);
  // Offsets are in seconds, and 900 of them are a quarter of an hour: UTC+5:45 is 20700, which is
  // 23 times 900. The limit below is UTC+14, the farthest zone from UTC.
  EXPECT_EQ(offset % 900, 0);
  EXPECT_LE(std::abs(offset), 14 * 3600);
}

TEST(WindowsSelf, ExecutableAndProcessId) {
  const auto exe = current_executable_path();
  ASSERT_TRUE(exe);
  // This check and the one in the process list test depend on the test program keeping this file
  // name.
  EXPECT_EQ(exe->filename(), "pm_tests.exe");
  EXPECT_EQ(current_process_id(), ::GetCurrentProcessId());
}

}  // namespace
}  // namespace pm::windows
