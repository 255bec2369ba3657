#pragma once
// The bridge as the headless host puts it into the page: the shared bridge over fetch and
// Server-Sent Events, with the dialogs drawn inside the page.
#include <string_view>

namespace pm {

std::string_view headless_bridge_script();

}  // namespace pm
