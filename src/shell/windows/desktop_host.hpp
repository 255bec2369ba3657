#pragma once
// The desktop window on Windows: a frameless Win32 window of the launcher's own holding the
// system web view (through the web view library), with the page's title bar, buttons and
// drag region. The page's calls come in through one bound function and are answered through
// its promise; events go in by script evaluation on the window's thread.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "config/app_context.hpp"
#include "platform/dialogs.hpp"
#include "shell/hosts.hpp"
#include "shell/page_protocol.hpp"
#include "shell/shell.hpp"
#include "shell/windows/page_guard.hpp"
#include "shell/windows/webview_api.hpp"

namespace pm::windows {

// What the window takes from its surroundings; tests replace them.
struct DesktopParts {
  // The native dialogs: the page's dialog operations and, while the window lives, the
  // process's Dialogs service. Empty: the system's, owned by the window.
  std::shared_ptr<Dialogs> dialogs;
  // Whether the primary mouse button is down, so that a move of the window can follow it.
  // Empty: the system's own answer.
  std::function<bool()> primary_button_down;
};

class DesktopHost final : public Shell, public MainWindow {
 public:
  // Creates the window (not yet shown) and the web view in it on the calling thread, which
  // then runs the window. Fails with the reason when the web view cannot be created (the
  // system web view is missing). While the host lives it is the current shell and its
  // dialogs are the process's Dialogs service.
  static Result<std::unique_ptr<DesktopHost>> create(const WebviewLibrary& library,
                                                     const AppContext& context, HostOptions options,
                                                     DesktopParts parts);
  ~DesktopHost() override;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Shows the window and opens `page_url` in it; the web view shows nothing of another
  // origin, and only a document of this one may call.
  void show(const std::string& page_url);
  // Runs the window's messages until it is gone.
  void run();

  HWND hwnd() const { return hwnd_; }
  bool window_gone() const { return gone_; }

  // Shell
  void send_event(const std::string& name, const Json& payload) override;
  MainWindow& main_window() override { return *this; }
  // MainWindow; both are safe from any thread and act on the window's thread.
  void close() override;
  void destroy() override;

  // The window's messages (public for the window procedure).
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  struct Link;
  DesktopHost(const WebviewLibrary& library, const AppContext& context, HostOptions options,
              DesktopParts parts);
  Status build_window();
  Status build_web_view();
  void on_post(const char* seq, const char* request);
  void run_shell_operation(const std::string& key, const Json& args,
                           std::shared_ptr<Responder> responder);
  void start_move();
  void request_close();
  void destroy_now();
  void lay_out();
  UINT dpi() const;

  static void on_post_entry(const char* seq, const char* request, void* self);

  WebviewLibrary library_;
  const AppContext& context_;
  HostOptions options_;
  DesktopParts parts_;
  std::shared_ptr<Link> link_;
  Dialogs* previous_dialogs_ = nullptr;
  Shell* previous_shell_ = nullptr;
  HWND hwnd_ = nullptr;
  HWND hwnd_slot_ = nullptr;  // what the web view is given: a pointer to the window's handle
  webview_t view_ = nullptr;
  std::unique_ptr<PageGuard> guard_;
  HBRUSH background_ = nullptr;
  bool ending_ = false;
  std::atomic<bool> gone_{false};
};

// Starts the desktop window, or the browser when it cannot be had.
struct DesktopStart {
  // The web view library, by its full path.
  std::filesystem::path library;
  // Says why the window could not be opened (a message box); tests record it instead.
  std::function<void(const std::string& text)> tell;
  // The host used instead (the page in the browser).
  std::function<Status(const AppContext&, HostOptions)> fallback;
  DesktopParts parts;
};

// The window until it is gone; when the library cannot be loaded or the web view cannot be
// created, tells why and runs the fallback instead.
Status run_desktop_window(const AppContext& context, HostOptions options, DesktopStart start);

// The sentence shown when the window cannot be opened.
std::string window_unavailable_text(const std::string& reason);

}  // namespace pm::windows
