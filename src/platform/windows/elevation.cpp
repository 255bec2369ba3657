/*
 * Runs a program with administrator rights through the shell and waits, with no time limit, for
 * its exit code. A declined prompt, a failed start and a failed wait come back as errors, while a
 * nonzero exit code is still a successful result.
 */
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <shellapi.h>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm::windows {
namespace {

// The process handle back, and a console of the program's own rather than the launcher's.
constexpr ULONG kElevatedMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NO_CONSOLE;
static_assert(kElevatedMask == 0x8040);

int shell_execute(SHELLEXECUTEINFOW* info) { return ::ShellExecuteExW(info); }

}  // namespace

ShellElevation::ShellElevation() : execute_(&shell_execute) {}

Result<int> ShellElevation::run_elevated(const std::filesystem::path& program,
                                         const std::string& arguments) {
  // `info` keeps bare pointers into these strings, so they must outlive the call.
  const std::wstring parameters = widen(arguments);
  const std::wstring folder = program.parent_path().native();
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = kElevatedMask;
  info.hwnd = nullptr;
  // The "runas" verb is what makes the shell ask for elevation.
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_HIDE;
  if (!execute_(&info)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_CANCELLED) return fail(std::string(kElevationCancelled));
    return fail(win_error_text(error));
  }
  // The shell can report success without handing back a process to wait for.
  if (info.hProcess == nullptr) return fail(std::string(kElevationDidNotStart));
  OwnedHandle process(info.hProcess);
  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
    return fail(last_error_text());
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code)) return fail(last_error_text());
  // Codes above INT_MAX turn negative: 0xFFFFFFFF becomes -1.
  return static_cast<int>(code);
}

}  // namespace pm::windows
