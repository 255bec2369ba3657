#include "shell/headless_bridge.hpp"

namespace pm {
namespace {

// Kept free of "</script" so it can be placed inline; the host allows it by its hash, so any
// change here changes the served policy with it.
constexpr std::string_view kBridge = R"JS((() => {
  'use strict';
  const found = /(?:^#|&)token=([0-9a-f]{64})(?:&|$)/.exec(location.hash);
  // The address bar loses the token; this tab keeps it in its session storage so that a
  // reload of the page still reaches the host (the storage ends with the tab).
  let token = found ? found[1] : '';
  try {
    if (found) sessionStorage.setItem('launcher-token', token);
    else token = sessionStorage.getItem('launcher-token') || '';
  } catch (_) {}
  if (found) {
    try { history.replaceState(history.state, '', location.pathname + location.search); } catch (_) {}
  }

  async function post(path, args) {
    const init = { method: 'POST', headers: { 'X-Launcher-Token': token }, cache: 'no-store' };
    const body = args === undefined ? undefined : JSON.stringify(args);
    if (body !== undefined) {
      init.body = body;
      init.headers['Content-Type'] = 'application/json';
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (e) {
      throw String((e && e.message) || e);
    }
    let answer = null;
    try { answer = await response.json(); } catch (_) {}
    if (answer && typeof answer === 'object' && 'err' in answer) throw String(answer.err);
    if (!response.ok || !answer || typeof answer !== 'object' || !('ok' in answer))
      throw 'HTTP ' + response.status;
    return answer.ok;
  }

  const invoke = (name, args) => post('/ipc/' + encodeURIComponent(String(name)), args);
  const shell = (key, args) => post('/shell/' + encodeURIComponent(String(key)), args);
  const nothing = () => undefined;

  // Events: one stream for the page, one DOM listener per event name.
  let source = null;
  let opened = null;
  const handlers = new Map();
  function openStream() {
    if (opened) return opened;
    opened = new Promise((resolve, reject) => {
      source = new EventSource('/events?token=' + encodeURIComponent(token));
      let isOpen = false;
      source.addEventListener('open', () => { isOpen = true; resolve(); });
      source.addEventListener('error', () => {
        if (!isOpen && source.readyState === EventSource.CLOSED) {
          opened = null;
          reject('the event stream could not be opened');
        }
      });
    });
    return opened;
  }
  async function listen(eventName, handler) {
    const name = String(eventName);
    if (typeof handler !== 'function') throw 'listen needs a handler function';
    await shell('event:listen', { event: name });
    await openStream();
    let set = handlers.get(name);
    if (!set) {
      set = new Set();
      handlers.set(name, set);
      source.addEventListener(name, (e) => {
        let payload;
        try { payload = JSON.parse(e.data); } catch (_) { return; }
        for (const h of Array.from(set)) {
          try { h(payload); } catch (err) { setTimeout(() => { throw err; }); }
        }
      });
    }
    set.add(handler);
  }

  // Dialogs, drawn in the page one at a time.
  let chain = Promise.resolve();
  function make(tag, id, css) {
    const el = document.createElement(tag);
    if (id) el.id = id;
    if (css) el.style.cssText = css;
    return el;
  }
  function present(opts) {
    return new Promise((resolve) => {
      const dlg = make('dialog', 'launcher-dialog',
        'max-width:540px;min-width:320px;padding:18px;border:1px solid #ff1a2e;' +
        'background:#170d12;color:#f3ece6;font:14px sans-serif;border-radius:6px');
      dlg.setAttribute('data-kind', String(opts.kind || 'info'));
      if (opts.title) {
        const h = make('h2', '', 'margin:0 0 10px;font-size:16px');
        h.textContent = String(opts.title);
        dlg.appendChild(h);
      }
      const p = make('p', 'launcher-dialog-message', 'margin:0 0 14px;white-space:pre-wrap');
      p.textContent = String(opts.message == null ? '' : opts.message);
      dlg.appendChild(p);
      let input = null;
      if (opts.input) {
        input = make('input', 'launcher-dialog-input', 'width:100%;box-sizing:border-box;margin:0 0 14px');
        input.type = 'text';
        input.value = opts.input.value || '';
        if (opts.input.placeholder) input.placeholder = opts.input.placeholder;
        dlg.appendChild(input);
      }
      const row = make('div', '', 'display:flex;justify-content:flex-end;gap:8px');
      const ok = make('button', 'launcher-dialog-ok');
      ok.type = 'button';
      ok.textContent = String(opts.okLabel || 'OK');
      let cancel = null;
      if (opts.cancelLabel) {
        cancel = make('button', 'launcher-dialog-cancel');
        cancel.type = 'button';
        cancel.textContent = String(opts.cancelLabel);
        row.appendChild(cancel);
      }
      row.appendChild(ok);
      dlg.appendChild(row);
      let done = false;
      const finish = (yes) => {
        if (done) return;
        done = true;
        const value = input ? input.value : undefined;
        try { dlg.close(); } catch (_) {}
        dlg.remove();
        resolve({ yes, value });
      };
      ok.addEventListener('click', () => finish(true));
      if (cancel) cancel.addEventListener('click', () => finish(false));
      dlg.addEventListener('cancel', (e) => { e.preventDefault(); finish(false); });
      if (input) input.addEventListener('keydown', (e) => { if (e.key === 'Enter') finish(true); });
      (document.body || document.documentElement).appendChild(dlg);
      try { dlg.showModal(); } catch (_) { dlg.setAttribute('open', ''); }
      (input || ok).focus();
    });
  }
  function queued(opts) {
    const next = chain.then(() => present(opts));
    chain = next.then(nothing, nothing);
    return next;
  }
  const dialog = Object.freeze({
    async ask(message, options) {
      const o = options || {};
      await shell('dialog:message', { message, title: o.title, kind: o.kind, buttons: 'yesNo' });
      const r = await queued({ message, title: o.title, kind: o.kind,
        okLabel: o.okLabel || 'Yes', cancelLabel: o.cancelLabel || 'No' });
      return r.yes;
    },
    async message(message, options) {
      const o = options || {};
      await shell('dialog:message', { message, title: o.title, kind: o.kind, buttons: 'ok' });
      await queued({ message, title: o.title, kind: o.kind, okLabel: 'OK' });
    },
    async open(options) {
      const o = options || {};
      await shell('dialog:open', o);
      const what = o.directory ? 'Folder' : 'File';
      const filters = Array.isArray(o.filters) ? o.filters.map((f) =>
        String(f && f.name) + ' (' + ((f && f.extensions) || []).map((x) => '*.' + x).join(', ') + ')') : [];
      const message = filters.length ? filters.join('; ') : what + ' path';
      const r = await queued({ title: o.title, message, okLabel: 'OK', cancelLabel: 'Cancel',
        input: { value: o.defaultPath ? String(o.defaultPath) : '', placeholder: what + ' path' } });
      const path = r.yes ? String(r.value || '').trim() : '';
      if (!path) return null;
      return o.multiple ? [path] : path;
    },
  });

  const win = Object.freeze({
    minimize: () => shell('window:minimize').then(nothing),
    toggleMaximize: () => shell('window:toggle_maximize').then(nothing),
    close: () => shell('window:close').then(nothing),
    startDragging: () => shell('window:start_dragging').then(nothing),
  });

  // Title-bar behaviour for every element marked as a drag region.
  const controls = 'button, input, select, textarea, a';
  const region = (e) => {
    const t = e.target instanceof Element ? e.target : null;
    const r = t && t.closest('[data-drag-region]');
    if (!r) return null;
    const c = t.closest(controls);
    return c && r.contains(c) ? null : r;
  };
  const quiet = () => {};
  document.addEventListener('mousedown', (e) => {
    if (e.button === 0 && e.detail < 2 && region(e)) win.startDragging().catch(quiet);
  });
  document.addEventListener('dblclick', (e) => {
    if (region(e)) win.toggleMaximize().catch(quiet);
  });

  Object.defineProperty(window, '__LAUNCHER__', {
    value: Object.freeze({ invoke, listen, shell, window: win, dialog }),
    writable: false, enumerable: false, configurable: false,
  });
})();
)JS";

}  // namespace

std::string_view headless_bridge_script() { return kBridge; }

}  // namespace pm
