// A stand-in of the web view library with the same C interface, for the window's tests: it
// records what the host asks of it and plays the page's side when the test says so. It draws
// no page; its "web view" is a plain child window.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "shell/windows/webview_api.hpp"

namespace {

using pm::windows::WebviewBindFn;
using pm::windows::WebviewDispatchFn;
using pm::windows::WebviewVersionInfo;

constexpr UINT kDispatch = WM_APP + 10;
constexpr UINT kPageCall = WM_APP + 11;

struct View {
  HWND parent = nullptr;
  HWND widget = nullptr;
  HWND messages = nullptr;
  DWORD thread = 0;
  std::map<std::string, std::pair<WebviewBindFn, void*>> bindings;
};

struct PageCall {
  std::string binding, request, seq;
};

std::mutex g_mutex;
std::condition_variable g_changed;
std::map<std::string, std::deque<std::string>> g_log;
View* g_view = nullptr;
bool g_refuse = false;
int g_next_seq = 0;

// Each entry under its kind, and the kinds in the order they came under "order".
void record(const char* kind, std::string entry) {
  {
    std::lock_guard lock(g_mutex);
    g_log[kind].push_back(std::move(entry));
    g_log["order"].push_back(kind);
  }
  g_changed.notify_all();
}

LRESULT CALLBACK message_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kDispatch) {
    auto* view = reinterpret_cast<View*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    reinterpret_cast<WebviewDispatchFn>(wparam)(view, reinterpret_cast<void*>(lparam));
    return 0;
  }
  if (message == kPageCall) {
    auto* view = reinterpret_cast<View*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    auto* call = reinterpret_cast<PageCall*>(lparam);
    auto found = view->bindings.find(call->binding);
    if (found != view->bindings.end())
      found->second.first(call->seq.c_str(), call->request.c_str(), found->second.second);
    else
      record("unbound", call->binding);
    delete call;
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// The JSON text of a string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

extern "C" {

__declspec(dllexport) void* webview_create(int, void* window) {
  record("create", window ? "window" : "none");
  if (g_refuse || !window) return nullptr;
  auto* view = new View;
  view->parent = *static_cast<HWND*>(window);
  view->thread = ::GetCurrentThreadId();
  view->widget = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                   view->parent, nullptr, nullptr, nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = message_procedure;
  window_class.lpszClassName = L"WebviewStandinMessages";
  ::RegisterClassW(&window_class);
  view->messages = ::CreateWindowExW(0, L"WebviewStandinMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, nullptr, nullptr);
  ::SetWindowLongPtrW(view->messages, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
  std::lock_guard lock(g_mutex);
  g_view = view;
  return view;
}

__declspec(dllexport) int webview_destroy(void* w) {
  auto* view = static_cast<View*>(w);
  {
    std::lock_guard lock(g_mutex);
    if (g_view == view) g_view = nullptr;
  }
  ::DestroyWindow(view->messages);
  if (::IsWindow(view->widget)) ::DestroyWindow(view->widget);
  delete view;
  record("destroy", "");
  return 0;
}

__declspec(dllexport) int webview_run(void*) {
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  record("run-ended", "");
  return 0;
}

__declspec(dllexport) int webview_terminate(void* w) {
  record("terminate", "");
  ::PostThreadMessageW(static_cast<View*>(w)->thread, WM_QUIT, 0, 0);
  return 0;
}

__declspec(dllexport) int webview_dispatch(void* w, WebviewDispatchFn fn, void* arg) {
  return ::PostMessageW(static_cast<View*>(w)->messages, kDispatch, reinterpret_cast<WPARAM>(fn),
                        reinterpret_cast<LPARAM>(arg))
             ? 0
             : -1;
}

__declspec(dllexport) void* webview_get_window(void* w) { return static_cast<View*>(w)->parent; }

__declspec(dllexport) void* webview_get_native_handle(void* w, int kind) {
  auto* view = static_cast<View*>(w);
  return kind == 0 ? view->parent : kind == 1 ? view->widget : nullptr;
}

__declspec(dllexport) int webview_set_title(void*, const char* title) {
  record("title", title);
  return 0;
}

__declspec(dllexport) int webview_set_size(void*, int width, int height, int hints) {
  record("size",
         std::to_string(width) + "x" + std::to_string(height) + " " + std::to_string(hints));
  return 0;
}

__declspec(dllexport) int webview_navigate(void*, const char* url) {
  record("navigate", url);
  return 0;
}

__declspec(dllexport) int webview_set_html(void*, const char* html) {
  record("html", html);
  return 0;
}

__declspec(dllexport) int webview_init(void*, const char* js) {
  record("init", js);
  return 0;
}

__declspec(dllexport) int webview_eval(void*, const char* js) {
  record("eval", js);
  return 0;
}

__declspec(dllexport) int webview_bind(void* w, const char* name, WebviewBindFn fn, void* arg) {
  static_cast<View*>(w)->bindings[name] = {fn, arg};
  record("bind", name);
  return 0;
}

__declspec(dllexport) int webview_unbind(void* w, const char* name) {
  static_cast<View*>(w)->bindings.erase(name);
  record("unbind", name);
  return 0;
}

__declspec(dllexport) int webview_return(void*, const char* id, int status, const char* result) {
  record("return", std::string(id) + " " + std::to_string(status) + " " + result);
  return 0;
}

__declspec(dllexport) const WebviewVersionInfo* webview_version() {
  static const WebviewVersionInfo info{{0, 0, 1}, "0.0.1", "-standin", ""};
  return &info;
}

// The test's side. Forgets everything recorded; `refuse`: creation fails from now on.
__declspec(dllexport) void standin_reset(int refuse) {
  std::lock_guard lock(g_mutex);
  g_log.clear();
  g_refuse = refuse != 0;
}

// The page calls the bound function `binding` with the one argument `text`; answers the
// call's sequence text, under which its return is recorded ("SEQ STATUS RESULT").
__declspec(dllexport) int standin_page_call(const char* binding, const char* text, char* seq,
                                            int seq_size) {
  std::lock_guard lock(g_mutex);
  if (!g_view) return 0;
  auto* call = new PageCall{binding, "[" + quoted(text) + "]", std::to_string(++g_next_seq)};
  std::snprintf(seq, static_cast<size_t>(seq_size), "%s", call->seq.c_str());
  if (!::PostMessageW(g_view->messages, kPageCall, 0, reinterpret_cast<LPARAM>(call))) {
    delete call;
    return 0;
  }
  return 1;
}

// How many entries of `kind` there are.
__declspec(dllexport) int standin_count(const char* kind) {
  std::lock_guard lock(g_mutex);
  auto found = g_log.find(kind);
  return found == g_log.end() ? 0 : static_cast<int>(found->second.size());
}

// Copies the entry of `kind` at `index` into `out` and answers its full length (-1: none).
__declspec(dllexport) int standin_entry(const char* kind, int index, char* out, int out_size) {
  std::lock_guard lock(g_mutex);
  auto found = g_log.find(kind);
  if (found == g_log.end() || index < 0 || index >= static_cast<int>(found->second.size()))
    return -1;
  const std::string& entry = found->second[static_cast<size_t>(index)];
  if (out && out_size > 0) std::snprintf(out, static_cast<size_t>(out_size), "%s", entry.c_str());
  return static_cast<int>(entry.size());
}

// Waits until an entry of `kind` starts with `prefix`; answers its index, -1 when none came
// within `limit_ms` (a guard against a hung test, not a measure).
__declspec(dllexport) int standin_wait(const char* kind, const char* prefix, int limit_ms) {
  std::unique_lock lock(g_mutex);
  int index = -1;
  auto found = [&] {
    auto& entries = g_log[kind];
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].rfind(prefix, 0) == 0) {
        index = static_cast<int>(i);
        return true;
      }
    return false;
  };
  g_changed.wait_for(lock, std::chrono::milliseconds(limit_ms), found);
  return index;
}

}  // extern "C"
