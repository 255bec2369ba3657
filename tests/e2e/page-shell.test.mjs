// The page shell against the real back end: start-up order, languages, error texts, views.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DataFolder, startHost, versionScript } from './support/launcher.mjs';
import { launchBrowser, openPage, waitReady, waitIdle, waitForCall, snap, toastText } from './support/browser.mjs';

let browser;
let folder;
let host;

before(async () => {
  folder = new DataFolder();
  const game = folder.makeGameDir();
  folder.addVersion('v2.4.0', versionScript({
    markers: ['PELLMAR_LAUNCHER_SWITCHES', 'PELLMAR_F10_START'],
    menu: { PELLMAR_MENU_PICTURE: ['series-s-fsr', '1080p-fsr', 'series-x'], PELLMAR_ANISOTROPY: ['16', 'title'] },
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

test('start-up sends its commands in order and opens on the Play view', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await waitForCall(s, 'preplay_checks');
  const names = s.names();
  assert.deepEqual(names.slice(0, 2), ['give_default_picture', 'get_state']);
  // After the first state: the PowerShell assurance, then the loaders in their order.
  const order = ['ensure_pwsh', 'experiments', 'list_releases', 'cache_state', 'preplay_checks'];
  const at = order.map((n) => names.indexOf(n));
  assert.ok(at.every((i) => i > 1), `missing start-up calls: ${names.join(', ')}`);
  assert.deepEqual([...at].sort((a, b) => a - b), at, `out of order: ${names.join(', ')}`);
  assert.equal(s.calls.find((c) => c.name === 'get_state').args, null);
  assert.deepEqual(s.calls.find((c) => c.name === 'experiments').args, { tag: 'v2.4.0' });
  assert.equal(await s.page.getAttribute('#view-play', 'class'), 'view active');
  assert.equal(await s.page.textContent('#launcher-version'), 'Launcher v2.0.0');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('the language switch relabels the page, keeps the window buttons and survives a reload', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  const texts = () => s.page.$$eval('[data-i18n]', (els) => els.map((e) => e.textContent));
  const before = await texts();
  assert.equal(await s.page.textContent('.nav[data-view="saves"] span'), 'Partidas');
  await s.page.click('.lang button[data-lang="en"]');
  const after = await texts();
  assert.equal(await s.page.getAttribute('html', 'lang'), 'en');
  assert.equal(await s.page.textContent('.nav[data-view="saves"] span'), 'Saved games');
  assert.equal(await s.page.textContent('#btn-play'), 'PLAY');
  // Every keyed text whose two languages differ changed.
  const pairs = await s.page.$$eval('[data-i18n]', (els) => els.map((e) => {
    const k = e.getAttribute('data-i18n');
    return [STRINGS.es[k], STRINGS.en[k]];
  }));
  pairs.forEach(([es, en], i) => {
    if (es !== en) assert.notEqual(after[i], before[i], `"${es}" was not relabelled`);
    assert.equal(after[i], en);
  });
  for (const [id, title] of [['btn-min', 'Minimizar'], ['btn-max', 'Maximizar'], ['btn-close', 'Cerrar']]) {
    assert.equal(await s.page.getAttribute(`#${id}`, 'title'), title);
  }
  assert.equal(await s.page.getAttribute('.lang button[data-lang="en"]', 'aria-pressed'), 'true');
  await s.page.reload();
  await waitReady(s.page);
  await s.page.waitForFunction(() => document.documentElement.lang === 'en');
  assert.equal(await s.page.textContent('.nav[data-view="settings"] span'), 'Settings');
  assert.equal(await s.page.evaluate(() => localStorage.getItem('lang')), 'en');
  await s.context.close();
});

test('texts: both languages hold the same keys, lookups never reach inherited properties', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  const r = await s.page.evaluate(() => {
    const es = Object.keys(STRINGS.es).sort();
    const en = Object.keys(STRINGS.en).sort();
    const holes = [...es, ...en].filter((k) => typeof STRINGS.es[k] !== 'string' || typeof STRINGS.en[k] !== 'string');
    const ph = (s) => JSON.stringify((s.match(/\{\w+\}/g) || []).sort());
    const mismatched = es.filter((k) => ph(STRINGS.es[k]) !== ph(STRINGS.en[k]));
    return {
      es: es.length, same: JSON.stringify(es) === JSON.stringify(en), holes, mismatched,
      ctor: t('constructor'), proto: t('__proto__'), missing: t('chk2.nothing'),
      apply: t('pc.apply'), fillMissing: fill('{a} and {b}', { a: 0 }),
      fillProto: fill('{constructor}', {}), fps0: fps(0), fpsNull: fps(null), fps2: fps(59.96),
    };
  });
  assert.equal(r.es, 768);
  assert.ok(r.same);
  assert.deepEqual(r.holes, []);
  assert.deepEqual(r.mismatched, []);
  assert.equal(r.ctor, 'constructor');
  assert.equal(r.proto, '__proto__');
  assert.equal(r.missing, 'chk2.nothing');
  assert.equal(r.apply, 'Aplicar este perfil');
  assert.equal(r.fillMissing, '0 and {b}');
  assert.equal(r.fillProto, '{constructor}');
  assert.deepEqual([r.fps0, r.fpsNull, r.fps2], ['0.0', '\u2013', '60.0']);
  await s.context.close();
});

test('errText translates known fragments for Spanish only, at their first occurrence', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  const cases = [
    ['close the game first', 'cierra antes el juego y la preparación'],
    ['nv-profile ended with code 5', 'nv-profile terminó con el código 5'],
    ['bad: unexpected download address here', 'bad: dirección de descarga inesperada: no se descargó nada here'],
    ['unexpected download', 'la descarga no es la esperada: no se cambió nada'],
    ['the game is already running; the game is already running',
      'el juego ya está abierto: ciérralo antes de arrancarlo otra vez; the game is already running'],
    ['the preparation failed (code 1, 0x00000001). What was finished is kept.',
      'la preparación falló (code 1, 0x00000001). Lo ya hecho se conserva.'],
    ['could not delete everything (a file may be in use): busy', 'no se pudo borrar todo (algún archivo está en uso): busy'],
    ['nothing known $& here', 'nothing known $& here'],
  ];
  const es = await s.page.evaluate((c) => c.map(([e]) => errText(e)), cases);
  assert.deepEqual(es, cases.map(([, want]) => want));
  await s.page.click('.lang button[data-lang="en"]');
  const en = await s.page.evaluate((c) => c.map(([e]) => errText(e)), cases);
  assert.deepEqual(en, cases.map(([e]) => e));
  await s.context.close();
});

test('views switch one at a time and run their loaders as they should', async () => {
  const s = await openPage(browser, host);
  // Versions and My PC load only while nothing is held: give them an answer to hold.
  await s.page.route('**/ipc/list_releases', (r) => r.fulfill({ json: { ok: [{ tag: 'v2.4.0', name: 'V2.4.0' }] } }));
  await s.page.route('**/ipc/analyse_pc', (r) => r.fulfill({ json: { ok: { pc: {}, recommendation: {}, checks: [] } } }));
  await s.page.reload();
  await waitReady(s.page);
  await waitForCall(s, 'list_releases');
  const count = (n) => s.calls.filter((c) => c.name === n).length;
  const loaders = { saves: 'list_saves', storage: 'storage_state', perf: 'history', mods: 'mods_state', mobile: 'mobile_state', news: 'latest_news' };
  for (const [view, cmd] of Object.entries(loaders)) {
    const n = count(cmd);
    await s.page.click(`.nav[data-view="${view}"]`);
    await waitForCall(s, cmd, n + 1);
    await s.page.click(`.nav[data-view="${view}"]`);
    await waitForCall(s, cmd, n + 2);
    assert.deepEqual(await s.page.$$eval('.view.active', (v) => v.map((x) => x.id)), [`view-${view}`]);
    assert.deepEqual(await s.page.$$eval('.nav.active', (v) => v.map((x) => x.dataset.view)), [view]);
    assert.equal(await s.page.getAttribute(`.nav[data-view="${view}"]`, 'aria-current'), 'page');
  }
  assert.deepEqual(s.calls.find((c) => c.name === 'latest_news').args, { lang: 'es' });
  const releasesBefore = count('list_releases');
  await s.page.click('.nav[data-view="versions"]');
  await s.page.click('.nav[data-view="play"]');
  await s.page.click('.nav[data-view="versions"]');
  await s.page.click('.nav[data-view="pc"]');
  await waitForCall(s, 'analyse_pc');
  await s.page.click('.nav[data-view="settings"]');
  await s.page.click('.nav[data-view="pc"]');
  await s.page.waitForTimeout(200);
  assert.equal(count('list_releases'), releasesBefore);
  assert.equal(count('analyse_pc'), 1);
  await s.context.close();
});

test('a caller that needs a fresh state waits for the re-read already running', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await waitForCall(s, 'preplay_checks');
  await waitIdle(s);
  const stored = folder.readConfig();
  folder.writeConfig({ ...stored, skip_intro: true });
  try {
    // The focus re-read is slow to answer; a second caller meanwhile must not go on with the old state.
    await s.page.route('**/ipc/get_state', async (r) => {
      await new Promise((done) => setTimeout(done, 300));
      await r.continue();
    });
    const seen = await s.page.evaluate(async () => {
      window.dispatchEvent(new Event('focus'));
      await refreshState();
      return state.config.skip_intro;
    });
    assert.equal(seen, true);
    assert.equal(s.calls.filter((c) => c.name === 'get_state').length, 2);
  } finally {
    folder.writeConfig(stored);
    await s.context.close();
  }
});

test('a newer toast replaces the one before', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await waitForCall(s, 'preplay_checks');
  await waitIdle(s);
  await s.page.evaluate(() => { toast('first', 'err'); toast('second', 'ok', 600); });
  assert.equal(await toastText(s.page), 'second');
  assert.equal(await s.page.getAttribute('#toast', 'class'), 'toast ok');
  await s.page.waitForSelector('#toast', { state: 'hidden' });
  await s.context.close();
});

test('screenshots of every view', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await s.page.waitForTimeout(1800); // the splash has faded
  for (const view of ['play', 'saves', 'storage', 'versions', 'pc', 'perf', 'mods', 'mobile', 'settings', 'news']) {
    await s.page.click(`.nav[data-view="${view}"]`);
    await s.page.evaluate(() => { document.getElementById('toast').hidden = true; });
    await s.page.waitForTimeout(350);
    await snap(s.page, `view-${view}`);
  }
  await s.page.click('.lang button[data-lang="en"]');
  await s.page.click('.nav[data-view="play"]');
  await s.page.waitForTimeout(350);
  await snap(s.page, 'view-play-en');
  await s.page.setViewportSize({ width: 1040, height: 640 });
  await snap(s.page, 'view-play-small');
  await s.context.close();
});
