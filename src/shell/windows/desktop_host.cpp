#include "shell/windows/desktop_host.hpp"

#include <dwmapi.h>

#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "platform/services.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "state/paths.hpp"
#include "shell/bridge_core.hpp"
#include "shell/headless_host.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_port.hpp"
#include "shell/windows/desktop_bridge.hpp"
#include "shell/windows/window_frame.hpp"

namespace pm::windows {
namespace {

constexpr wchar_t kWindowClass[] = L"PellmarMorvaLauncherWindow";
// The icon group resource of the executable.
constexpr WORD kIconResource = 32512;
// Work other threads hand to the window.
constexpr UINT kCloseMessage = WM_APP + 1;
constexpr UINT kDestroyMessage = WM_APP + 2;

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* host = reinterpret_cast<DesktopHost*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (host && host->hwnd() == hwnd) return host->handle(message, wparam, lparam);
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

bool system_primary_button_down() {
  const int key = ::GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (::GetAsyncKeyState(key) & 0x8000) != 0;
}

}  // namespace

// What other threads reach the window through: work for the window's thread goes through the
// web view's dispatch while `view` is set, under the lock, so that nothing is handed to a web
// view that is being destroyed.
struct DesktopHost::Link {
  std::mutex mutex;
  const WebviewApi* api = nullptr;
  webview_t view = nullptr;
  HWND hwnd = nullptr;

  // Runs `work` on the window's thread; dropped once the window is ending.
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex);
    if (!view) return;
    auto* job = new std::function<void()>(std::move(work));
    if (api->dispatch(view, &Link::run_job, job) != 0) delete job;
  }
  void post_message(UINT message) {
    std::lock_guard lock(mutex);
    if (hwnd) ::PostMessageW(hwnd, message, 0, 0);
  }
  static void run_job(webview_t, void* arg) {
    std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
    (*job)();
  }
};

std::string window_unavailable_text(const std::string& reason) {
  return "The launcher's window could not be opened (" + reason +
         "), so the launcher opens in the browser instead.";
}

DesktopHost::DesktopHost(const WebviewLibrary& library, const AppContext& context,
                         HostOptions options, DesktopParts parts)
    : library_(library),
      context_(context),
      options_(std::move(options)),
      parts_(std::move(parts)),
      link_(std::make_shared<Link>()) {
  link_->api = &library_.api();
  if (!parts_.primary_button_down) parts_.primary_button_down = system_primary_button_down;
}

Result<std::unique_ptr<DesktopHost>> DesktopHost::create(const WebviewLibrary& library,
                                                         const AppContext& context,
                                                         HostOptions options, DesktopParts parts) {
  std::unique_ptr<DesktopHost> host(
      new DesktopHost(library, context, std::move(options), std::move(parts)));
  if (auto built = host->build_window(); !built) return std::unexpected(built.error());
  if (auto built = host->build_web_view(); !built) return std::unexpected(built.error());
  if (!host->parts_.dialogs) host->parts_.dialogs = std::make_shared<WinDialogs>(host->hwnd_);
  host->previous_dialogs_ = services().dialogs;
  services().dialogs = host->parts_.dialogs.get();
  host->previous_shell_ = current_shell();
  set_current_shell(host.get());
  return host;
}

DesktopHost::~DesktopHost() {
  end_window_handles();
  if (current_shell() == this) set_current_shell(previous_shell_);
  if (services().dialogs == parts_.dialogs.get()) services().dialogs = previous_dialogs_;
  {
    std::lock_guard lock(link_->mutex);
    link_->view = nullptr;
    link_->hwnd = nullptr;
  }
  guard_.reset();  // its handlers go before the web view
  if (view_) library_.api().destroy(view_);
  view_ = nullptr;
  if (hwnd_) {
    HWND window = hwnd_;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    ::DestroyWindow(window);
  }
  if (background_) ::DeleteObject(background_);
}

UINT DesktopHost::dpi() const {
  const UINT value = hwnd_ ? ::GetDpiForWindow(hwnd_) : ::GetDpiForSystem();
  return value ? value : 96;
}

