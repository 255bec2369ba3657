#include "shell/windows/desktop_bridge.hpp"

#include "shell/bridge_core.hpp"

namespace pm::windows {
namespace {

// A call goes out as the one argument of the bound function; the promise it returns settles
// with the answer message ({id, ok} or {id, err}). Should the promise fail instead, the call
// still ends, with that error. Events come in through __LAUNCHER_DELIVER__.
constexpr std::string_view kTransport = R"JS(
    const { call, receive } = messages((text) => {
      const id = JSON.parse(text).id;
      window.__launcher_post__(text).then(receive,
          (e) => receive({ id, err: String((e && e.message) || e) }));
    });
    deliverable(receive);
    return { call };
)JS";

}  // namespace

std::string_view desktop_bridge_script() {
  static const std::string script = bridge_script(kTransport);
  return script;
}

}  // namespace pm::windows
