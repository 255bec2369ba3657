/*
 * Assembles the page's bridge script from two fixed pieces of JavaScript with a host's transport
 * between them. The first piece opens a closure and sets up the listener table and the helpers a
 * transport receives. The transport text becomes the body of a function that is called once with
 * those helpers, and the second piece builds the public object on the call function it returns.
 * For hosts that answer by evaluating script, deliver_script() writes the statement that passes
 * one message to the entry point.
 */
#include "shell/bridge_core.hpp"

namespace pm {
namespace {

// This text ends inside an open arrow function, so it is complete only with a transport and
// kAfterTransport behind it. A second injection into the same window returns early and leaves the
// first bridge in place. An id enters pending before post() runs, so even an immediate answer
// finds its resolvers; if post() throws, the entry is removed and the call rejected. An answer
// carrying an err field rejects whatever the field's value. emit() loops over a copy, so handlers
// added during an event wait for the next one.
constexpr std::string_view kBeforeTransport = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__LAUNCHER__')) return;

  // The page's event handlers by event name; a handler that throws does not keep the others
  // from their event, and its error still shows as an uncaught one.
  const listeners = new Map();
  const emit = (name, payload) => {
    const handlers = listeners.get(name);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try { handler(payload); } catch (e) { setTimeout(() => { throw e; }); }
    }
  };

  // Calls go out as {id, kind, name, args}; answers come back as {id, ok} or {id, err}, events
  // as {event, payload}. The resolvers of pending calls stay inside this closure.
  const messages = (post) => {
    const pending = new Map();
    let nextId = 1;
    const call = (kind, name, args) => new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        // Sent as JSON text: a web view's own conversion of objects does not keep key order.
        post(JSON.stringify({ id, kind, name, args: args === undefined ? null : args }));
      } catch (e) {
        pending.delete(id);
        reject(String((e && e.message) || e));
      }
    });
    const receive = (msg) => {
      if (!msg || typeof msg !== 'object') return;
      if (typeof msg.event === 'string') {
        emit(msg.event, msg.payload);
        return;
      }
      const waiting = pending.get(msg.id);
      if (!waiting) return;
      pending.delete(msg.id);
      if (Object.prototype.hasOwnProperty.call(msg, 'err')) waiting.reject(msg.err);
      else waiting.resolve(msg.ok);
    };
    return { call, receive };
  };

  // For hosts that hand answers or events in by evaluating deliver_script(): the page's
  // entry point for them.
  const deliverable = (receive) => Object.defineProperty(window, '__LAUNCHER_DELIVER__', {
    value: receive, enumerable: false, writable: false, configurable: false,
  });

  const transport = (({ emit, messages, deliverable }) => {
)JS";

// Closes the transport's function and calls it. Without subscribe, that step of listen() resolves
// at once; without present, dialogs go to the host through shell(). listen() adds the handler only
// after both steps succeed, so a refused event leaves no handler behind. In the mouse code detail
// is the click count: presses 1 and 3 start a drag, presses 2 and 4 toggle the maximised state.
constexpr std::string_view kAfterTransport = R"JS(
  })({ emit, messages, deliverable });

  const nothing = () => undefined;
  const invoke = (name, args) => transport.call('invoke', String(name), args);
  const shell = (key, args) => transport.call('shell', String(key), args);
  const subscribe = transport.subscribe || (() => Promise.resolve());
  const present = transport.present || shell;

  const listen = async (eventName, handler) => {
    const name = String(eventName);
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    await shell('event:listen', { event: name });
    await subscribe(name);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
  };

  const win = Object.freeze({
    minimize: () => shell('window:minimize').then(nothing),
    toggleMaximize: () => shell('window:toggle_maximize').then(nothing),
    close: () => shell('window:close').then(nothing),
    startDragging: () => shell('window:start_dragging').then(nothing),
  });

  const options = (value) => (value && typeof value === 'object') ? value
      : (typeof value === 'string' ? { title: value } : {});
  const dialog = Object.freeze({
    ask: (message, opts) => {
      const o = options(opts);
      return present('dialog:message', {
        message: String(message), title: o.title, kind: o.kind, okLabel: o.okLabel,
        cancelLabel: o.cancelLabel, ask: true,
      }).then((answer) => answer === true);
    },
    message: (message, opts) => {
      const o = options(opts);
      return present('dialog:message', { message: String(message), title: o.title, kind: o.kind })
          .then(nothing);
    },
    open: (opts) => {
      const o = options(opts);
      return present('dialog:open', {
        title: o.title, directory: o.directory === true, multiple: o.multiple === true,
        filters: Array.isArray(o.filters) ? o.filters : [], defaultPath: o.defaultPath,
      });
    },
  });

  Object.defineProperty(window, '__LAUNCHER__', {
    value: Object.freeze({ invoke, listen, shell, window: win, dialog }),
    enumerable: false, writable: false, configurable: false,
  });

  // The window has no system title bar: a primary press directly on an element marked
  // data-drag-region moves the window, a double press there maximises or restores it.
  const marked = (target) => target instanceof Element && target.hasAttribute('data-drag-region');
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !marked(e.target)) return;
    e.preventDefault();
    const ignore = () => {};
    if (e.detail >= 2 && e.detail % 2 === 0) win.toggleMaximize().catch(ignore);
    else win.startDragging().catch(ignore);
  }, true);
})();
)JS";

}  // namespace

// The message is pasted in as an expression, not as a quoted string, so it has to be complete
// JSON, such as {"id":1,"ok":null}. The && makes the statement do nothing in a document that has
// no entry point.
std::string deliver_script(std::string_view message_json) {
  return "window.__LAUNCHER_DELIVER__&&window.__LAUNCHER_DELIVER__(" + std::string(message_json) +
         ");";
}

std::string bridge_script(std::string_view transport) {
  std::string script;
  // The final length is known, so the three appends need no further allocation.
  script.reserve(kBeforeTransport.size() + transport.size() + kAfterTransport.size());
  script.append(kBeforeTransport);
  // The transport goes in as written; a syntax error in it would keep the whole bridge from being
  // defined.
  script.append(transport);
  script.append(kAfterTransport);
  return script;
}

}  // namespace pm
