/*
 * Builds the script through which a page in an ordinary browser reaches the host over HTTP.
 * Commands and shell operations are POST requests carrying the token in a header, while events
 * come back on one long fetch that carries it in the query. Event text passes from the stream, or
 * from the tab that holds it, into a queue, and from there to emit() for subscribed names. Dialogs
 * first ask the host through a shell call and are then drawn in the page, each waiting for the one
 * before. The C++ side only wraps this text once and hands out a view of it.
 */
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

    // A host that refused the token refuses every call after it, as the token never changes
    // while the page is open: later calls fail at once with its answer, without asking again.
    let refused = null;
    async function post(path, args) {
      if (refused !== null) throw refused;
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
      if (response.status === 401) {
        refused = answer && typeof answer === 'object' && typeof answer.err === 'string'
            ? answer.err : 'HTTP 401';
        throw refused;
      }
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
    // Events that may have been missed (the stream was opened again after a gap, or another
    // tab's stream took over) are followed by `events-resumed`, so the page reads them anew.
    const resumedEvent = 'events-resumed';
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
    const resumed = () => queue.push([resumedEvent, 'null']);

    // Reads the stream until it ends for good: `opens()` each time a stream is answered,
    // `take(name, data)` for each event, `read()` after each piece, `lost()` when a stream
    // that was open ends or fails, `ended()` when an answer other than an event stream ends it.
    function readStream({ opens, take, read, lost = () => {}, ended }) {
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
          ended();
          return;
        }
        opens();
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
            if (data !== null) take(name || 'message', data);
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
            read();
          }
        } catch (_) {}
        lost();
        again();
      }
      connect();
    }

    // A browser keeps at most six connections to one host, which every tab of the page shares:
    // a stream per tab would leave the calls of six tabs none. So the tabs of one launcher (one
    // token) elect one of them by a lock, which the browser frees when that tab closes or
    // reloads; it holds the stream and passes every event on to the others over a broadcast
    // channel, and when it goes, the next tab in line takes the lock and opens the stream.
    // Where the browser has neither, each tab holds a stream of its own.
    const shared = typeof BroadcastChannel === 'function' && typeof navigator === 'object' &&
        !!navigator.locks && typeof navigator.locks.request === 'function';
    function ownStream() {
      return new Promise((resolve, reject) => {
        let isOpen = false;
        readStream({
          opens() {
            if (isOpen) resumed();
            isOpen = true;
            resolve();
          },
          take: (name, data) => queue.push([name, data]),
          read: deliverRead,
          ended() {
            if (isOpen) return;
            opened = null;
            reject('the event stream could not be opened');
          },
        });
      });
    }
    // The channel carries {open, fresh} when the holder's stream is open (fresh: it has just
    // been opened, and what came before it may be missing), {ask} from a tab that joins, and
    // {name, data} for each event.
    function sharedStream() {
      return new Promise((resolve, reject) => {
        const key = 'launcher-events:' + token;
        const channel = new BroadcastChannel(key);
        let isOpen = false;
        let streamOpen = false;
        const reached = (fresh) => {
          if (!isOpen) {
            isOpen = true;
            resolve();
          } else if (fresh) {
            resumed();
          }
        };
        channel.onmessage = ({ data: m }) => {
          if (!m || typeof m !== 'object') return;
          if (typeof m.name === 'string' && typeof m.data === 'string') {
            queue.push([m.name, m.data]);
            deliverRead();
          } else if (m.open === true) {
            reached(m.fresh === true);
            deliverRead();
          } else if (m.ask === true && streamOpen) {
            channel.postMessage({ open: true, fresh: false });
          }
        };
        channel.postMessage({ ask: true });
        navigator.locks.request(key, () => new Promise((release) => {
          readStream({
            opens() {
              streamOpen = true;
              channel.postMessage({ open: true, fresh: true });
              reached(true);
            },
            take(name, data) {
              channel.postMessage({ name, data });
              queue.push([name, data]);
            },
            read: deliverRead,
            lost() { streamOpen = false; },
            ended() {
              // Another tab may fare better; this one still hears the events it passes on.
              streamOpen = false;
              release();
              if (isOpen) return;
              channel.close();
              opened = null;
              reject('the event stream could not be opened');
            },
          });
        })).catch(() => {
          // No lock for this document after all: a stream of its own, and no relayed events
          // beside it.
          channel.close();
          ownStream().then(resolve, reject);
        });
      });
    }
    function openStream() {
      if (!opened) opened = shared ? sharedStream() : ownStream();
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

// The host's answers must be JSON objects with an ok or err key, and the key's presence decides:
// {"ok":null} succeeds with null, an err throws even with status 200, and a 200 without either
// throws "HTTP 200". Invoking "a b" posts to /ipc/a%20b, while other kinds go to /shell/. A name
// joins the subscribed set only after the stream has opened, and drain() discards queued events
// outside that set, events-resumed included. Event data must parse as JSON or it is skipped. A
// lost stream is retried after 3000 ms until a retry field, such as 500, replaces that delay.
std::string_view headless_bridge_script() {
  // The transport text is a function body, not a complete script: it ends with a top-level return
  // of call, subscribe and present, and it calls emit(name, payload) without defining it, so the
  // text added by bridge_script() has to supply both the enclosing function and an emit in scope.
  // Renaming any of these needs a matching change there. The static is built on the first call,
  // and C++ makes other threads wait for that to finish, so all callers see the same finished
  // string; if building it throws, the next call tries again.
  static const std::string script = bridge_script(kTransport);
  // The view points into the static string without copying it, so callers need not free or keep
  // anything, and repeated calls return the same bytes at the same address. It stays valid until
  // static objects are destroyed at exit, which holds only while nothing modifies the string;
  // making it a plain local would leave the view dangling as soon as the function returned.
  return script;
}

}  // namespace pm
