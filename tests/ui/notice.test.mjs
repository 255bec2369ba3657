// The one-time web-moved notice and the toast line it shares with every other message, in node
// on a stand-in toast and browser storage, with the timers faked: the notice is kept as shown
// only once it has stayed up for its whole time, so a toast that replaces it at once (the
// PowerShell 7 failure at a first start) leaves it for the next start.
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

test('the web-moved notice counts as shown only once it has stayed up for its whole time', (ctx) => {
  ctx.mock.timers.enable({ apis: ['setTimeout'] });
  ctx.after(() => { delete globalThis.document; delete globalThis.localStorage; });
  useLang('es');
  const notice = t('web.moved');
  const { stored, shown } = standIns();

  // Replaced 56 ms after it came: not kept, and the next start shows it again.
  sayWebMoved();
  assert.equal(shown(), notice);
  ctx.mock.timers.tick(56);
  toast('No se pudo instalar PowerShell 7: sin red', 'err');
  ctx.mock.timers.tick(20000);
  assert.equal(shown(), null);
  assert.equal(stored.get('webMoved200'), undefined);

  // Left alone, it stays its 14 s, is kept only then, and never comes back.
  sayWebMoved();
  assert.equal(shown(), notice);
  ctx.mock.timers.tick(13999);
  assert.deepEqual([shown(), stored.get('webMoved200')], [notice, undefined]);
  ctx.mock.timers.tick(1);
  assert.deepEqual([shown(), stored.get('webMoved200')], [null, '1']);
  sayWebMoved();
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
