// The PowerShell 7 assurance in node, on a stand-in bridge and toast: a failure that another
// try may mend asks for a retry; the launcher's own refusal (it does not carry the pins of the
// parts) says why in the page's language and asks for none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiSrc = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/src');
globalThis.PM_FORGE_HOST = 'forge.pwsh.test';
let answer = '';
globalThis.__LAUNCHER__ = { invoke: async () => { throw answer; }, listen: async () => {} };
const registry = await import(path.join(uiSrc, 'core/registry.js'));
const { views } = await import(path.join(uiSrc, 'views/index.js'));
const state = await import(path.join(uiSrc, 'core/state.js'));
const { useLang } = await import(path.join(uiSrc, 'core/texts.js'));

registry.registerViews(views);

const refusal = 'PowerShell 7 cannot be downloaded yet: this launcher does not carry the sizes and '
  + 'SHA-256 digests of its parts';

test('the refusal of PowerShell 7 says why and offers no retry; a network failure does', async (ctx) => {
  const box = { hidden: true, textContent: '', className: '' };
  globalThis.document = { getElementById: (id) => (id === 'toast' ? box : null) };
  ctx.after(() => { delete globalThis.document; });
  const cases = [
    ['es', refusal, 'PowerShell 7 no se puede descargar todavía: este launcher no lleva los tamaños ni los SHA-256 de sus partes', true],
    ['en', refusal, refusal, true],
    ['es', 'no network', 'No se pudo instalar PowerShell 7. Pulsa Reintentar. no network', false],
    ['en', 'no network', 'Could not install PowerShell 7. Click Retry. no network', false],
  ];
  for (const [lang, sent, shown, refused] of cases) {
    useLang(lang);
    answer = sent;
    assert.equal(await state.ensureShell(), false);
    assert.deepEqual([box.textContent, state.shellRefused], [shown, refused], `${lang}: ${sent}`);
  }
  useLang('es');
});
