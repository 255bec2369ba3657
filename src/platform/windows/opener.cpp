#include <windows.h>
// The system headers below build on the types of windows.h.
#include <shellapi.h>
#include <shlobj.h>

#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "util/os_error.hpp"

namespace pm::windows {
namespace {

Status shell_open(const std::wstring& target) {
  // ShellExecuteW answers a value above 32 on success, else an error code of its own
  // that matches the system's codes for the common cases.
  const auto rc = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc > 32) return {};
  const DWORD error = ::GetLastError();
  return fail(win_error_text(error != ERROR_SUCCESS ? error : static_cast<DWORD>(rc)));
}

}  // namespace

Status ShellOpener::open_url(const std::string& url) {
  // Only web addresses are handed on, so that a text from elsewhere never starts a program.
  if (!url.starts_with("https://") && !url.starts_with("http://")) {
    return fail("not a web address: " + url);
  }
  return shell_open(widen(url));
}

Status ShellOpener::open_path(const std::filesystem::path& path) {
  return shell_open(path.native());
}

Status ShellOpener::reveal(const std::filesystem::path& file) {
  std::error_code ec;
  const auto full = std::filesystem::absolute(file, ec);
  if (ec) return fail(os_error_text(ec));
  PIDLIST_ABSOLUTE item = ::ILCreateFromPathW(full.c_str());
  if (item == nullptr) return open_path(full.parent_path());
  const bool init = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  const HRESULT hr = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
  ::ILFree(item);
  if (init) ::CoUninitialize();
  if (FAILED(hr)) return open_path(full.parent_path());
  return {};
}

}  // namespace pm::windows
