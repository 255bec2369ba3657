/*
 * Confines a WebView2 web view to one origin through hand-declared COM slot tables. The setup
 * first obtains the required interfaces, then applies the settings, then registers two event
 * handlers; a failure returns at once, and the half-built guard's destructor takes back whatever
 * was registered. The navigation handler and the later check of the shown document compare
 * addresses with the same function against one shared origin. That origin starts empty and matches
 * nothing, so it has to be set before the page is opened.
 */
#include "shell/windows/page_guard.hpp"

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <utility>

#include "platform/windows/win_text.hpp"

namespace pm::windows {
namespace {

// One reference to an interface, given back with its owner.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Moving empties the source, so one reference is released exactly once. Declaring the moves also
  // rules out copies, which would need an add_ref of their own.
  ComRef(ComRef&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComRef& operator=(ComRef&& other) noexcept {
    // Without this check a self-move would release the reference and end up holding null.
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~ComRef() { reset(); }

  T* get() const { return p_; }
  // For calls that store an already counted interface pointer. The held reference is dropped
  // first, because the callee overwrites the pointer and the old one would leak.
  T** out() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    // Every interface table begins with the three IUnknown slots, so this one path releases any T.
    if (p_) wv2::as_object(p_)->slots->unknown.release(wv2::as_object(p_));
    p_ = nullptr;
  }

  // The interface `iid` of `object`, or none.
  template <class From>
  static ComRef query(From* object, const GUID& iid) {
    ComRef ref;
    void* out = nullptr;
    wv2::Object* from = wv2::as_object(object);
    // A successful query_interface has already counted the reference it hands out, so it is
    // adopted here without add_ref. A null object or a refused query leaves the result empty.
    if (from && from->slots->unknown.query_interface(from, iid, &out) == S_OK)
      ref.p_ = static_cast<T*>(out);
    return ref;
  }

 private:
  T* p_ = nullptr;
};

// A text the web view allocated, as UTF-8, freed.
std::string take_text(LPWSTR text) {
  // Null becomes an empty text, which is_page_address refuses for every origin.
  if (!text) return {};
  std::string out = narrow(text);
  ::CoTaskMemFree(text);
  return out;
}

std::string hresult_text(HRESULT result) {
  // "0x", eight digits and the terminator take 11 of the 16 characters.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
  return text;
}

std::string too_old(std::string_view what) {
  return "the system web view (WebView2) is too old: it has no " + std::string(what);
}

// The window's handler of one event of the web view.
template <class Args>
struct Handler final : wv2::EventHandler<Args> {
  GUID iid;
  // The first reference belongs to the code that creates the handler, which must release it after
  // offering the handler to the web view.
  std::atomic<ULONG> references{1};
  std::function<void(Args&)> handle;

  // One table per Args type, static because the web view calls through it for as long as it holds
  // a handler.
  static const wv2::EventHandlerSlots<Args>* table() {
    static const wv2::EventHandlerSlots<Args> slots{
        {&Handler::query_interface, &Handler::add_ref, &Handler::release}, &Handler::invoke};
    return &slots;
  }
  Handler(const GUID& handler_iid, std::function<void(Args&)> on_event)
      : wv2::EventHandler<Args>{table()}, iid(handler_iid), handle(std::move(on_event)) {}

