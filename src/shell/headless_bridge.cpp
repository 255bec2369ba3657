#include "shell/headless_bridge.hpp"

#include <string>

#include "shell/bridge_core.hpp"

namespace pm {
namespace {

// Placed inline, so free of "</script"; the host allows it by its hash, so any change here
// changes the served policy with it.
constexpr std::string_view kTransport = R"JS(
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
    const call = (kind, name, args) =>
      post((kind === 'invoke' ? '/ipc/' : '/shell/') + encodeURIComponent(name), args);

    // Events: one stream for the page, read here rather than by an EventSource. A download
    // sends an event per received chunk; when the page is slow for a moment, hundreds of them
    // arrive in one piece of the stream, and an EventSource hands every one of them to the
    // page within a single task, however long that takes. Here they wait in a queue that is
    // handed on in slices of a few milliseconds, in order, the page drawing between slices.
    // The stream keeps an EventSource's rules: an answer other than a 200 event stream ends it
    // for good, and a stream that ends or fails is opened again after its `retry` time.
    let opened = null;
    const subscribed = new Set();
    const queue = [];
    let queueStart = 0;
    let draining = false;
    const slice = new MessageChannel();
    function drain() {
      const until = performance.now() + 8;
      while (queueStart < queue.length && performance.now() < until) {
        const [name, data] = queue[queueStart];
        queue[queueStart++] = undefined;
        if (!subscribed.has(name)) continue;
        let payload;
        try { payload = JSON.parse(data); } catch (_) { continue; }
        emit(name, payload);
      }
      if (queueStart < queue.length) {
        slice.port2.postMessage(0);
        return;
      }
      queue.length = 0;
      queueStart = 0;
      draining = false;
    }
    slice.port1.onmessage = drain;
    // The events of a piece of the stream are handed on in the task that read it, as an
    // EventSource would; only what the slice leaves waits for the next one.
    function deliverRead() {
      if (draining || queueStart >= queue.length) return;
      draining = true;
      drain();
    }
    function openStream() {
      if (opened) return opened;
      opened = new Promise((resolve, reject) => {
        let isOpen = false;
        let retryMs = 3000;
        const again = () => setTimeout(connect, retryMs);
        async function connect() {
          let response;
          try {
            response = await fetch('/events?token=' + encodeURIComponent(token),
              { cache: 'no-store', headers: { Accept: 'text/event-stream' } });
          } catch (_) {
            again();
            return;
          }
          const type = response.headers.get('content-type') || '';
          if (response.status !== 200 || !/^text\/event-stream(;|$)/i.test(type) || !response.body) {
            if (!isOpen) {
              opened = null;
              reject('the event stream could not be opened');
            }
            return;
          }
          isOpen = true;
          resolve();
          // The listener whose subscription opened the stream is in place before its first
          // event is handed on, as with the open event of an EventSource.
          await new Promise((r) => setTimeout(r, 0));
          const reader = response.body.getReader();
          const decoder = new TextDecoder();
          let rest = '';
          let name = '';
          let data = null;
          const line = (text) => {
            if (text.endsWith('\r')) text = text.slice(0, -1);
            if (text === '') {
              if (data !== null) queue.push([name || 'message', data]);
              name = '';
              data = null;
              return;
            }
            if (text.startsWith(':')) return;
            const colon = text.indexOf(':');
            const field = colon < 0 ? text : text.slice(0, colon);
            let value = colon < 0 ? '' : text.slice(colon + 1);
            if (value.startsWith(' ')) value = value.slice(1);
            if (field === 'event') name = value;
            else if (field === 'data') data = data === null ? value : data + '\n' + value;
            else if (field === 'retry' && /^[0-9]+$/.test(value)) retryMs = Number(value);
          };
          try {
            for (;;) {
              const { done, value } = await reader.read();
              if (done) break;
              rest += decoder.decode(value, { stream: true });
              let at = 0;
              for (let end = rest.indexOf('\n'); end >= 0; end = rest.indexOf('\n', at)) {
                line(rest.slice(at, end));
                at = end + 1;
              }
              rest = rest.slice(at);
              deliverRead();
            }
          } catch (_) {}
          again();
        }
        connect();
      });
      return opened;
    }
    async function subscribe(name) {
      await openStream();
      subscribed.add(name);
    }

    // Dialogs, drawn in the page one at a time.
    let chain = Promise.resolve();
    function make(tag, id, css) {
      const el = document.createElement(tag);
      if (id) el.id = id;
      if (css) el.style.cssText = css;
      return el;
    }
    function draw(opts) {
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
      const quiet = () => undefined;
      const next = chain.then(() => draw(opts));
      chain = next.then(quiet, quiet);
      return next;
    }
    const pickerWords = {
      es: { folder: 'Ruta de la carpeta', file: 'Ruta del archivo', ok: 'Aceptar', cancel: 'Cancelar' },
      en: { folder: 'Folder path', file: 'File path', ok: 'OK', cancel: 'Cancel' },
    };
    // The host grants the operation first; the answer is the person's, given in the page.
    async function present(key, request) {
      await call('shell', key, request);
      if (key !== 'dialog:open') {
        const r = await queued({ message: request.message, title: request.title,
          kind: request.kind, okLabel: request.okLabel || (request.ask ? 'Yes' : 'OK'),
          cancelLabel: request.ask ? (request.cancelLabel || 'No') : '' });
        return request.ask ? r.yes : null;
      }
      // The picker speaks the page's language, which the page keeps on its root element.
      const words = pickerWords[document.documentElement.lang === 'es' ? 'es' : 'en'];
      const what = request.directory ? words.folder : words.file;
      const filters = request.filters.map((f) =>
        String(f && f.name) + ' (' + ((f && f.extensions) || []).map((x) => '*.' + x).join(', ') + ')');
      const message = filters.length ? filters.join('; ') : what;
      const r = await queued({ title: request.title, message, okLabel: words.ok, cancelLabel: words.cancel,
        input: { value: request.defaultPath ? String(request.defaultPath) : '',
                 placeholder: what } });
      const path = r.yes ? String(r.value || '').trim() : '';
      if (!path) return null;
      return request.multiple ? [path] : path;
    }

    return { call, subscribe, present };
)JS";

}  // namespace

std::string_view headless_bridge_script() {
  static const std::string script = bridge_script(kTransport);
  return script;
}

}  // namespace pm
