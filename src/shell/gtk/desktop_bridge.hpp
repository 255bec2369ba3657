#pragma once
// The bridge as the desktop window injects it into its page before the page's own script runs:
// the shared bridge over WebKit's script message handler "launcher".
#include <string>
#include <string_view>

namespace pm {

// Defines the frozen `window.__LAUNCHER__` and the host's private entry point
// `window.__LAUNCHER_DELIVER__(msg)`, which takes the answers and events of
// shell/page_protocol.hpp.
std::string_view desktop_bridge_script();

// The script that hands one answer or event message (JSON text) to the page.
std::string desktop_deliver_script(std::string_view message_json);

}  // namespace pm
