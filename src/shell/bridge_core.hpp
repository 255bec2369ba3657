#pragma once
// The page's bridge, `window.__LAUNCHER__`, which every host puts into the page before the
// page's own script runs. What the page sees is the same in every host: the calls, the event
// listeners, the window operations, the dialogs and the title bar's drag region. Only how the
// messages travel differs, and that small part, the transport, each host writes itself.
#include <string>
#include <string_view>

namespace pm {

// The bridge script around `transport`, the body of a function that runs once, before the
// bridge is defined. It receives `{emit, messages, deliverable}`:
// - emit(name, payload) hands an event to the page's listeners;
// - messages(post) gives {call, receive} for hosts that carry JSON text both ways in the shape
//   of shell/page_protocol.hpp: `post(text)` sends a call out, `receive(message)` takes an
//   answer or an event back in;
// - deliverable(receive) makes `receive` the page's entry point for deliver_script().
// It returns an object with
// - call(kind, name, args): a promise of the answer, rejected with the error text; kind is
//   "invoke" (a command) or "shell" (an operation of the shell);
// - subscribe(name), optional: a promise that settles once events of that name reach emit;
// - present(key, request), optional: shows a dialog in the page instead of asking the host
//   for a native one, answering as the host would.
// Neither part may contain "</script", so that the result can also be placed inline.
std::string bridge_script(std::string_view transport);

// The script that hands one answer or event message (JSON text) to the entry point a
// transport set up with deliverable().
std::string deliver_script(std::string_view message_json);

}  // namespace pm
