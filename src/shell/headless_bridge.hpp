#pragma once
// The script the headless host injects into the page: window.__LAUNCHER__ over fetch and
// Server-Sent Events, with the dialogs drawn inside the page.
#include <string_view>

namespace pm {

std::string_view headless_bridge_script();

}  // namespace pm
