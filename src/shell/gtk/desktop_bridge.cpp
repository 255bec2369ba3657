#include "shell/gtk/desktop_bridge.hpp"

#include "shell/bridge_core.hpp"

namespace pm {
namespace {

// Calls go out through the "launcher" script message handler; the host answers by evaluating
// __LAUNCHER_DELIVER__ on its main loop.
constexpr std::string_view kTransport = R"JS(
    const { call, receive } =
        messages((text) => window.webkit.messageHandlers.launcher.postMessage(text));
    deliverable(receive);
    return { call };
)JS";

}  // namespace

std::string_view desktop_bridge_script() {
  static const std::string script = bridge_script(kTransport);
  return script;
}

std::string desktop_deliver_script(std::string_view message_json) {
  return deliver_script(message_json);
}

}  // namespace pm
