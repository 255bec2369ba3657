// The play panel shows only what the selected version's start takes, for versions made as
// data folders; and whatever the back end or the player supplies stays plain text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DataFolder, startHost, versionScript } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, snap, toastText, waitToast, waitForFile, backEndState, useBrowser } from './support/browser.mjs';
import { useFakePwsh } from './support/fake-pwsh.mjs';

const e2e = useBrowser();

// `answers` stands in for commands of other subsystems: {name: value answered as ok}.
async function setUp(build, answers = {}) {
  const folder = new DataFolder();
  build(folder);
  const host = await startHost(folder);
  e2e.running.push({ host, folder });
  const s = await openPage(e2e.browser, host);
  if (Object.keys(answers).length) {
    for (const [name, value] of Object.entries(answers)) {
      await s.page.route(`**/ipc/${name}`, (r) => r.fulfill({ json: { ok: value } }));
    }
    await s.page.reload();
  }
  await waitReady(s.page);
  await waitForCall(s, 'preplay_checks');
  await waitIdle(s);
  return { folder, host, s, page: s.page };
}

const shown = (page, id) => page.$eval(`#${id}`, (n) => !n.closest('[hidden]'));

test('no installed version: the list says so, Play is off and the chip leads to Versions', async () => {
  const { page, s } = await setUp((f) => f.writeConfig({ auto_update_off: true, defaults_round: 1 }));
  const options = await page.$$eval('#play-version option', (o) => o.map((x) => [x.value, x.textContent]));
  assert.deepEqual(options, [['', 'Instala una versión en «Versiones»']]);
  assert.equal(await page.isDisabled('#btn-play'), true);
  const chips = await page.$$eval('#checks .chip', (c) => c.map((x) => [x.tagName, x.className, x.textContent]));
  assert.deepEqual(chips.map((c) => c[2]).filter((t) => t !== 'PowerShell 7' && !t.startsWith('PowerShell 7 ·') && !t.startsWith('Descargando')),
    ['Carpeta del juego', 'Versión instalada']);
  assert.deepEqual(chips.find((c) => c[2] === 'Versión instalada').slice(0, 2), ['BUTTON', 'chip bad']);
  await page.click('#checks button.chip:has-text("Versión instalada")');
  assert.equal(await page.getAttribute('#view-versions', 'class'), 'view active');
  await page.click('.nav[data-view="play"]');
  await page.click('#checks button.chip:has-text("Carpeta del juego")');
  assert.equal(await page.getAttribute('#view-settings', 'class'), 'view active');
  assert.deepEqual(s.errors, []);
});

test('with the game folder and PowerShell 7 in place, no installed version still keeps Play off', async () => {
  const { page, s } = await setUp((f) => {
    useFakePwsh(f);
    f.writeConfig({ game_dir: f.makeGameDir(), auto_update_off: true, defaults_round: 1 });
  });
  const st = await backEndState(page);
  assert.deepEqual([st.game_ok, st.pwsh_ok, st.installed], [true, true, []]);
  // Only the installed-version chip fails, and Play stays off for it alone.
  const chips = await page.$$eval('#checks .chip', (c) => c.map((x) => [x.textContent, x.className]));
  assert.deepEqual(chips, [['Carpeta del juego', 'chip ok'], ['PowerShell 7', 'chip ok'], ['Versión instalada', 'chip bad']]);
  assert.equal(await page.isDisabled('#btn-play'), true);
  assert.deepEqual(s.errors, []);
});

test('a 2.2-or-later version with launcher switches offers its switches and hides the start picture', async () => {
  const script = versionScript({
    markers: ['PELLMAR_LAUNCHER_SWITCHES', "$k -eq 'ULTRAWIDE'", "$k -eq 'VEHICLE_AUTO_CENTER'"],
  });
  const { page, folder, s } = await setUp((f) => {
    f.addVersion('v2.3.0', versionScript());
    f.addVersion('v2.4.0', script);
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  });
  assert.deepEqual(await page.$$eval('#play-version option', (o) => o.map((x) => x.value)), ['v2.4.0', 'v2.3.0']);
  assert.equal(await page.inputValue('#play-version'), 'v2.4.0');
  for (const id of ['play-quality-field', 'play-hdr-field', 'play-ultrawide-field', 'play-vehicle-camera-field']) {
    assert.equal(await shown(page, id), true, id);
  }
  assert.equal(await shown(page, 'play-picture-field'), false);
  // The empty choices and HDR "on" exist only for 2.2 and later.
  assert.equal(await page.$eval('#play-hdr option[value="on"]', (o) => o.hidden), false);
  assert.equal(await page.$eval('#play-hdr option[value=""]', (o) => o.textContent), 'Como en el menú del juego (F10)');
  assert.equal(await page.inputValue('#play-quality'), '');
  assert.equal(await page.$eval('#play-quality option[value="quality"]', (o) => o.textContent), 'Calidad (FSR Calidad, 1/1.5)');
  // Ray tracing is on until the player has used a switch.
  assert.equal(await page.isChecked('#play-rt'), true);
  assert.equal(await page.isChecked('#ray-tracing'), true);

  await page.selectOption('#play-hdr', 'off');
  const cfg = await waitForFile(() => folder.readConfig(), (c) => c.hdr_off === true, 'config.json');
  assert.equal(cfg.hdr_on, false);
  await page.selectOption('#play-ultrawide', 'on');
  await waitForFile(() => folder.readConfig(), (c) => c.ultrawide === 'on', 'config.json');
  await page.click('#play-rt-switch');
  const rt = await waitForFile(() => folder.readConfig(), (c) => c.rt_chosen === true, 'config.json');
  assert.equal(rt.ray_tracing, false);
  await page.waitForFunction(() => !document.getElementById('ray-tracing').checked);
  // A refused value shows the back end's text as it is.
  await page.evaluate(() => { document.getElementById('play-ultrawide').append(new Option('x', 'sideways')); });
  await page.selectOption('#play-ultrawide', 'sideways');
  assert.match(await toastText(page), /invalid ultrawide setting|ajuste/);
  await snap(page, 'play-switches');
  assert.deepEqual(s.errors, []);
});

