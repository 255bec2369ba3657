// The page in the person's own browser, served by the headless host on the loopback address.
// The address carries the host's token, so it is handed to the browser only, and printed for
// whoever started the launcher from a console.
#include "shell/windows/browser_host.hpp"

#include <iostream>

#include "platform/services.hpp"
#include "shell/headless_host.hpp"

namespace pm::windows {

Status run_browser_host(const AppContext& context, HostOptions options) {
  HeadlessHost host(context, std::move(options));
  if (auto started = host.start(0); !started) return started;
  std::cout << "serving " << host.url() << std::endl;
  if (auto opened = services().opener->open_url(host.url()); !opened) {
    host.stop();
    return fail("the page could not be opened in the browser: " + opened.error());
  }
  host.wait();
  host.stop();
  return {};
}

}  // namespace pm::windows
