#pragma once
// The C interface of the web view library (libwebview.dll), declared here from its documented
// signatures and loaded at run time, so that a system without the library, its C++ runtime
// or the system web view still starts (in the browser).
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>

#include "util/result.hpp"

namespace pm::windows {

using webview_t = void*;

// What webview_version answers.
struct WebviewVersionInfo {
  struct {
    unsigned int major, minor, patch;
  } version;
  char version_number[32];
  char pre_release[48];
  char build_metadata[48];
};

// The size hints of webview_set_size.
inline constexpr int kWebviewHintNone = 0;
inline constexpr int kWebviewHintMin = 1;
// The kinds of webview_get_native_handle.
inline constexpr int kWebviewNativeWindow = 0;
inline constexpr int kWebviewNativeWidget = 1;
// The system web view's controller (ICoreWebView2Controller, shell/windows/webview2_com.hpp).
inline constexpr int kWebviewNativeBrowserController = 2;

// `id` is the call's sequence text for webview_return; `request` the JSON array of the
// arguments the page passed to the bound function.
using WebviewBindFn = void (*)(const char* id, const char* request, void* arg);
using WebviewDispatchFn = void (*)(webview_t w, void* arg);

// Every entry returns the library's error code (0: none), except create (null on failure),
// the handle lookups and version.
struct WebviewApi {
  webview_t (*create)(int debug, void* window) = nullptr;
  int (*destroy)(webview_t w) = nullptr;
  int (*run)(webview_t w) = nullptr;
  int (*terminate)(webview_t w) = nullptr;
  int (*dispatch)(webview_t w, WebviewDispatchFn fn, void* arg) = nullptr;
  void* (*get_window)(webview_t w) = nullptr;
  void* (*get_native_handle)(webview_t w, int kind) = nullptr;
  int (*set_title)(webview_t w, const char* title) = nullptr;
  int (*set_size)(webview_t w, int width, int height, int hints) = nullptr;
  int (*navigate)(webview_t w, const char* url) = nullptr;
  int (*set_html)(webview_t w, const char* html) = nullptr;
  int (*init)(webview_t w, const char* js) = nullptr;
  int (*eval)(webview_t w, const char* js) = nullptr;
  int (*bind)(webview_t w, const char* name, WebviewBindFn fn, void* arg) = nullptr;
  int (*unbind)(webview_t w, const char* name) = nullptr;
  int (*return_result)(webview_t w, const char* id, int status, const char* result) = nullptr;
  const WebviewVersionInfo* (*version)() = nullptr;
};

// The library, loaded from exactly `path` (never from the search path), with every entry
// found; unloaded with the last copy.
class WebviewLibrary {
 public:
  // Fails with the reason: the file is missing, it or a library it needs (the Visual C++
  // runtime) cannot be loaded, or an entry is missing.
  static Result<WebviewLibrary> load(const std::filesystem::path& path);

  const WebviewApi& api() const { return *api_; }
  // "MAJOR.MINOR.PATCH" as the library reports it.
  std::string version() const;

 private:
  struct Module;
  std::shared_ptr<Module> module_;
  std::shared_ptr<WebviewApi> api_;
};

}  // namespace pm::windows