test('an earlier version without switches shows the picture and hides the launcher switches', async () => {
  const { page, s } = await setUp((f) => {
    f.addVersion('v2.1.0', versionScript({ experiments: ['fps-lite'] }));
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.1.0', auto_update_off: true, defaults_round: 1 });
  });
  await waitForCall(s, 'experiments');
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#experiment option')).some((o) => o.value === 'fps-lite'));
  for (const id of ['play-fg-field', 'play-quality-field', 'play-hdr-field', 'play-ultrawide-field', 'play-vehicle-camera-field']) {
    assert.equal(await shown(page, id), false, id);
  }
  assert.equal(await shown(page, 'play-picture-field'), true);
  assert.equal(await page.$eval('#play-picture option[value=""]', (o) => o.hidden && o.disabled), true);
  // No "rt-lite" test mode: neither ray-tracing switch, and the note says why.
  assert.equal(await shown(page, 'play-rt-switch'), false);
  assert.equal(await shown(page, 'rt-switch'), false);
  assert.equal(await page.$eval('#rt-missing', (n) => n.hidden), false);
  assert.deepEqual(await page.$$eval('#experiment option', (o) => o.map((x) => x.value)), ['', 'fps-lite']);
  assert.deepEqual(await page.$$eval('#profile option', (o) => o.map((x) => x.value)), ['quality', 'performance']);
});

test('a version whose settings live in its F1 menu says so and hides what it ignores', async () => {
  const { page } = await setUp((f) => {
    f.addVersion('v2.4.0', versionScript());
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  });
  const answered = await backEndState(page);
  const st = { inGame: answered.settings_in_game, useful: answered.profiles_useful };
  assert.equal(st.inGame, true);
  assert.equal(await shown(page, 'profile-own'), st.useful === false);
  assert.equal(await shown(page, 'profile-field'), st.useful !== false);
  await page.click('.nav[data-view="settings"]');
  assert.equal(await shown(page, 'f1-own'), true);
  assert.equal(await shown(page, 'input-panel'), false);
  assert.equal(await shown(page, 'settings-note'), false);
  await snap(page, 'settings-in-game');
});

test('hostile strings from the back end and the player stay text', async () => {
  const evil = '<img src=x onerror="window.__pwned=1">';
  const evilName = '<img src=x onerror=__pwned=1>';
  const { page, folder } = await setUp((f) => {
    f.addVersion('v2.4.0', versionScript({ markers: ['PELLMAR_LAUNCHER_SWITCHES'] }));
    f.writeConfig({ game_dir: evil, tables_path: evil, selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  });
  await page.click('.nav[data-view="settings"]');
  assert.equal(await page.inputValue('#game-dir'), evil);
  // A profile named like markup is listed by its name.
  await page.click('.nav[data-view="play"]');
  await page.click('#profile-save');
  await page.fill('#text-dialog-input', evilName);
  await page.click('#text-dialog button[value="ok"]');
  await waitForFile(() => folder.readConfig(), (c) => c.profiles && evilName in c.profiles, 'config.json');
  await page.waitForFunction((v) => Array.from(document.querySelectorAll('#profile option')).some((o) => o.textContent === v), evilName);
  assert.equal(await page.inputValue('#profile'), evilName);
  // An error text with markup in it is shown as it was sent.
  await page.route('**/ipc/open_folder', (r) => r.fulfill({ json: { err: `${evil} (os error 2)` } }));
  await page.click('.nav[data-view="settings"]');
  await page.click('[data-folder="logs"]');
  assert.equal(await waitToast(page, `${evil} (os error 2)`), `${evil} (os error 2)`);
  const imgs = await page.$$eval('img', (list) => list.map((i) => i.getAttribute('src')));
  assert.deepEqual(imgs.filter((src) => src !== '/logo.png' && src !== '/logo-mark.png'), []);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('the picture goes to the configuration or to the game settings file, as the version keeps it', async () => {
  for (const { tag, own } of [{ tag: 'v2.1.0', own: true }, { tag: 'v0.1.0', own: false }]) {
    const { page, folder } = await setUp((f) => {
      f.addVersion(tag, versionScript({ menu: { PELLMAR_MENU_PICTURE: ['series-s-fsr', 'series-x', '1080p-fsr'] } }));
      f.writeConfig({ game_dir: f.makeGameDir(), selected: tag, auto_update_off: true, defaults_round: 1 });
    });
    assert.equal((await backEndState(page)).self_contained, own, tag);
    // Nothing chosen yet: a version that keeps its own picture shows Series X, another Series S + FSR.
    assert.equal(await page.inputValue('#play-picture'), own ? 'series-x' : 'series-s-fsr', tag);
    await page.selectOption('#play-picture', '1080p-fsr');
    if (own) {
      await waitForFile(() => folder.readConfig(), (c) => c.own_picture === '1080p-fsr', 'config.json');
      assert.equal(folder.readSettings().PELLMAR_MENU_PICTURE, undefined);
    } else {
      await waitForFile(() => folder.readSettings(), (m) => m.PELLMAR_MENU_PICTURE === '1080p-fsr', 'amd-settings.txt');
      assert.equal(folder.readConfig().own_picture || '', '');
    }
  }
});
