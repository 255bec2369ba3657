#pragma once
// Keeps the window's web view on the launcher's page. The web view library puts the page's
// bound function and the bridge into every document the web view shows, so a document of
// another origin (a link or a file dropped onto the window, a page reached by the browser's
// keys) could call every command. The guard cancels every navigation away from the page's
// origin, opens no second window, turns off the web view's own handling of dropped files and
// links, its zoom and its browser keys, and tells whether the document shown at a call's
// time is the page's. It also gives the web view the window's background colour, shown
// before the page paints.
#include <memory>
#include <string>
#include <string_view>

#include "config/app_context.hpp"
#include "shell/windows/webview2_com.hpp"
#include "util/result.hpp"

namespace pm::windows {

// Whether `address` is of `origin` ("http://127.0.0.1:PORT"): the origin, then its path.
// Nothing is of an empty origin.
bool is_page_address(std::string_view address, std::string_view origin);

// "scheme://authority" of an address; the address itself when it has no path.
std::string origin_of(std::string_view address);

class PageGuard {
 public:
  // Sets the web view behind `controller` (what the web view library answers for the
  // browser-controller kind) up. Fails with the reason when the controller or an interface
  // the guard needs is missing (a runtime older than the launcher needs) or refuses a
  // setting. Everything runs on the window's thread.
  static Result<std::unique_ptr<PageGuard>> install(void* controller, const WindowSettings& window);
  ~PageGuard();
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  // The page's origin; until it is set, every navigation is cancelled.
  void set_origin(std::string origin);
  // Whether the document the web view shows now is of the page's origin.
  bool page_shown() const;

 private:
  struct Shared;
  struct Parts;
  PageGuard();
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Parts> parts_;
};

}  // namespace pm::windows
