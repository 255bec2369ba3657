#pragma once
// The few COM interfaces of the system web view (WebView2) that the window reaches beyond the
// web view library's C interface, declared here by hand: the toolchain ships no header for
// them. Each interface is its table of slots in the order the system web view fixes (an ABI
// fact that never changes for a published interface); slots the window does not call are
// kept as placeholders so that the called ones sit where the runtime puts them, and the
// checks below pin each called slot to its number. A later version of an interface extends
// the table of the one before, so its table begins with that table.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace pm::windows::wv2 {

// A slot the window never calls.
using Unused = void*;

// The three slots every interface begins with.
template <class Self>
struct Unknown {
  HRESULT(STDMETHODCALLTYPE* query_interface)(Self* self, const GUID& iid, void** out);
  ULONG(STDMETHODCALLTYPE* add_ref)(Self* self);
  ULONG(STDMETHODCALLTYPE* release)(Self* self);
};

// Any interface seen as the IUnknown it begins with.
struct Object;
struct ObjectSlots {
  Unknown<Object> unknown;
};
struct Object {
  const ObjectSlots* slots;
};
template <class T>
Object* as_object(T* face) {
  return reinterpret_cast<Object*>(face);
}

// What an event's add_ call answers and its remove_ call takes.
struct EventToken {
  std::int64_t value;
};

// The order of the channels is the web view's.
struct Colour {
  BYTE a, r, g, b;
};

struct WebView;
struct Settings;
struct Settings3;
struct NavigationStartingArgs;
struct NewWindowRequestedArgs;

// ICoreWebView2NavigationStartingEventArgs
struct NavigationStartingArgsSlots {
  Unknown<NavigationStartingArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_uri)(NavigationStartingArgs* self, LPWSTR* uri);  // 3
  Unused get_is_user_initiated, get_is_redirected, get_request_headers, get_cancel;
  HRESULT(STDMETHODCALLTYPE* put_cancel)(NavigationStartingArgs* self, BOOL cancel);  // 8
};
struct NavigationStartingArgs {
  const NavigationStartingArgsSlots* slots;
};

// ICoreWebView2NewWindowRequestedEventArgs
struct NewWindowRequestedArgsSlots {
  Unknown<NewWindowRequestedArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_uri)(NewWindowRequestedArgs* self, LPWSTR* uri);  // 3
  Unused put_new_window, get_new_window;
  HRESULT(STDMETHODCALLTYPE* put_handled)(NewWindowRequestedArgs* self, BOOL handled);  // 6
};
struct NewWindowRequestedArgs {
  const NewWindowRequestedArgsSlots* slots;
};

// The handler of an event with arguments `Args`, which the window implements.
template <class Args>
struct EventHandler;
template <class Args>
struct EventHandlerSlots {
  Unknown<EventHandler<Args>> unknown;
  HRESULT(STDMETHODCALLTYPE* invoke)(EventHandler<Args>* self, WebView* sender, Args* args);
};
template <class Args>
struct EventHandler {
  const EventHandlerSlots<Args>* slots;
};
using NavigationStartingHandler = EventHandler<NavigationStartingArgs>;
using NewWindowRequestedHandler = EventHandler<NewWindowRequestedArgs>;

// ICoreWebView2Settings
struct SettingsSlots {
  Unknown<Settings> unknown;
  // 3 to 16: script, web messages, script dialogs, status bar, developer tools, context
  // menus and host objects, each a get and a put.
  Unused before_zoom[14];
  Unused get_is_zoom_control_enabled;
  HRESULT(STDMETHODCALLTYPE* put_is_zoom_control_enabled)(Settings* self, BOOL enabled);  // 18
  Unused get_is_built_in_error_page_enabled, put_is_built_in_error_page_enabled;
};
struct Settings {
  const SettingsSlots* slots;
};

// ICoreWebView2Settings3 (after ICoreWebView2Settings2's user agent)
struct Settings3Slots {
  SettingsSlots settings;
  Unused get_user_agent, put_user_agent;
  Unused get_are_browser_accelerator_keys_enabled;
  HRESULT(STDMETHODCALLTYPE* put_are_browser_accelerator_keys_enabled)
  (Settings3* self,
   BOOL enabled);  // 24
};
struct Settings3 {
  const Settings3Slots* slots;
};

