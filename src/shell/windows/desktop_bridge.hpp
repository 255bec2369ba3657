#pragma once
// The bridge as the Windows window installs it with webview_init: the shared bridge over the
// web view's bound function, whose promise carries each call's answer, with events handed in
// by script evaluation (deliver_script() of shell/bridge_core.hpp).
#include <string>
#include <string_view>

namespace pm::windows {

// The name of the bound function the page's calls go through.
inline constexpr std::string_view kPostBinding = "__launcher_post__";

std::string_view desktop_bridge_script();

}  // namespace pm::windows