Status DesktopHost::build_window() {
  const WindowSettings& w = context_.window;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  background_ = ::CreateSolidBrush(RGB(w.background.r, w.background.g, w.background.b));
  HICON icon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(kIconResource),
                                               IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hIcon = icon;
  window_class.hIconSm = icon;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = background_;
  window_class.lpszClassName = kWindowClass;
  // A second host in one process (tests) finds the class there already.
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return fail("the window class could not be registered: " + last_error_text());

  // The system's frame and caption are taken away in WM_NCCALCSIZE; the styles stay for the
  // taskbar's menu, Alt+F4, snapping and the minimise and maximise animations.
  DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  if (!w.resizable) style &= ~WS_THICKFRAME;
  if (!w.maximizable) style &= ~WS_MAXIMIZEBOX;
  if (!w.minimizable) style &= ~WS_MINIMIZEBOX;
  const UINT system_dpi = ::GetDpiForSystem() ? ::GetDpiForSystem() : 96;
  const int width = scaled(w.width, system_dpi), height = scaled(w.height, system_dpi);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (w.centred) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    POINT origin{0, 0};
    if (::GetMonitorInfoW(::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
      const RECT& work = monitor.rcWork;
      x = work.left + (work.right - work.left - width) / 2;
      y = work.top + (work.bottom - work.top - height) / 2;
    }
  }
  // The icon's lookup above may have left an error of its own behind.
  ::SetLastError(ERROR_SUCCESS);
  hwnd_ = ::CreateWindowExW(WS_EX_APPWINDOW, kWindowClass, widen(w.title).c_str(), style, x, y,
                            width, height, nullptr, nullptr, instance, this);
  if (!hwnd_) return fail("the window could not be created: " + last_error_text());
  hwnd_slot_ = hwnd_;
  {
    std::lock_guard lock(link_->mutex);
    link_->hwnd = hwnd_;
  }
  // The frame recomputed without the system's caption and borders.
  ::SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (w.shadow) {
    // A sliver of the system's frame kept under the page gives the window its shadow.
    const MARGINS margins{0, 0, 1, 0};
    ::DwmExtendFrameIntoClientArea(hwnd_, &margins);
  }
  return {};
}

Status DesktopHost::build_web_view() {
  const WebviewApi& api = library_.api();
  // The library takes a pointer to the window's handle.
  view_ = api.create(0, &hwnd_slot_);
  if (!view_) return fail("the system web view (WebView2) is not available");
  {
    std::lock_guard lock(link_->mutex);
    link_->view = view_;
  }
  // Set up before the bridge is installed and before anything is shown, so that no document
  // of another origin ever finds it.
  auto guard = PageGuard::install(api.get_native_handle(view_, kWebviewNativeBrowserController),
                                  context_.window);
  if (!guard) return fail(guard.error());
  guard_ = std::move(*guard);
  api.bind(view_, std::string(kPostBinding).c_str(), &DesktopHost::on_post_entry, this);
  api.init(view_, std::string(desktop_bridge_script()).c_str());
  lay_out();
  return {};
}

