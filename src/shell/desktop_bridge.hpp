#pragma once
// The script the desktop window injects into its page before the page's own script runs.
#include <string_view>

namespace pm {

// Defines the frozen `window.__LAUNCHER__` and the host's private entry point
// `window.__LAUNCHER_DELIVER__(msg)`, which takes {id, ok} / {id, err} answers and
// {event, payload} events.
std::string_view desktop_bridge_script();

}  // namespace pm
