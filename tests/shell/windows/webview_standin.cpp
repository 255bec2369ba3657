// A stand-in of the web view library with the same C interface, for the window's tests: it
// records what the host asks of it and plays the page's side when the test says so. It draws
// no page; its "web view" is a plain child window. Its browser controller is a small COM
// object of the system web view's interfaces (shell/windows/webview2_com.hpp) that records
// what the host sets and registers, and plays navigations, drops and new-window requests
// through the handlers the host registered, as the system web view would.
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/windows/webview2_com.hpp"
#include "shell/windows/webview_api.hpp"

namespace {

using pm::windows::WebviewBindFn;
using pm::windows::WebviewDispatchFn;
using pm::windows::WebviewVersionInfo;

namespace wv2 = pm::windows::wv2;

constexpr UINT kDispatch = WM_APP + 10;
constexpr UINT kPageCall = WM_APP + 11;
constexpr UINT kPlay = WM_APP + 12;

void record(const char* kind, std::string entry);

std::wstring wide(const std::string& text) {
  std::wstring out(text.size(), L'\0');
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// A copy the caller frees with CoTaskMemFree, as the web view hands out its texts.
LPWSTR allocated(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = L'\0';
  return out;
}

// What the web view lacks, as an older runtime would.
struct Lacks {
  bool controller = false, controller2 = false, controller4 = false, settings3 = false;
};
Lacks g_lacks;

// The objects live as long as their view; references are counted so that the test can see
// that the host gives back what it took.
struct Counted {
  std::atomic<long> references{0};
};

template <class Face, class Self>
HRESULT answer(Self* self, Face* face, void** out) {
  self->references++;
  *out = face;
  return S_OK;
}

// One object answers for ICoreWebView2Settings and, where the runtime has it, Settings3.
struct Settings final : wv2::Settings3, Counted {
  static Settings* self(wv2::Settings* face) {
    return static_cast<Settings*>(reinterpret_cast<wv2::Settings3*>(face));
  }
  static HRESULT STDMETHODCALLTYPE query(wv2::Settings* face, const GUID& iid, void** out) {
    if (IsEqualGUID(iid, wv2::kIidUnknown) || IsEqualGUID(iid, wv2::kIidSettings) ||
        (IsEqualGUID(iid, wv2::kIidSettings3) && !g_lacks.settings3))
      return answer(self(face), face, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(wv2::Settings* face) {
    return static_cast<ULONG>(++self(face)->references);
  }
  static ULONG STDMETHODCALLTYPE release(wv2::Settings* face) {
    return static_cast<ULONG>(--self(face)->references);
  }
  static HRESULT STDMETHODCALLTYPE zoom(wv2::Settings*, BOOL enabled) {
    record("zoom-control", enabled ? "1" : "0");
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE keys(wv2::Settings3*, BOOL enabled) {
    record("accelerator-keys", enabled ? "1" : "0");
    return S_OK;
  }
  static const wv2::Settings3Slots* table() {
    static const wv2::Settings3Slots slots = [] {
      wv2::Settings3Slots t{};
      t.settings.unknown = {&query, &add_ref, &release};
      t.settings.put_is_zoom_control_enabled = &zoom;
      t.put_are_browser_accelerator_keys_enabled = &keys;
      return t;
    }();
    return &slots;
  }
  Settings() : wv2::Settings3{table()} {}
  wv2::Settings* face() {
    return reinterpret_cast<wv2::Settings*>(static_cast<wv2::Settings3*>(this));
  }
};

// The arguments of one event, as the web view passes them to each handler in turn: the
// address, and whether a handler cancelled (navigations) or took (new windows) the event.
template <class Face, class Slots>
struct EventArgs final : Face {
  std::wstring uri;
  bool refused = false;
  static EventArgs* self(Face* face) { return static_cast<EventArgs*>(face); }
  static HRESULT STDMETHODCALLTYPE get_uri(Face* face, LPWSTR* out) {
    *out = allocated(self(face)->uri);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE refuse(Face* face, BOOL value) {
    self(face)->refused = value != FALSE;
    return S_OK;
  }
  EventArgs(const Slots* table, std::wstring address) : Face{table}, uri(std::move(address)) {}
};
using NavigationArgs = EventArgs<wv2::NavigationStartingArgs, wv2::NavigationStartingArgsSlots>;
using NewWindowArgs = EventArgs<wv2::NewWindowRequestedArgs, wv2::NewWindowRequestedArgsSlots>;

const wv2::NavigationStartingArgsSlots* navigation_args_table() {
  static const wv2::NavigationStartingArgsSlots slots = [] {
    wv2::NavigationStartingArgsSlots t{};
    t.get_uri = &NavigationArgs::get_uri;
    t.put_cancel = &NavigationArgs::refuse;
    return t;
  }();
  return &slots;
}

const wv2::NewWindowRequestedArgsSlots* new_window_args_table() {
  static const wv2::NewWindowRequestedArgsSlots slots = [] {
    wv2::NewWindowRequestedArgsSlots t{};
    t.get_uri = &NewWindowArgs::get_uri;
    t.put_handled = &NewWindowArgs::refuse;
    return t;
  }();
  return &slots;
}

// The registered handlers of one event, by token.
template <class Args>
struct Handlers {
  std::map<std::int64_t, wv2::EventHandler<Args>*> by_token;
  std::int64_t next = 0;

  HRESULT add(wv2::EventHandler<Args>* handler, wv2::EventToken* token, const char* name) {
    if (!handler || !token) return E_POINTER;
    handler->slots->unknown.add_ref(handler);
    token->value = ++next;
    by_token[token->value] = handler;
    record("handler", name);
    return S_OK;
  }
  HRESULT remove(wv2::EventToken token, const char* name) {
    auto found = by_token.find(token.value);
    if (found == by_token.end()) return E_INVALIDARG;
    found->second->slots->unknown.release(found->second);
    by_token.erase(found);
    record("handler-removed", name);
    return S_OK;
  }
  void play(wv2::WebView* sender, Args* args) {
    const auto handlers = by_token;  // a handler may remove itself
    for (auto& [token, handler] : handlers) handler->slots->invoke(handler, sender, args);
  }
  void clear() {
    for (auto& [token, handler] : by_token) handler->slots->unknown.release(handler);
    by_token.clear();
  }
};

struct WebView final : wv2::WebView, Counted {
  Settings settings;
  std::wstring source = L"about:blank";
  Handlers<wv2::NavigationStartingArgs> navigation;
  Handlers<wv2::NewWindowRequestedArgs> new_window;

  static WebView* self(wv2::WebView* face) { return static_cast<WebView*>(face); }
  static HRESULT STDMETHODCALLTYPE query(wv2::WebView* face, const GUID& iid, void** out) {
    if (IsEqualGUID(iid, wv2::kIidUnknown) || IsEqualGUID(iid, wv2::kIidWebView))
      return answer(self(face), face, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(wv2::WebView* face) {
    return static_cast<ULONG>(++self(face)->references);
  }
  static ULONG STDMETHODCALLTYPE release(wv2::WebView* face) {
    return static_cast<ULONG>(--self(face)->references);
  }
  static HRESULT STDMETHODCALLTYPE get_settings(wv2::WebView* face, wv2::Settings** out) {
    Settings& settings = self(face)->settings;
    settings.references++;
    *out = settings.face();
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE get_source(wv2::WebView* face, LPWSTR* out) {
    *out = allocated(self(face)->source);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE add_navigation(wv2::WebView* face,
                                                  wv2::NavigationStartingHandler* handler,
                                                  wv2::EventToken* token) {
    return self(face)->navigation.add(handler, token, "navigation-starting");
  }
  static HRESULT STDMETHODCALLTYPE remove_navigation(wv2::WebView* face, wv2::EventToken token) {
    return self(face)->navigation.remove(token, "navigation-starting");
  }
  static HRESULT STDMETHODCALLTYPE add_new_window(wv2::WebView* face,
                                                  wv2::NewWindowRequestedHandler* handler,
                                                  wv2::EventToken* token) {
    return self(face)->new_window.add(handler, token, "new-window-requested");
  }
  static HRESULT STDMETHODCALLTYPE remove_new_window(wv2::WebView* face, wv2::EventToken token) {
    return self(face)->new_window.remove(token, "new-window-requested");
  }
  static const wv2::WebViewSlots* table() {
    static const wv2::WebViewSlots slots = [] {
      wv2::WebViewSlots t{};
      t.unknown = {&query, &add_ref, &release};
      t.get_settings = &get_settings;
      t.get_source = &get_source;
      t.add_navigation_starting = &add_navigation;
      t.remove_navigation_starting = &remove_navigation;
      t.add_new_window_requested = &add_new_window;
      t.remove_new_window_requested = &remove_new_window;
      return t;
    }();
    return &slots;
  }
  WebView() : wv2::WebView{table()} {}

  // A navigation the web view is asked for: shown unless a handler cancels it.
  bool navigate(const std::string& address) {
    NavigationArgs args(navigation_args_table(), wide(address));
    navigation.play(this, &args);
    if (!args.refused) source = args.uri;
    record("navigation", address + (args.refused ? " cancelled" : " shown"));
    return !args.refused;
  }
  // A window.open: a window of its own unless a handler takes the request.
  bool open_window(const std::string& address) {
    NewWindowArgs args(new_window_args_table(), wide(address));
    new_window.play(this, &args);
    record("new-window", address + (args.refused ? " handled" : " opened"));
    return !args.refused;
  }
};

// One object answers for ICoreWebView2Controller and, where the runtime has them,
// Controller2 and Controller4.
struct Controller final : wv2::Controller4, Counted {
  WebView web_view;
  bool allow_drop = true;

  static Controller* self(void* face) {
    return static_cast<Controller*>(static_cast<wv2::Controller4*>(face));
  }
  static HRESULT STDMETHODCALLTYPE query(wv2::Controller* face, const GUID& iid, void** out) {
    const bool known =
        ((IsEqualGUID(iid, wv2::kIidUnknown) || IsEqualGUID(iid, wv2::kIidController)) &&
         !g_lacks.controller) ||
        (IsEqualGUID(iid, wv2::kIidController2) && !g_lacks.controller2) ||
        (IsEqualGUID(iid, wv2::kIidController4) && !g_lacks.controller4);
    if (known) return answer(self(face), face, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(wv2::Controller* face) {
    return static_cast<ULONG>(++self(face)->references);
  }
  static ULONG STDMETHODCALLTYPE release(wv2::Controller* face) {
    return static_cast<ULONG>(--self(face)->references);
  }
  static HRESULT STDMETHODCALLTYPE get_web_view(wv2::Controller* face, wv2::WebView** out) {
    WebView& view = self(face)->web_view;
    view.references++;
    *out = &view;
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE background(wv2::Controller2*, wv2::Colour colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", colour.r, colour.g, colour.b, colour.a);
    record("background", text);
    return S_OK;
  }
  static HRESULT STDMETHODCALLTYPE external_drop(wv2::Controller4* face, BOOL allow) {
    self(face)->allow_drop = allow != FALSE;
    record("external-drop", allow ? "1" : "0");
    return S_OK;
  }
  static const wv2::Controller4Slots* table() {
    static const wv2::Controller4Slots slots = [] {
      wv2::Controller4Slots t{};
      t.controller2.controller.unknown = {&query, &add_ref, &release};
      t.controller2.controller.get_core_web_view = &get_web_view;
      t.controller2.put_default_background_colour = &background;
      t.put_allow_external_drop = &external_drop;
      return t;
    }();
    return &slots;
  }
  Controller() : wv2::Controller4{table()} {}
  wv2::Controller* face() {
    return reinterpret_cast<wv2::Controller*>(static_cast<wv2::Controller4*>(this));
  }
};

// What the test plays in the web view, on the window's thread.
struct Play {
  enum Kind { kNavigate, kDrop, kNewWindow, kSource } kind;
  std::string address;
  int result = -1;
};

struct View {
  HWND parent = nullptr;
  HWND widget = nullptr;
  HWND messages = nullptr;
  DWORD thread = 0;
  std::map<std::string, std::pair<WebviewBindFn, void*>> bindings;
  Controller controller;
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
  if (message == kPlay) {
    auto* view = reinterpret_cast<View*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    auto* play = reinterpret_cast<Play*>(lparam);
    WebView& web = view->controller.web_view;
    switch (play->kind) {
      case Play::kNavigate:
        play->result = web.navigate(play->address) ? 1 : 0;
        break;
      case Play::kDrop:
        // Taken by the web view only where it may: then it shows the dropped file or link.
        record("drop", play->address + (view->controller.allow_drop ? " taken" : " ignored"));
        play->result = view->controller.allow_drop ? (web.navigate(play->address) ? 1 : 0) : 2;
        break;
      case Play::kNewWindow:
        play->result = web.open_window(play->address) ? 1 : 0;
        break;
      case Play::kSource:
        web.source = wide(play->address);
        play->result = 1;
        break;
    }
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
  // What the host still holds of the web view's objects when it destroys the view.
  WebView& web = view->controller.web_view;
  record("held",
         std::to_string(view->controller.references + web.references + web.settings.references) +
             " " + std::to_string(web.navigation.by_token.size() + web.new_window.by_token.size()));
  web.navigation.clear();
  web.new_window.clear();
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
  if (kind == 2) return g_lacks.controller ? nullptr : view->controller.face();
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

__declspec(dllexport) int webview_navigate(void* w, const char* url) {
  record("navigate", url);
  static_cast<View*>(w)->controller.web_view.navigate(url);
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
  g_lacks = Lacks{};
}

// From now on the web view lacks `what` ("controller", "controller2", "controller4" or
// "settings3"), as an older runtime would.
__declspec(dllexport) void standin_lack(const char* what) {
  const std::string name = what;
  if (name == "controller") g_lacks.controller = true;
  if (name == "controller2") g_lacks.controller2 = true;
  if (name == "controller4") g_lacks.controller4 = true;
  if (name == "settings3") g_lacks.settings3 = true;
}

// Plays `kind` ("navigate": a navigation to `address`, "drop": a file or link dropped onto
// the window, "new-window": window.open of `address`, "source": the web view shows `address`
// by a way that asked no handler) in the web view, on the window's thread, and answers what
// came of it: 1 shown (or a window opened), 0 refused by the host, 2 the web view ignored it;
// -1 without a web view.
__declspec(dllexport) int standin_play(const char* kind, const char* address) {
  HWND messages = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (g_view) messages = g_view->messages;
  }
  if (!messages) return -1;
  const std::string name = kind;
  Play play{name == "navigate"     ? Play::kNavigate
            : name == "drop"       ? Play::kDrop
            : name == "new-window" ? Play::kNewWindow
                                   : Play::kSource,
            address};
  ::SendMessageW(messages, kPlay, 0, reinterpret_cast<LPARAM>(&play));
  return play.result;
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
