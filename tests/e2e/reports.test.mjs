// The issue report dialog against the real back end: the preview of the crash log and the dump,
// step 1 making a ZIP in the Documents folder, the offer, step 2 and the folder and path
// buttons. What would open a browser or a file manager is answered by the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, repoRoot } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, waitToast, answerDialog, recordToasts, useBrowser, until } from './support/browser.mjs';

const testHost = process.env.PM_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_test_host');
const MIB = 1048576;

const e2e = useBrowser();

function gameData(folder) {
  return path.join(folder.data, 'data', '7952987A');
}

async function setUp({ build = () => {}, routes = {} } = {}) {
  const folder = new DataFolder();
  folder.writeConfig({ auto_update_off: true, defaults_round: 1, selected: 'v2.1.0' });
  build(folder);
  const host = await startHost(folder, { bin: testHost, args: ['0'] });
  e2e.running.push({ host, folder });
  const answers = { open_issue_kind: { ok: null }, open_report_folder: { ok: null }, ...routes };
  const s = await openPage(e2e.browser, host, {
    beforeLoad: async (page) => {
      await recordToasts(page);
      for (const [name, answer] of Object.entries(answers)) {
        await page.route(`**/ipc/${name}`, (r) => r.fulfill({ json: answer }));
      }
    },
  });
  await waitReady(s.page);
  await waitIdle(s);
  return { folder, s, page: s.page };
}

// The dialog as the player sees it.
function dialog(page) {
  return page.evaluate(() => {
    const b = (id) => document.getElementById(id);
    return {
      open: b('report-dialog').open,
      kind: b('rep-kind').value,
      note: b('rep-note').value,
      last: b('rep-last').textContent,
      dump: { disabled: b('rep-dump').disabled, checked: b('rep-dump').checked },
      dumpNote: b('rep-dump-note').textContent,
      made: b('rep-made').textContent,
      making: b('rep-make').disabled,
    };
  });
}

async function openFromPreparationPanel(page) {
  // The preparation panel's report button opens the dialog for a fault with the last problem.
  await page.evaluate(() => document.getElementById('prep-report').click());
  await page.waitForSelector('#report-dialog[open]');
  await page.waitForFunction(() => document.getElementById('rep-last').textContent !== '');
}

test('a report is made with the dump, then the issue, the folder and the path follow it', async () => {
  const { folder, s, page } = await setUp({
    build: (f) => {
      fs.mkdirSync(gameData(f), { recursive: true });
      fs.writeFileSync(path.join(gameData(f), 'crashes.log'), 'unix time 1\nthread PANICKED at x\n');
      fs.writeFileSync(path.join(gameData(f), 'crash.dmp'), Buffer.alloc(10 * MIB, 0x4d));
      fs.mkdirSync(path.join(f.data, 'amd-preload-v1', 'logs'), { recursive: true });
      fs.writeFileSync(path.join(f.data, 'amd-preload-v1', 'logs', 'a-runtime.log'), `run in ${f.root}\n`);
    },
  });
  await openFromPreparationPanel(page);
  let d = await dialog(page);
  assert.equal(d.kind, 'bug');
  assert.equal(d.note, '');
  assert.equal(d.last, 'Último cierre del motor: panic.');
  assert.deepEqual(d.dump, { disabled: false, checked: false });
  assert.match(d.dumpNote, /^Volcado guardado: 10\.0 MB \(máximo 24 MB\)\. Si el ZIP pasa de unos 100 MB/);

  // Before step 1 there is no path to copy.
  await page.click('#rep-copy');
  assert.equal(await waitToast(page, 'Aún no hay informe: pulsa el paso 1.'), 'Aún no hay informe: pulsa el paso 1.');

  await page.fill('#rep-note', 'se cerró al entrar en la ciudad');
  await page.check('#rep-dump');
  await page.click('#rep-make');
  await answerDialog(page, { ok: false });
  await until('the status line', async () => (await dialog(page)).made.startsWith('Creado: '));
  d = await dialog(page);
  const name = /^Creado: (BY MORVA Report \d+-0\.zip) \(\d+\.\d MB\) · incluye el volcado$/.exec(d.made)?.[1];
  assert.ok(name, d.made);
  assert.equal(d.making, false);
  const zip = path.join(folder.root, 'Documents', 'BY MORVA Reports', name);
  assert.ok(fs.statSync(zip).size > 0);
  const made = s.calls.find((c) => c.name === 'report_make');
  assert.deepEqual(made.args, { includeDump: true });
  assert.equal(s.calls.filter((c) => c.name === 'open_issue_kind').length, 0);

  // Step 2 names the ZIP just made; the folder button shows it.
  await page.click('#rep-issue');
  await waitForCall(s, 'open_issue_kind');
  assert.deepEqual(s.calls.find((c) => c.name === 'open_issue_kind').args,
    { kind: 'bug', note: 'se cerró al entrar en la ciudad', zip: name });
  assert.equal(await waitToast(page, 'Se abrió la web del proyecto: revisa el texto y envíalo tú si quieres.'),
    'Se abrió la web del proyecto: revisa el texto y envíalo tú si quieres.');
  await page.click('#rep-folder');
  await waitForCall(s, 'open_report_folder');
  assert.deepEqual(s.calls.find((c) => c.name === 'open_report_folder').args, { name });
  await page.click('#rep-copy');
  assert.equal(await waitToast(page, 'Ruta copiada.'), 'Ruta copiada.');
  await waitForCall(s, 'report_path');
  assert.deepEqual(s.calls.find((c) => c.name === 'report_path').args, { name });

  // Opening again forgets the ZIP.
  await page.click('#rep-close');
  await openFromPreparationPanel(page);
  d = await dialog(page);
  assert.equal(d.made, '');
  assert.equal(d.dump.checked, false);
  await page.click('#rep-copy');
  assert.equal(await waitToast(page, 'Aún no hay informe: pulsa el paso 1.'), 'Aún no hay informe: pulsa el paso 1.');
  await page.click('#rep-issue');
  await waitForCall(s, 'open_issue_kind', 2);
  assert.equal(s.calls.filter((c) => c.name === 'open_issue_kind')[1].args.zip, null);
});

