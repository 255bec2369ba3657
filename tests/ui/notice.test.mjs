// The one-time web-moved notice and the toast line it shares with every other message, in node
// on a stand-in toast and browser storage, with the timers faked: the notice stays up for its
// whole time, however soon another toast comes (the PowerShell 7 assurance at every start), and
// is kept as shown only then.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiSrc = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/src');
globalThis.PM_FORGE_HOST = 'forge.notice.test';
const registry = await import(path.join(uiSrc, 'core/registry.js'));
const { toast } = await import(path.join(uiSrc, 'core/dialogs.js'));
const { sayWebMoved } = await import(path.join(uiSrc, 'core/state.js'));
const { t, useLang } = await import(path.join(uiSrc, 'core/texts.js'));

registry.registerViews([]);

function standIns() {
  const box = { hidden: true, textContent: '', className: '' };
  globalThis.document = { getElementById: (id) => (id === 'toast' ? box : null) };
  const stored = new Map();
  globalThis.localStorage = {
    getItem: (k) => (stored.has(k) ? stored.get(k) : null),
    setItem: (k, v) => stored.set(k, String(v)),
    removeItem: (k) => stored.delete(k),
  };
  return { stored, shown: () => (box.hidden ? null : box.textContent) };
}

test('the web-moved notice stays its whole time, the toasts that come meanwhile wait in order, and it is kept only then', (ctx) => {
  ctx.mock.timers.enable({ apis: ['setTimeout'] });
  ctx.after(() => { delete globalThis.document; delete globalThis.localStorage; });
  useLang('es');
  const notice = t('web.moved');
  const failed = 'No se pudo instalar PowerShell 7: sin red';
  const { stored, shown } = standIns();

  // The PowerShell 7 failure comes 26 ms after the notice, a success a moment later.
  sayWebMoved();
  assert.equal(shown(), notice);
  ctx.mock.timers.tick(26);
  toast(failed, 'err');
  ctx.mock.timers.tick(22);
  toast('Perfil aplicado', 'ok');
  ctx.mock.timers.tick(13999 - 48);
  assert.deepEqual([shown(), stored.get('webMoved200')], [notice, undefined]);
  ctx.mock.timers.tick(1);
  assert.deepEqual([shown(), stored.get('webMoved200')], [failed, '1']);
  // Each waiting toast has its own time; the last one, with nothing behind it, is replaced as
  // any toast is.
  ctx.mock.timers.tick(4499);
  assert.equal(shown(), failed);
  ctx.mock.timers.tick(1);
  assert.equal(shown(), 'Perfil aplicado');
  toast('Perfil guardado', 'ok');
  assert.equal(shown(), 'Perfil guardado');
  ctx.mock.timers.tick(4500);
  assert.equal(shown(), null);

  // Kept: it never comes back, and toasts replace each other again.
  sayWebMoved();
  assert.equal(shown(), null);
  toast('uno');
  toast('dos');
  assert.equal(shown(), 'dos');
  ctx.mock.timers.tick(4500);
  assert.equal(shown(), null);
});

test('a storage that cannot be read, or does not take the mark, shows no notice', (ctx) => {
  ctx.after(() => { delete globalThis.document; delete globalThis.localStorage; });
  const refuse = () => { throw new Error('storage is off'); };
  for (const which of ['getItem', 'setItem']) {
    const { shown } = standIns();
    globalThis.localStorage[which] = refuse;
    sayWebMoved();
    assert.equal(shown(), null, which);
  }
});
