/*
 * Holds one constant script that gives the page its launcher object: calls to the host, event
 * listeners, window operations, dialogs and dragging of the window. A call takes the next id,
 * stores its resolvers under that id and posts JSON text to the host. The host's reply enters
 * through deliver(), which finds the id, settles the promise and forgets it. A message with a text
 * event field goes to the handlers of that name instead. Both tables belong to the document, so a
 * newly loaded page starts with no pending calls and with id 1.
 */
#include "shell/desktop_bridge.hpp"

namespace pm {

// The resolvers are stored before the message is posted; if the handler is missing or the
// arguments cannot be written as JSON, the catch removes them and rejects, so the call does not
// hang. A second answer to one id is ignored, because the first removed its entry. listen() adds a
// handler only once the host has agreed, and resolves without adding anything that is not a
// function. ask() gives true only for an answer of exactly true. A press with click count 2 or 4
// toggles maximising, 1 or 3 starts a drag.
std::string_view desktop_bridge_script() {
  // Calls go out through the "launcher" script message handler as {id, kind, name, args};
  // the host answers by evaluating __LAUNCHER_DELIVER__ on its main loop. The resolvers of
  // pending calls and the event handlers stay inside this closure.
  static constexpr std::string_view script = R"JS((() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__LAUNCHER__')) return;

  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const call = (kind, name, args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      // Sent as JSON text: the web view's own conversion of objects does not keep key order.
      window.webkit.messageHandlers.launcher.postMessage(JSON.stringify({
        id, kind, name: String(name), args: args === undefined ? null : args,
      }));
    } catch (e) {
      pending.delete(id);
      reject(String((e && e.message) || e));
    }
  });

  const deliver = (msg) => {
    if (!msg || typeof msg !== 'object') return;
    if (typeof msg.event === 'string') {
      const handlers = listeners.get(msg.event);
      if (!handlers) return;
      for (const handler of [...handlers]) {
        try { handler(msg.payload); } catch (e) { console.error(e); }
      }
      return;
    }
    const waiting = pending.get(msg.id);
    if (!waiting) return;
    pending.delete(msg.id);
    if (Object.prototype.hasOwnProperty.call(msg, 'err')) waiting.reject(msg.err);
    else waiting.resolve(msg.ok);
  };

  const shell = (key, args) => call('shell', key, args);
  const nothing = () => undefined;
  const options = (value) => (value && typeof value === 'object') ? value
      : (typeof value === 'string' ? { title: value } : {});

  const win = Object.freeze({
    minimize: () => shell('window:minimize').then(nothing),
    toggleMaximize: () => shell('window:toggle_maximize').then(nothing),
    close: () => shell('window:close').then(nothing),
    startDragging: () => shell('window:start_dragging').then(nothing),
  });

  const dialog = Object.freeze({
    ask: (message, opts) => {
      const o = options(opts);
      return shell('dialog:message', {
        message: String(message), title: o.title, kind: o.kind, okLabel: o.okLabel,
        cancelLabel: o.cancelLabel, ask: true,
      }).then((answer) => answer === true);
    },
    message: (message, opts) => {
      const o = options(opts);
      return shell('dialog:message', { message: String(message), title: o.title, kind: o.kind })
          .then(nothing);
    },
    open: (opts) => {
      const o = options(opts);
      return shell('dialog:open', {
        title: o.title, directory: o.directory === true, multiple: o.multiple === true,
        filters: Array.isArray(o.filters) ? o.filters : [], defaultPath: o.defaultPath,
      });
    },
  });

  const listen = (eventName, handler) => {
    const name = String(eventName);
    return shell('event:listen', { event: name }).then(() => {
      if (typeof handler !== 'function') return;
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
    });
  };

  Object.defineProperty(window, '__LAUNCHER_DELIVER__', {
    value: deliver, enumerable: false, writable: false, configurable: false,
  });
  Object.defineProperty(window, '__LAUNCHER__', {
    value: Object.freeze({
      invoke: (name, args) => call('invoke', name, args),
      listen, shell, window: win, dialog,
    }),
    enumerable: true, writable: false, configurable: false,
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
  // The view points at a literal with static lifetime, so it stays valid for the whole run.
  return script;
}

}  // namespace pm
