/*
 * Loads the web view DLL from an absolute path and resolves its functions into a table of
 * pointers. Loading gives either a library with every entry set or an error, so callers need no
 * null checks on the entries. Copies share the module and the table, and a function pointer taken
 * from the table must not be called once the last copy is gone.
 */
#include <windows.h>

#include "platform/windows/win_text.hpp"
#include "shell/windows/webview_api.hpp"

namespace pm::windows {

// Held through a shared pointer, so its destructor unloads the DLL once, with the last owner.
struct WebviewLibrary::Module {
  HMODULE handle = nullptr;
  ~Module() {
    if (handle) ::FreeLibrary(handle);
  }
};

namespace {

// Only the first name not found is kept in `missing`; later failures leave it as it is, so the
// error names one entry.
template <class Fn>
bool find(HMODULE module, const char* name, Fn& entry, std::string& missing) {
  entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
  if (!entry && missing.empty()) missing = name;
  return entry != nullptr;
}

}  // namespace

Result<WebviewLibrary> WebviewLibrary::load(const std::filesystem::path& path) {
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR needs a full path, and a relative one would depend on the
  // current folder.
  if (!path.is_absolute()) return fail("the web view library's path is not absolute");
  const std::string shown = narrow(path.native());
  // The full path, and the libraries it needs (the Visual C++ runtime) looked up in its own
  // folder, the program's and the system's only: nothing is taken from the current folder
  // or the PATH.
  HMODULE handle = ::LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!handle) return fail(shown + " could not be loaded: " + last_error_text());
  // From here the module owns the handle, so each later return, including the one for a missing
  // entry, unloads the DLL unless the library took it over.
  auto module = std::make_shared<Module>();
  module->handle = handle;
  auto api = std::make_shared<WebviewApi>();
  std::string missing;
  // The lookups run without checking each result; `missing` gathers the outcome and is tested once
  // after the last.
  find(handle, "webview_create", api->create, missing);
  find(handle, "webview_destroy", api->destroy, missing);
  find(handle, "webview_run", api->run, missing);
  find(handle, "webview_terminate", api->terminate, missing);
  find(handle, "webview_dispatch", api->dispatch, missing);
  find(handle, "webview_get_window", api->get_window, missing);
  find(handle, "webview_get_native_handle", api->get_native_handle, missing);
  find(handle, "webview_set_title", api->set_title, missing);
  find(handle, "webview_set_size", api->set_size, missing);
  find(handle, "webview_navigate", api->navigate, missing);
  find(handle, "webview_set_html", api->set_html, missing);
  find(handle, "webview_init", api->init, missing);
  find(handle, "webview_eval", api->eval, missing);
  find(handle, "webview_bind", api->bind, missing);
  find(handle, "webview_unbind", api->unbind, missing);
  // The field's name differs from the entry's because `return` is a C++ keyword.
  find(handle, "webview_return", api->return_result, missing);
  find(handle, "webview_version", api->version, missing);
  if (!missing.empty()) return fail(shown + " has no entry " + missing);
  WebviewLibrary library;
  library.module_ = std::move(module);
  library.api_ = std::move(api);
  return library;
}

// Gives an empty text when the library reports nothing; otherwise the numbers 1, 2 and 3 become
// "1.2.3".
std::string WebviewLibrary::version() const {
  const WebviewVersionInfo* info = api_->version();
  if (!info) return {};
  return std::to_string(info->version.major) + "." + std::to_string(info->version.minor) + "." +
         std::to_string(info->version.patch);
}

}  // namespace pm::windows
