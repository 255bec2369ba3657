// The elevated start, with the shell call played by a stand-in that keeps its contract: it
// fills in the process handle on success, and sets the last error when it fails.
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <gtest/gtest.h>
#include <shellapi.h>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "util/os_error.hpp"

namespace pm::windows {
namespace {

namespace fs = std::filesystem;

enum class Outcome { Runs, Declined, NoProcess, NotFound };

struct Asked {
  ULONG mask = 0;
  std::wstring verb, file, parameters, directory;
  bool directory_given = false;
  int show = -1;
  HWND window = reinterpret_cast<HWND>(1);
};

Outcome g_outcome = Outcome::Runs;
Asked g_asked;

// Starts the test tool that ends with code 7, as the shell would start the program.
int stand_in(SHELLEXECUTEINFOW* info) {
  g_asked.mask = info->fMask;
  g_asked.verb = info->lpVerb ? info->lpVerb : L"";
  g_asked.file = info->lpFile ? info->lpFile : L"";
  g_asked.parameters = info->lpParameters ? info->lpParameters : L"";
  g_asked.directory_given = info->lpDirectory != nullptr;
  g_asked.directory = info->lpDirectory ? info->lpDirectory : L"";
  g_asked.show = info->nShow;
  g_asked.window = info->hwnd;
  switch (g_outcome) {
    case Outcome::Declined:
      ::SetLastError(ERROR_CANCELLED);
      return FALSE;
    case Outcome::NotFound:
      ::SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    case Outcome::NoProcess:
      info->hProcess = nullptr;
      return TRUE;
    case Outcome::Runs:
      break;
  }
  const fs::path child = fs::path(PM_TEST_TOOLS_DIR) / "pm_child.exe";
  std::wstring line = L"\"" + child.native() + L"\" exit 7";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(child.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    return FALSE;
  }
  ::CloseHandle(process.hThread);
  info->hProcess = process.hProcess;
  return TRUE;
}

TEST(WindowsElevation, AsksTheShellForAHiddenRunInAConsoleOfItsOwn) {
  struct Case {
    Outcome outcome;
    fs::path program;
    std::wstring folder;
    Result<int> answer;
  };
  const Case cases[] = {
      {Outcome::Runs, L"C:\\work\\vc_redist.x64.exe", L"C:\\work", 7},
      {Outcome::Runs, L"setup.exe", L"", 7},  // no folder: an empty folder text
      {Outcome::Declined, L"C:\\work\\vc_redist.x64.exe", L"C:\\work", fail("cancelled")},
      {Outcome::NoProcess, L"C:\\work\\vc_redist.x64.exe", L"C:\\work",
       fail("the program did not start")},
      {Outcome::NotFound, L"C:\\work\\vc_redist.x64.exe", L"C:\\work",
       fail(os_error_text(ERROR_FILE_NOT_FOUND))},
  };
  for (const Case& c : cases) {
    g_outcome = c.outcome;
    g_asked = {};
    ShellElevation elevation(&stand_in);
    const auto answer = elevation.run_elevated(c.program, "/install /quiet /norestart");
    EXPECT_EQ(answer, c.answer) << c.program.string();
    // The process handle back, and no console shared with the launcher.
    EXPECT_EQ(g_asked.mask, 0x8040u);
    EXPECT_EQ(g_asked.verb, L"runas");
    EXPECT_EQ(g_asked.file, c.program.native());
    EXPECT_EQ(g_asked.parameters, L"/install /quiet /norestart");
    EXPECT_TRUE(g_asked.directory_given);
    EXPECT_EQ(g_asked.directory, c.folder);
    EXPECT_EQ(g_asked.show, SW_HIDE);
    EXPECT_EQ(g_asked.window, nullptr);
  }
}

}  // namespace
}  // namespace pm::windows