// ICoreWebView2
struct WebViewSlots {
  Unknown<WebView> unknown;
  HRESULT(STDMETHODCALLTYPE* get_settings)(WebView* self, Settings** settings);  // 3
  HRESULT(STDMETHODCALLTYPE* get_source)(WebView* self, LPWSTR* uri);            // 4
  Unused navigate, navigate_to_string;
  HRESULT(STDMETHODCALLTYPE* add_navigation_starting)
  (WebView* self, NavigationStartingHandler* handler,
   EventToken* token);                                                                      // 7
  HRESULT(STDMETHODCALLTYPE* remove_navigation_starting)(WebView* self, EventToken token);  // 8
  // 9 to 43: the other events up to the process's failure, scripts, messages, the
  // developer tools protocol, history and Stop.
  Unused before_new_window[35];
  HRESULT(STDMETHODCALLTYPE* add_new_window_requested)
  (WebView* self, NewWindowRequestedHandler* handler,
   EventToken* token);  // 44
  HRESULT(STDMETHODCALLTYPE* remove_new_window_requested)(WebView* self,
                                                          EventToken token);  // 45
};
struct WebView {
  const WebViewSlots* slots;
};

// ICoreWebView2Controller
struct Controller;
struct ControllerSlots {
  Unknown<Controller> unknown;
  // 3 to 24: visibility, bounds, zoom, focus, accelerator keys, the parent window and Close.
  Unused before_web_view[22];
  HRESULT(STDMETHODCALLTYPE* get_core_web_view)(Controller* self, WebView** web_view);  // 25
};
struct Controller {
  const ControllerSlots* slots;
};

// ICoreWebView2Controller2
struct Controller2;
struct Controller2Slots {
  ControllerSlots controller;
  Unused get_default_background_colour;
  HRESULT(STDMETHODCALLTYPE* put_default_background_colour)
  (Controller2* self,
   Colour colour);  // 27
};
struct Controller2 {
  const Controller2Slots* slots;
};

// ICoreWebView2Controller4 (after ICoreWebView2Controller3's rasterization and bounds mode)
struct Controller4;
struct Controller4Slots {
  Controller2Slots controller2;
  Unused controller3[8];
  Unused get_allow_external_drop;
  HRESULT(STDMETHODCALLTYPE* put_allow_external_drop)(Controller4* self, BOOL allow);  // 37
};
struct Controller4 {
  const Controller4Slots* slots;
};

static_assert(offsetof(NavigationStartingArgsSlots, get_uri) == 3 * sizeof(void*));
static_assert(offsetof(NavigationStartingArgsSlots, put_cancel) == 8 * sizeof(void*));
static_assert(offsetof(NewWindowRequestedArgsSlots, get_uri) == 3 * sizeof(void*));
static_assert(offsetof(NewWindowRequestedArgsSlots, put_handled) == 6 * sizeof(void*));
static_assert(offsetof(EventHandlerSlots<NavigationStartingArgs>, invoke) == 3 * sizeof(void*));
static_assert(offsetof(SettingsSlots, put_is_zoom_control_enabled) == 18 * sizeof(void*));
static_assert(sizeof(SettingsSlots) == 21 * sizeof(void*));
static_assert(offsetof(Settings3Slots, put_are_browser_accelerator_keys_enabled) ==
              24 * sizeof(void*));
static_assert(offsetof(WebViewSlots, get_settings) == 3 * sizeof(void*));
static_assert(offsetof(WebViewSlots, get_source) == 4 * sizeof(void*));
static_assert(offsetof(WebViewSlots, add_navigation_starting) == 7 * sizeof(void*));
static_assert(offsetof(WebViewSlots, remove_navigation_starting) == 8 * sizeof(void*));
static_assert(offsetof(WebViewSlots, add_new_window_requested) == 44 * sizeof(void*));
static_assert(offsetof(WebViewSlots, remove_new_window_requested) == 45 * sizeof(void*));
static_assert(offsetof(ControllerSlots, get_core_web_view) == 25 * sizeof(void*));
static_assert(sizeof(ControllerSlots) == 26 * sizeof(void*));
static_assert(offsetof(Controller2Slots, put_default_background_colour) == 27 * sizeof(void*));
static_assert(offsetof(Controller4Slots, put_allow_external_drop) == 37 * sizeof(void*));
static_assert(sizeof(Colour) == 4);

// The interfaces' identifiers.
inline constexpr GUID kIidUnknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID kIidController = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID kIidController2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID kIidController4 = {
    0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
inline constexpr GUID kIidWebView = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID kIidSettings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
inline constexpr GUID kIidSettings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
inline constexpr GUID kIidNavigationStartingHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kIidNewWindowRequestedHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

}  // namespace pm::windows::wv2
