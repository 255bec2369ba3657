// Game menu options, launch profiles and the settings view, read back from the files the back
// end writes; the pickers and questions are answered through the host's in-page dialogs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, versionScript } from './support/launcher.mjs';
import {
  launchBrowser, openPage, waitReady, waitIdle, waitForCall, snap, toastText, waitToast, answerDialog, waitForFile,
  backEndState,
} from './support/browser.mjs';
import { STRINGS } from './support/page-modules.mjs';

let browser;
let folder;
let host;
let game;

before(async () => {
  folder = new DataFolder();
  game = folder.makeGameDir();
  folder.addVersion('v2.3.0', versionScript());
  folder.addVersion('v2.4.0', versionScript({
    markers: ['PELLMAR_LAUNCHER_SWITCHES', 'PELLMAR_F10_START'],
    menu: {
      PELLMAR_MENU_PICTURE: ['series-s-fsr', '1080p-fsr'], PELLMAR_ANISOTROPY: ['16', 'title'],
      PELLMAR_FPS_LINE: ['0', '1'], PELLMAR_MOUSE_CAPTURE: ['0', '1'], PELLMAR_KEY_A: ['', '32'],
    },
  }));
  folder.writeConfig({ game_dir: game, selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  host = await startHost(folder);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  folder?.remove();
});

async function open() {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await waitForCall(s, 'preplay_checks');
  await waitIdle(s);
  return s;
}

const config = () => folder.readConfig();

test('game menu options are stored in config.json, counted, and removed again', async () => {
  const s = await open();
  const { page } = s;
  const rows = (await backEndState(page)).f10;
  assert.ok(rows.length > 0, 'the test version offers game menu options');
  assert.equal(await page.$eval('#f10-panel', (p) => p.hidden), false);
  await page.click('#f10-panel summary');
  const first = rows[0];
  const second = rows.find((r) => r.key !== first.key);
  // Each select: the empty "as the game menu says" entry, then the row's values.
  assert.deepEqual(await page.$$eval(`#f10-${first.key} option`, (o) => o.map((x) => x.value)), ['', ...first.values]);
  await page.selectOption(`#f10-${first.key}`, first.values[1]);
  await waitForFile(config, (c) => c.f10 && c.f10[first.key] === first.values[1], 'config.json');
  await page.selectOption(`#f10-${second.key}`, second.values[0]);
  await waitForFile(config, (c) => c.f10 && c.f10[second.key] === second.values[0], 'config.json');
  await page.waitForFunction(() => document.getElementById('f10-count').textContent === '2 elegidas');
  assert.equal(await page.inputValue(`#f10-${first.key}`), first.values[1]);
  await page.selectOption(`#f10-${first.key}`, '');
  const left = await waitForFile(config, (c) => c.f10 && !(first.key in c.f10), 'config.json');
  assert.deepEqual(left.f10, { [second.key]: second.values[0] });
  await snap(page, 'play-f10');
  await page.click('#f10-reset');
  await waitForFile(config, (c) => c.f10 && Object.keys(c.f10).length === 0, 'config.json');
  await page.waitForFunction(() => document.getElementById('f10-count').textContent === '');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

// A re-read of the State that was read before a change but answered after it: the page keeps
// the change's State, so the next choice is made on top of the one before.
test('a re-read answered after a change does not put the older State back', async () => {
  const s = await open();
  const { page } = s;
  const rows = (await backEndState(page)).f10;
  const [first, second] = [rows[0], rows.find((r) => r.key !== rows[0].key)];
  let releaseRead;
  const readHeld = new Promise((resolve) => { releaseRead = resolve; });
  await page.route('**/ipc/get_state', async (route) => {
    const stale = await route.fetch();
    await readHeld;
    await route.fulfill({ response: stale });
  });
  await page.click('#f10-panel summary');
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await waitForCall(s, 'get_state');
  await page.selectOption(`#f10-${first.key}`, first.values[1]);
  await page.waitForFunction(() => document.getElementById('f10-count').textContent === '1 elegidas');
  releaseRead();
  // The held read has answered and the page has had its turn to take it.
  await waitIdle(s);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  await page.unroute('**/ipc/get_state');
  await page.selectOption(`#f10-${second.key}`, second.values[0]);
  const both = await waitForFile(config, (c) => c.f10 && second.key in c.f10, 'config.json');
  assert.deepEqual(both.f10, { [first.key]: first.values[1], [second.key]: second.values[0] });
  await page.click('#f10-reset');
  await waitForFile(config, (c) => c.f10 && Object.keys(c.f10).length === 0, 'config.json');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('profiles: saved under a typed name, applied, refused for built-ins, deleted', async () => {
  const s = await open();
  const { page } = s;
  assert.deepEqual(await page.$$eval('#profile option', (o) => o.map((x) => x.value)).then((v) => v.slice(0, 3)),
    ['quality', 'performance', 'rt-pretty']);
  // Cancel sends nothing.
  await page.click('#profile-save');
  await page.keyboard.press('Escape');
  await page.waitForTimeout(150);
  assert.equal(s.names().includes('save_profile'), false);
  await page.click('#profile-save');
  assert.equal(await page.textContent('#text-dialog-label'), STRINGS.es['profile.ask']);
  await page.fill('#text-dialog-input', '  Mine  ');
  await page.click('#text-dialog button[value="ok"]');
  await waitForCall(s, 'save_profile');
  assert.deepEqual(s.calls.find((c) => c.name === 'save_profile').args, { name: 'Mine' });
  const saved = await waitForFile(config, (c) => c.profiles && c.profiles.Mine, 'config.json');
  assert.equal(saved.profiles.Mine.texture_room, saved.texture_room);
  assert.equal(await waitToast(page, 'Guardado'), 'Guardado');
  assert.equal(await page.inputValue('#profile'), 'Mine');

  await page.selectOption('#profile', 'performance');
  await page.click('#profile-apply');
  assert.equal(await waitToast(page, 'Perfil aplicado'), 'Perfil aplicado');
  const applied = await waitForFile(config, (c) => c.quality === 'performance', 'config.json');
  assert.equal(applied.texture_room, 80);
  assert.equal(await page.inputValue('#play-quality'), 'performance');

  const before = s.names().length;
  await page.click('#profile-delete');
  assert.equal(await waitToast(page, 'Los perfiles del launcher no se borran.'), 'Los perfiles del launcher no se borran.');
  assert.equal(s.calls.slice(before).some((c) => c.name === 'delete_profile'), false);
  await page.selectOption('#profile', 'Mine');
  await page.click('#profile-delete');
  await waitForFile(config, (c) => !c.profiles || !c.profiles.Mine, 'config.json');
  await page.waitForFunction(() => !Array.from(document.querySelectorAll('#profile option')).some((o) => o.value === 'Mine'));
  await s.context.close();
});

test('the profile name is taken by Enter as by the Save button', async () => {
  const s = await open();
  const { page } = s;
  await page.click('#profile-save');
  await page.fill('#text-dialog-input', 'Typed');
  await page.press('#text-dialog-input', 'Enter');
  await waitForCall(s, 'save_profile');
  assert.deepEqual(s.calls.find((c) => c.name === 'save_profile').args, { name: 'Typed' });
  await waitForFile(config, (c) => c.profiles && c.profiles.Typed, 'config.json');
  await page.waitForFunction(() => document.getElementById('profile').value === 'Typed');
  await page.click('#profile-delete');
  await waitForFile(config, (c) => !c.profiles || !c.profiles.Typed, 'config.json');
  await s.context.close();
});

test('rollback offers the version below the shown one', async () => {
  const s = await open();
  await s.page.waitForSelector('#btn-rollback:not([hidden])');
  assert.equal(await s.page.textContent('#btn-rollback'), '↩ Jugar la anterior: v2.3.0');
  await s.context.close();
});

test('settings pickers go through the in-page dialogs and write config.json', async () => {
  const s = await open();
  const { page } = s;
  await page.click('.nav[data-view="settings"]');
  assert.equal(await page.inputValue('#game-dir'), game);

  // Cancelled: nothing is written.
  await page.click('#pick-game');
  await answerDialog(page, { ok: false });
  await page.waitForTimeout(150);
  assert.equal(s.names().includes('save_config'), false);

  // A folder without the game's executable is kept, and the page says what is missing.
  const empty = folder.makeGameDir('other', { exe: false });
  await page.click('#pick-game');
  await answerDialog(page, { text: empty });
  assert.equal(await waitToast(page, 'game_scarlett_master.exe \u2717'), 'game_scarlett_master.exe \u2717');
  await waitForFile(config, (c) => c.game_dir === empty, 'config.json');
  await page.click('#pick-game');
  await answerDialog(page, { text: game });
  await waitForFile(config, (c) => c.game_dir === game, 'config.json');
  assert.equal(await waitToast(page, 'Guardado'), 'Guardado');
  assert.equal(await page.inputValue('#game-dir'), game);

  // The install folder goes to its own command.
  const place = path.join(folder.root, 'Juegos');
  fs.mkdirSync(place);
  await page.click('#pick-install');
  await answerDialog(page, { text: place });
  await waitForCall(s, 'set_install_dir');
  assert.deepEqual(s.calls.find((c) => c.name === 'set_install_dir').args, { dir: place });
  await page.click('#reset-install');
  await waitForCall(s, 'set_install_dir', 2);
  assert.deepEqual(s.calls.filter((c) => c.name === 'set_install_dir')[1].args, { dir: '' });
  await snap(page, 'settings-folders');
  await s.context.close();
});

test('launcher switches and game settings write their own files', async () => {
  const s = await open();
  const { page } = s;
  await page.click('.nav[data-view="settings"]');
  await page.click('label.switch:has(#skip-intro)');
  await waitForFile(config, (c) => c.skip_intro === true, 'config.json');
  await page.click('label.switch:has(#auto-update)');
  await waitForFile(config, (c) => c.auto_update_off === false, 'config.json');
  await page.$eval('#texture-room', (r) => { r.value = '90'; r.dispatchEvent(new Event('input')); r.dispatchEvent(new Event('change')); });
  await waitForFile(config, (c) => c.texture_room === 90, 'config.json');
  assert.equal(await page.textContent('#texture-room-v'), '90 %');
  // Only the keys the version takes are offered; a change writes that key alone.
  assert.equal(await page.$eval('#set-PELLMAR_MENU_FSR_QUALITY', (n) => !!n.closest('[hidden]')), true);
  await page.selectOption('#set-PELLMAR_ANISOTROPY', 'title');
  await waitForFile(() => folder.readSettings(), (m) => m.PELLMAR_ANISOTROPY === 'title', 'amd-settings.txt');
  const sent = s.calls.filter((c) => c.name === 'save_settings').at(-1).args;
  assert.deepEqual(sent, { settings: { PELLMAR_ANISOTROPY: 'title' } });
  await page.click('label.switch:has(#set-PELLMAR_MOUSE_CAPTURE)');
  await waitForCall(s, 'save_settings', 2);
  assert.deepEqual(s.calls.filter((c) => c.name === 'save_settings').at(-1).args,
    { settings: { PELLMAR_MOUSE_CAPTURE: '0' } });

  // Reset: No sends nothing; Yes writes the recommended values the version takes.
  const n = s.names().length;
  await page.click('#btn-reset');
  await answerDialog(page, { ok: false });
  await page.waitForTimeout(150);
  assert.equal(s.calls.slice(n).some((c) => c.name === 'save_settings'), false);
  await page.click('#btn-reset');
  await answerDialog(page, { ok: true });
  assert.equal(await waitToast(page, 'Guardado'), 'Guardado');
  const reset = s.calls.filter((c) => c.name === 'save_settings').at(-1).args.settings;
  assert.deepEqual(reset, {
    PELLMAR_MENU_PICTURE: 'series-s-fsr', PELLMAR_ANISOTROPY: '16', PELLMAR_FPS_LINE: '1',
    PELLMAR_KEY_A: '',
  });
  const after = await waitForFile(config, (c) => c.texture_room === 80, 'config.json');
  assert.deepEqual([after.ray_tracing, after.rt_chosen, after.f10], [false, false, {}]);
  await snap(page, 'settings-view');
  await s.context.close();
});
