// The pre-play panel from the back end's own checks, and the start road's questions before the
// game starts: missing libraries, the crash offer and its memory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, versionScript } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, answerDialog, waitToast, useBrowser } from './support/browser.mjs';

const e2e = useBrowser();

// `answers` stands in for commands other engineers' subsystems answer: {name: value}.
async function setUp(build, { storage = null, answers = {} } = {}) {
  const folder = new DataFolder();
  build(folder);
  const host = await startHost(folder);
  e2e.running.push({ host, folder });
  const s = await openPage(e2e.browser, host, {
    storage,
    beforeLoad: async (page) => {
      for (const [name, value] of Object.entries(answers)) {
        await page.route(`**/ipc/${name}`, (r) => r.fulfill({ json: { ok: value } }));
      }
    },
  });
  await waitReady(s.page);
  await waitForCall(s, 'preplay_checks');
  await waitIdle(s);
  return { folder, s, page: s.page };
}

const switches = versionScript({ markers: ['PELLMAR_LAUNCHER_SWITCHES', 'PELLMAR_F10_START'] });
const panelText = (page) => page.$eval('#preplay', (n) => n.textContent);

test('the pre-play panel shows the real checks in Spanish and in English, values as text', async () => {
  for (const [lang, title, folderWarn, okLine] of [
    ['es', 'Antes de jugar', 'Falta appdata0.rpf junto a game_scarlett_master.exe', '✓ El juego no está abierto'],
    ['en', 'Before you play', 'appdata0.rpf is missing beside game_scarlett_master.exe', '✓ The game is not open'],
  ]) {
    const { page, s } = await setUp((f) => {
      f.addVersion('v2.4.0', switches);
      f.writeConfig({ game_dir: f.makeGameDir('<b>game</b>'), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
    }, { storage: { lang } });
    await page.waitForSelector('#preplay:not([hidden])');
    const text = await panelText(page);
    assert.ok(text.startsWith(title), text);
    assert.ok(text.includes(folderWarn), text);
    assert.ok(text.includes(okLine), text);
    // The missing version files are listed as the back end names them, and no markup is made.
    assert.ok(text.includes('SDL3.dll, D3D12\\D3D12Core.dll'), text);
    assert.ok(text.includes('(bytes: ?)'), text);
    assert.equal(await page.$$eval('#preplay b b, #preplay script', (n) => n.length), 0);
    const warned = await page.$$eval('#preplay .item.warn', (n) => n.length);
    assert.ok(warned >= 3, `warn items: ${warned}`);
    assert.deepEqual(s.calls.find((c) => c.name === 'preplay_checks').args, { tag: 'v2.4.0' });
    assert.deepEqual(s.errors, []);
  }
});

test('a running game stops the start before anything is repaired or asked', async () => {
  const rows = [{ code: 'running', level: 'block', value: null, files: [] }];
  const { page, s } = await setUp((f) => {
    f.addVersion('v2.4.0', switches);
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  }, { answers: { preplay_checks: rows, ensure_pwsh: false } });
  await page.click('#btn-play');
  assert.equal(await waitToast(page, 'El juego (o una preparación) ya está abierto: ciérralo antes de arrancarlo otra vez.'),
    'El juego (o una preparación) ya está abierto: ciérralo antes de arrancarlo otra vez.');
  await waitIdle(s);
  for (const name of ['repair_runtime', 'preflight', 'crash_offer', 'play']) {
    assert.equal(s.names().includes(name), false, name);
  }
});

test('missing libraries are asked about, and a declined crash offer is not asked again', async () => {
  let logs;
  const { page, s } = await setUp((f) => {
    f.addVersion('v2.4.0', switches);
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
    logs = path.join(f.data, 'amd-preload-v1', 'logs');
    fs.mkdirSync(logs, { recursive: true });
    fs.writeFileSync(path.join(logs, 'run-1-runtime.log'), 'boot\n');
    fs.writeFileSync(path.join(logs, 'run-1-runtime.log.exit.json'), '\ufeff{"ExitCode": -1073741819}');
  }, { answers: { ensure_pwsh: false, repair_runtime: false, prepare_status: { prepared: true }, play: false } });

  await page.click('#btn-play');
  await page.waitForSelector('#launcher-dialog[open]');
  const dllQuestion = await page.textContent('#launcher-dialog');
  assert.ok(dllQuestion.includes('Faltan DLL: SDL3.dll, D3D12\\D3D12Core.dll'), dllQuestion);
  await answerDialog(page, { ok: true });
  await page.waitForSelector('#launcher-dialog[open]');
  assert.ok((await page.textContent('#launcher-dialog')).includes('modo seguro'));
  await answerDialog(page, { ok: false });
  await waitForCall(s, 'play');
  assert.deepEqual(s.calls.find((c) => c.name === 'play').args, { tag: 'v2.4.0', prepared: false, safe: false });
  // The FSR files are among the missing libraries already asked about: no second question.
  assert.ok(s.names().includes('preflight'));
  assert.equal(await page.evaluate(() => localStorage.getItem('safeDeclined')), 'run-1-runtime.log');

  // After the start's cool-down the same crash is not offered again.
  await page.waitForFunction(() => !document.getElementById('btn-play').disabled);
  await page.click('#btn-play');
  await page.waitForSelector('#launcher-dialog[open]');
  await answerDialog(page, { ok: true });
  await waitForCall(s, 'play', 2);
  assert.equal(await page.$('#launcher-dialog[open]'), null);
  assert.deepEqual(s.calls.filter((c) => c.name === 'play')[1].args, { tag: 'v2.4.0', prepared: false, safe: false });
  assert.deepEqual(s.errors, []);
});

test('the frame-generation picture is switched on Yes and the FSR question follows from the new answer', async () => {
  // A version from before the script route: the game settings decide the FSR reasons.
  const { page, s, folder } = await setUp((f) => {
    f.addVersion('v0.1.0', versionScript());
    f.writeSettings({ PELLMAR_MENU_PICTURE: 'series-x', PELLMAR_MENU_FRAMEGEN: '2' });
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v0.1.0', auto_update_off: true, defaults_round: 1 });
  }, { answers: { ensure_pwsh: false, prepare_status: { prepared: true }, play: false } });
  await page.click('#btn-play');
  await page.waitForSelector('#launcher-dialog[open]');
  assert.ok((await page.textContent('#launcher-dialog')).includes('La generación de fotogramas está en 2X'));
  await answerDialog(page, { ok: true });
  // The picture now uses FSR and the provider's files are missing: the second answer asks.
  await page.waitForSelector('#launcher-dialog[open]');
  assert.ok((await page.textContent('#launcher-dialog')).includes('Faltan los archivos de AMD FSR'));
  await answerDialog(page, { ok: false });
  await waitForCall(s, 'play');
  assert.equal(folder.readSettings().PELLMAR_MENU_PICTURE, 'series-s-fsr');
  assert.deepEqual(s.calls.filter((c) => c.name === 'preflight').length, 2);
  assert.equal(s.names().includes('install_provider'), false);
  assert.deepEqual(s.errors, []);
});
