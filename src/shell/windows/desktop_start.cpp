// The desktop host of the Windows build: the launcher's own window on the system web view,
// or, where the web view library, its C++ runtime or the system web view is missing, the
// page in the browser after a message saying so.
#include <windows.h>

#include <cstdio>

#include "platform/self.hpp"
#include "platform/windows/win_text.hpp"
#include "shell/hosts.hpp"
#include "shell/windows/browser_host.hpp"
#include "shell/windows/desktop_host.hpp"

namespace pm {

// The library is the one beside the executable, which the build puts there.
Status run_desktop_host(const AppContext& context, HostOptions options) {
  windows::DesktopStart start;
  if (auto exe = current_executable_path()) start.library = exe->parent_path() / L"libwebview.dll";
  start.tell = [title = context.identity.product_name](const std::string& text) {
    ::MessageBoxW(nullptr, windows::widen(text).c_str(), windows::widen(title).c_str(),
                  MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  };
  start.fallback = windows::run_browser_host;
  return windows::run_desktop_window(context, std::move(options), std::move(start));
}

// A Windows session always has a desktop to open the window (or the browser) on.
bool display_available() { return true; }

void attach_parent_console() {
  auto usable = [](DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
  };
  const bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
  // Output already going to a file or a pipe stays there.
  if (out && err) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) (void)std::freopen("CONOUT$", "w", stdout);
  if (!err) (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace pm