void DesktopHost::show(const std::string& page_url) {
  if (!hwnd_ || !view_) return;
  ::ShowWindow(hwnd_, context_.window.focused ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
  ::UpdateWindow(hwnd_);
  lay_out();
  guard_->set_origin(origin_of(page_url));
  library_.api().navigate(view_, page_url.c_str());
}

void DesktopHost::run() {
  if (!view_ || ending_) return;
  library_.api().run(view_);
}

void DesktopHost::lay_out() {
  if (!hwnd_ || !view_) return;
  HWND widget = static_cast<HWND>(library_.api().get_native_handle(view_, kWebviewNativeWidget));
  if (!widget) return;
  RECT client{};
  ::GetClientRect(hwnd_, &client);
  const RECT area = page_area(SIZE{client.right, client.bottom}, scaled(kResizeBorder, dpi()),
                              ::IsZoomed(hwnd_) != FALSE);
  ::MoveWindow(widget, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

void DesktopHost::on_post_entry(const char* seq, const char* request, void* self) {
  static_cast<DesktopHost*>(self)->on_post(seq, request);
}

void DesktopHost::on_post(const char* seq, const char* request) {
  if (!seq || !request || ending_) return;
  std::shared_ptr<Link> link = link_;
  std::string sequence = seq;
  // Every call is answered, also one the page could not have meant, so its promise settles.
  auto settle = [link, sequence](std::string answer) {
    link->post([link, sequence, answer = std::move(answer)] {
      std::lock_guard lock(link->mutex);
      if (link->view) link->api->return_result(link->view, sequence.c_str(), 0, answer.c_str());
    });
  };
  // The bound function is in every document the web view shows: a call is the page's only
  // when the document shown at its time is of the page's origin. Asked on the window's
  // thread, while the web view hands the call over.
  if (!guard_->page_shown()) {
    settle(error_message(Json(), "the call does not come from the launcher's page"));
    return;
  }
  const Json arguments = Json::parse(request, nullptr, false);
  PageMessage message;
  if (arguments.is_array() && !arguments.empty() && arguments[0].is_string())
    message = read_page_message(arguments[0].get_ref<const std::string&>());
  // Under the message's id wherever it shows one, so that the page's promise settles.
  auto responder = std::make_shared<MessageResponder>(message.id, std::move(settle));
  route_page_message(
      std::move(message), responder, options_.handler, this,
      [this](const std::string& key, const Json& args, std::shared_ptr<Responder> responder) {
        run_shell_operation(key, args, std::move(responder));
      });
}

void DesktopHost::run_shell_operation(const std::string& key, const Json& args,
                                      std::shared_ptr<Responder> responder) {
  if (key == shell_op::event_listen) {
    // Every event goes to the page; the bridge hands it to the handlers it holds.
    responder->resolve("null");
  } else if (key == shell_op::window_minimize) {
    ::ShowWindow(hwnd_, SW_MINIMIZE);
    responder->resolve("null");
  } else if (key == shell_op::window_toggle_maximize) {
    ::ShowWindow(hwnd_, ::IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
    responder->resolve("null");
  } else if (key == shell_op::window_start_dragging) {
    start_move();
    responder->resolve("null");
  } else if (key == shell_op::window_close) {
    responder->resolve("null");
    request_close();
  } else if (key == shell_op::dialog_message || key == shell_op::dialog_open) {
    // The dialog waits for the person on a thread of its own, so that the window's thread
    // (and with it the web view) goes on while it is open.
    std::thread([dialogs = parts_.dialogs, key, args, responder] {
      if (key == shell_op::dialog_message) {
        const MessageDialogRequest request = read_message_dialog(args);
        bool yes = false;
        if (request.question)
          yes = dialogs->ask(request.title, request.message);
        else
          dialogs->message(request.title, request.message, request.kind);
        responder->resolve(message_dialog_answer(request, yes));
        return;
      }
      const OpenDialogRequest request = read_open_dialog(args);
      std::optional<std::filesystem::path> picked =
          request.directory ? dialogs->pick_folder(request.title)
                            : dialogs->pick_file(request.title, request.filters);
      std::vector<std::filesystem::path> paths;
      if (picked) paths.push_back(std::move(*picked));
      responder->resolve(open_dialog_answer(request, paths));
    }).detach();
  } else {
    responder->reject("Command " + key + " not allowed by ACL");
  }
}

void DesktopHost::start_move() {
  // The page asks on the press in its drag region; the system's own move of the window then
  // follows the pointer from where it is, as a press on a caption would. Without the button
  // held there is nothing to follow.
  if (!parts_.primary_button_down()) return;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  ::ReleaseCapture();
  ::PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void DesktopHost::send_event(const std::string& name, const Json& payload) {
  std::shared_ptr<Link> link = link_;
  link->post([link, script = deliver_script(event_message(name, payload))] {
    std::lock_guard lock(link->mutex);
    if (link->view) link->api->eval(link->view, script.c_str());
  });
}

void DesktopHost::close() { link_->post_message(kCloseMessage); }

void DesktopHost::destroy() { link_->post_message(kDestroyMessage); }

void DesktopHost::request_close() {
  if (ending_) return;
  if (!options_.on_close_request || options_.on_close_request()) destroy_now();
}

void DesktopHost::destroy_now() {
  if (ending_) return;
  ending_ = true;
  gone_ = true;
  if (hwnd_) ::ShowWindow(hwnd_, SW_HIDE);
  {
    std::lock_guard lock(link_->mutex);
    link_->hwnd = nullptr;
  }
  // Ends run(); the web view and the window are taken down by the destructor, in that order.
  if (view_) library_.api().terminate(view_);
}

LRESULT DesktopHost::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:  // Alt+F4, the taskbar's and the system menu's close
    case kCloseMessage:
      request_close();
      return 0;
    case kDestroyMessage:
      destroy_now();
      return 0;
    case WM_DESTROY:
      // The window went some other way (its thread's end): the loop ends with it.
      if (!ending_) {
        ending_ = true;
        gone_ = true;
        if (view_) library_.api().terminate(view_);
      }
      return 0;
    case WM_NCCALCSIZE:
      if (wparam) {
        // The whole window is client area; maximised, the system puts the frame outside the
        // screen, so the page is kept within it.
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        if (::IsZoomed(hwnd_)) {
          const UINT d = dpi();
          const int frame_x = ::GetSystemMetricsForDpi(SM_CXFRAME, d) +
                              ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, d);
          const int frame_y = ::GetSystemMetricsForDpi(SM_CYFRAME, d) +
                              ::GetSystemMetricsForDpi(SM_CXPADDEDBORDER, d);
          params->rgrc[0].left += frame_x;
          params->rgrc[0].right -= frame_x;
          params->rgrc[0].top += frame_y;
          params->rgrc[0].bottom -= frame_y;
        }
        return 0;
      }
      break;
    case WM_NCHITTEST: {
      RECT window{};
      ::GetWindowRect(hwnd_, &window);
      const POINT at{static_cast<short>(LOWORD(lparam)) - window.left,
                     static_cast<short>(HIWORD(lparam)) - window.top};
      if (!context_.window.resizable) return HTCLIENT;
      return frame_hit_test(SIZE{window.right - window.left, window.bottom - window.top}, at,
                            scaled(kResizeBorder, dpi()), ::IsZoomed(hwnd_) != FALSE);
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const UINT d = dpi();
      info->ptMinTrackSize.x = scaled(context_.window.min_width, d);
      info->ptMinTrackSize.y = scaled(context_.window.min_height, d);
      return 0;
    }
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      lay_out();
      return 0;
    case WM_SETFOCUS:
      // Keys go to the page.
      if (view_) {
        if (HWND widget =
                static_cast<HWND>(library_.api().get_native_handle(view_, kWebviewNativeWidget)))
          ::SetFocus(widget);
      }
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd_, message, wparam, lparam);
}

Status run_desktop_window(const AppContext& context, HostOptions options, DesktopStart start) {
  auto fall_back = [&](const std::string& reason) {
    if (start.tell) start.tell(window_unavailable_text(reason));
    return start.fallback(context, std::move(options));
  };
  auto library = WebviewLibrary::load(start.library);
  if (!library) return fall_back(library.error());
  // The page's files come from the loopback host; the page's calls and events go through
  // the window alone, which is why the address carries no token.
  HeadlessHost pages(context, HostOptions{});
  std::optional<std::filesystem::path> port_file;
  if (auto dir = launcher_dir()) port_file = *dir / "window-port";
  if (auto serving = start_on_kept_port(pages, port_file); !serving) return serving;
  auto host = DesktopHost::create(*library, context, options, std::move(start.parts));
  if (!host) {
    pages.stop();
    return fall_back(host.error());
  }
  (*host)->show("http://127.0.0.1:" + std::to_string(pages.port()) + context.window.page);
  (*host)->run();
  host->reset();
  pages.stop();
  return {};
}

}  // namespace pm::windows