test('without a crash log or a dump; a refused build and a large ZIP', async () => {
  let answer = { err: 'too many reports at once' };
  const { s, page } = await setUp({});
  await page.route('**/ipc/report_make', (r) => r.fulfill({ json: answer }));
  await openFromPreparationPanel(page);
  let d = await dialog(page);
  assert.equal(d.last, 'El motor no ha dejado crashes.log: se usará lo que haya.');
  assert.equal(d.dump.disabled, true);
  assert.equal(d.dumpNote, 'No hay volcado de crash guardado.');

  await page.click('#rep-make');
  assert.equal(await waitToast(page, 'demasiados informes a la vez: espera un segundo'),
    'demasiados informes a la vez: espera un segundo');
  await until('the button back', async () => !(await dialog(page)).making);
  assert.equal((await dialog(page)).made, '');

  // A ZIP of one byte more than 100 MB is warned about; the offer accepted opens the issue.
  answer = { ok: { path: '/x', name: 'BY MORVA Report 5-0.zip', bytes: 100 * MIB + 1, dump: 'too_big' } };
  await page.click('#rep-make');
  await answerDialog(page, { ok: true });
  await waitForCall(s, 'open_issue_kind');
  d = await dialog(page);
  assert.equal(d.made, 'Creado: BY MORVA Report 5-0.zip (100.0 MB) · volcado demasiado grande: no se incluyó'
    + ' · Pesa 100.0 MB: si la web del proyecto lo rechaza (su límite de adjuntos es de unos 100 MB), créalo otra vez sin el volcado.');
  assert.equal(s.calls.find((c) => c.name === 'open_issue_kind').args.zip, 'BY MORVA Report 5-0.zip');

  answer = { ok: { path: '/x', name: 'BY MORVA Report 5-1.zip', bytes: 100 * MIB, dump: 'not_asked' } };
  await page.click('#rep-make');
  await answerDialog(page, { ok: false });
  await until('the second status', async () => (await dialog(page)).made.includes('5-1'));
  assert.equal((await dialog(page)).made, 'Creado: BY MORVA Report 5-1.zip (100.0 MB)');

  // The other language draws what the dialog holds again.
  await page.click('#rep-close');
  await page.click('.lang button[data-lang="en"]');
  d = await dialog(page);
  assert.equal(d.last, 'The engine left no crashes.log: what there is will be used.');
  assert.equal(d.dumpNote, 'No crash dump is saved.');
  assert.equal(d.made, 'Created: BY MORVA Report 5-1.zip (100.0 MB)');
});
