// Children of the Windows launcher: what their standard handles are, and which variables
// they get.
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "support/temp_dir.hpp"
#include "util/ascii.hpp"
#include "util/path_text.hpp"

namespace pm::windows {
namespace {

namespace fs = std::filesystem;

const fs::path kChild = fs::path(PM_TEST_TOOLS_DIR) / "pm_child.exe";

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string out = text.str();
  std::erase(out, '\r');
  return out;
}

// The child writes its report file under another name and renames it when done.
std::string wait_for_file(const fs::path& file) {
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < cap) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_text(file);
}

// A child in a console of its own reads and writes that console; only what the start sends
// elsewhere goes elsewhere. Other children read nothing.
TEST(WindowsLauncher, AChildWithAConsoleOfItsOwnUsesThatConsole) {
  test::TempDir temp;
  struct Case {
    bool new_console;
    bool errors_to_file;
    std::string kinds;  // of input, output and error; what a plain child's output is varies
  };
  const Case cases[] = {
      {true, false, "in=console out=console err=console"},
      {true, true, "in=console out=console err=file"},
      {false, true, "in=nul"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path report = temp.path() / ("kinds-" + std::to_string(++n) + ".txt");
    ProcessSpec spec;
    spec.program = kChild;
    spec.args = {"std-kinds", utf8_of(report), "err", "to the file"};
    spec.new_console = c.new_console;
    if (c.errors_to_file) spec.stderr_file = temp.path() / ("errors-" + std::to_string(n) + ".txt");
    WinProcessLauncher launcher;
    auto started = launcher.start(spec);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ((*started)->wait(), 0);
    const std::string kinds = wait_for_file(report);
    EXPECT_TRUE(kinds.starts_with(c.kinds)) << kinds;
    if (c.errors_to_file) {
      EXPECT_EQ(read_text(*spec.stderr_file), "to the file\n");
    }
  }
}

// Variable names are compared as Windows compares them, also outside ASCII: the child gets
// each variable once. Inherited values, even ones UTF-8 cannot spell, reach it unchanged.
TEST(WindowsLauncher, EachVariableReachesTheChildOnceUnderOneSpelling) {
  struct Restore {
    std::vector<std::wstring> names;
    ~Restore() {
      for (const auto& name : names) ::SetEnvironmentVariableW(name.c_str(), nullptr);
    }
  } restore;
  const auto put = [&](const std::wstring& name, const std::wstring& value) {
    ASSERT_TRUE(::SetEnvironmentVariableW(name.c_str(), value.c_str()));
    restore.names.push_back(name);
  };
  put(L"PMT_\x00C4RGER", L"inherited");         // PMT_ÄRGER, replaced as PMT_ärger
  put(L"PMT_\x00D6L", L"inherited");            // PMT_ÖL, removed as pmt_öl
  put(L"PMT_\x00C9T\x00C9_ONE", L"inherited");  // PMT_ÉTÉ_ONE, removed by the prefix PMT_été_
  put(L"PMT_LONE", L"a\xD800z");
  put(L"PMT_KEPT", L"kept");

  test::TempDir temp;
  ProcessSpec spec;
  spec.program = kChild;
  spec.args = {"env-all", ""};
  spec.env = {{"PMT_\xC3\xA4rger", "set"}, {"PMT_TWICE", "1"}, {"pmt_twice", "2"}};
  spec.env_remove = {"pmt_\xC3\xB6l"};
  spec.env_remove_prefixes = {"PMT_\xC3\xA9t\xC3\xA9_"};
  spec.stdout_file = temp.path() / "env.txt";
  WinProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)->wait(), 0);
  std::vector<std::string> ours;
  std::istringstream lines(read_text(temp.path() / "env.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (to_ascii_lower(line.substr(0, 4)) == "pmt_") {
      ours.push_back(line);
    }
  }
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, (std::vector<std::string>{"PMT_KEPT=kept", "PMT_LONE=a\\uD800z",
                                            "PMT_\\u00E4rger=set", "pmt_twice=2"}));
}

}  // namespace
}  // namespace pm::windows