  // Valid because each face passed to these functions is the base part of a Handler; the table is
  // installed nowhere else.
  static Handler* self(wv2::EventHandler<Args>* face) { return static_cast<Handler*>(face); }
  static HRESULT STDMETHODCALLTYPE query_interface(wv2::EventHandler<Args>* face,
                                                   const GUID& wanted, void** out) {
    if (!out) return E_POINTER;
    // Answers only to IUnknown and the one handler interface it was built for, and counts the
    // reference it gives out.
    if (IsEqualGUID(wanted, wv2::kIidUnknown) || IsEqualGUID(wanted, self(face)->iid)) {
      add_ref(face);
      *out = face;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  static ULONG STDMETHODCALLTYPE add_ref(wv2::EventHandler<Args>* face) {
    return ++self(face)->references;
  }
  static ULONG STDMETHODCALLTYPE release(wv2::EventHandler<Args>* face) {
    // The count is kept in a local because the object may be deleted before it is returned.
    const ULONG left = --self(face)->references;
    if (left == 0) delete self(face);
    return left;
  }
  static HRESULT STDMETHODCALLTYPE invoke(wv2::EventHandler<Args>* face, wv2::WebView*,
                                          Args* args) {
    if (args) self(face)->handle(*args);
    return S_OK;
  }
};

}  // namespace

bool is_page_address(std::string_view address, std::string_view origin) {
  // The web view gives addresses in their normal form: the scheme and host in lower case
  // and a path after the authority, so a longer port or a user part cannot pass as the
  // origin followed by its path.
  return !origin.empty() && address.size() > origin.size() && address.starts_with(origin) &&
         address[origin.size()] == '/';
}

std::string origin_of(std::string_view address) {
  const size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const size_t path = address.find('/', scheme + 3);
  return std::string(address.substr(0, path));
}

// Owned jointly by the guard and its navigation handler, so the handler can still read the origin
// if the web view keeps it longer than the guard lives.
struct PageGuard::Shared {
  std::string origin;
};

struct PageGuard::Parts {
  ComRef<wv2::Controller> controller;
  ComRef<wv2::WebView> web_view;
  wv2::EventToken navigation{}, new_window{};
  // A token means something only once its flag is set; the destructor relies on this after a
  // partly failed install.
  bool navigation_added = false, new_window_added = false;
};

PageGuard::PageGuard() : shared_(std::make_shared<Shared>()), parts_(std::make_unique<Parts>()) {}

// Runs before parts_ is destroyed, so the web view is still referenced while the handlers are
// removed.
PageGuard::~PageGuard() {
  wv2::WebView* view = parts_->web_view.get();
  if (view && parts_->navigation_added)
    view->slots->remove_navigation_starting(view, parts_->navigation);
  if (view && parts_->new_window_added)
    view->slots->remove_new_window_requested(view, parts_->new_window);
}

Result<std::unique_ptr<PageGuard>> PageGuard::install(void* raw_controller,
                                                      const WindowSettings& window) {
  std::unique_ptr<PageGuard> guard(new PageGuard());
  Parts& parts = *guard->parts_;
  auto* given = static_cast<wv2::Controller*>(raw_controller);
  // The query takes a reference of the guard's own; the one behind the raw pointer stays with the
  // caller.
  parts.controller = ComRef<wv2::Controller>::query(given, wv2::kIidController);
  if (!parts.controller) return fail(too_old("ICoreWebView2Controller"));
  wv2::Controller* controller = parts.controller.get();
  if (controller->slots->get_core_web_view(controller, parts.web_view.out()) != S_OK ||
      !parts.web_view)
    return fail(too_old("ICoreWebView2"));
  wv2::WebView* view = parts.web_view.get();
  auto controller2 = ComRef<wv2::Controller2>::query(controller, wv2::kIidController2);
  if (!controller2) return fail(too_old("ICoreWebView2Controller2"));
  ComRef<wv2::Settings> settings;
  if (view->slots->get_settings(view, settings.out()) != S_OK || !settings)
    return fail(too_old("ICoreWebView2Settings"));
  auto settings3 = ComRef<wv2::Settings3>::query(settings.get(), wv2::kIidSettings3);
  if (!settings3) return fail(too_old("ICoreWebView2Settings3"));

  auto refused = [](std::string_view what, HRESULT result) {
    return "the system web view (WebView2) refused " + std::string(what) + " (" +
           hresult_text(result) + ")";
  };
  const Rgba& bg = window.background;
  if (HRESULT r = controller2.get()->slots->put_default_background_colour(
          controller2.get(), wv2::Colour{bg.a, bg.r, bg.g, bg.b});
      r != S_OK)
    return fail(refused("the background colour", r));
  // Without Controller4 a dropped file or link still only asks for a navigation, which the
  // handler below cancels.
  if (auto controller4 = ComRef<wv2::Controller4>::query(controller, wv2::kIidController4)) {
    // A missing Controller4 is tolerated, but one that exists and refuses the setting fails the
    // install.
    if (HRESULT r = controller4.get()->slots->put_allow_external_drop(controller4.get(), FALSE);
        r != S_OK)
      return fail(refused("to ignore dropped files", r));
  }
  if (HRESULT r = settings.get()->slots->put_is_zoom_control_enabled(
          settings.get(), window.zoom_hotkeys ? TRUE : FALSE);
      r != S_OK)
    return fail(refused("to turn its zoom off", r));
  if (HRESULT r =
          settings3.get()->slots->put_are_browser_accelerator_keys_enabled(settings3.get(), FALSE);
      r != S_OK)
    return fail(refused("to turn its browser keys off", r));

  // The handler captures this pointer, not the guard or a copy of the text, so an origin set later
  // is seen by the next navigation.
  std::shared_ptr<Shared> shared = guard->shared_;
  auto* navigation = new Handler<wv2::NavigationStartingArgs>(
      wv2::kIidNavigationStartingHandler, [shared](wv2::NavigationStartingArgs& args) {
        LPWSTR uri = nullptr;
        const bool read = args.slots->get_uri(&args, &uri) == S_OK;
        // An address that cannot be read is treated as foreign and cancelled.
        if (!read || !is_page_address(take_text(uri), shared->origin))
          args.slots->put_cancel(&args, TRUE);
      });
  const HRESULT added_navigation =
      view->slots->add_navigation_starting(view, navigation, &parts.navigation);
  // Released before the result is checked, so a handler the web view did not accept is deleted
  // here instead of leaking.
  navigation->release(navigation);  // the web view holds its own reference
  if (added_navigation != S_OK) return fail(refused("the navigation handler", added_navigation));
  parts.navigation_added = true;
  // The launcher has exactly one window; the page opens addresses in the system browser
  // through open_link, never with window.open.
  auto* new_window = new Handler<wv2::NewWindowRequestedArgs>(
      wv2::kIidNewWindowRequestedHandler,
      [](wv2::NewWindowRequestedArgs& args) { args.slots->put_handled(&args, TRUE); });
  const HRESULT added_window =
      view->slots->add_new_window_requested(view, new_window, &parts.new_window);
  new_window->release(new_window);
  if (added_window != S_OK) return fail(refused("the new-window handler", added_window));
  parts.new_window_added = true;
  return guard;
}

void PageGuard::set_origin(std::string origin) { shared_->origin = std::move(origin); }

// Asks the web view for its current address on every call instead of remembering the last
// navigation. A failed read counts as not the page. The view is not checked for null, because
// install returns only guards that have one.
bool PageGuard::page_shown() const {
  wv2::WebView* view = parts_->web_view.get();
  LPWSTR uri = nullptr;
  if (view->slots->get_source(view, &uri) != S_OK) return false;
  return is_page_address(take_text(uri), shared_->origin);
}

}  // namespace pm::windows
