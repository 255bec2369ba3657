// The page shell against the real back end: start-up order, languages, notices, views.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { DataFolder, PATIENCE_MS, startHost, versionScript, withCap } from './support/launcher.mjs';
import {
  launchBrowser, openPage, waitReady, waitIdle, waitForCall, snap, waitToast, recordToasts, toastsSeen, until,
} from './support/browser.mjs';
import { STRINGS, bundlePage } from './support/page-modules.mjs';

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

// The browser fetches a page's icon on its own, out of the page's sight: only the protocol's
// network events show it. The page names its logo mark, so nothing asks for /favicon.ico, which
// the host does not serve (a console error at every load).
test('the page names its logo mark as its icon, and nothing asks for /favicon.ico', async () => {
  const consoleErrors = [];
  let iconAnswer;
  const answered = new Promise((resolve) => { iconAnswer = resolve; });
  const s = await openPage(browser, host, {
    beforeLoad: async (page) => {
      page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Network.enable');
      let iconRequest = null;
      cdp.on('Network.requestWillBeSent', (e) => {
        if (iconRequest === null && e.type === 'Other') iconRequest = { id: e.requestId, path: new URL(e.request.url).pathname };
      });
      cdp.on('Network.responseReceived', (e) => {
        if (e.requestId === iconRequest?.id) iconAnswer({ path: iconRequest.path, status: e.response.status });
      });
      cdp.on('Network.loadingFailed', (e) => {
        if (e.requestId === iconRequest?.id) iconAnswer({ path: iconRequest.path, status: e.errorText });
      });
    },
  });
  await waitReady(s.page);
  assert.deepEqual(await withCap(answered, PATIENCE_MS, 'the browser asked for no icon'), { path: '/logo-mark.png', status: 200 });
  assert.equal(await s.page.evaluate(() => document.querySelector('link[rel="icon"]')?.getAttribute('href')), '/logo-mark.png');
  assert.deepEqual(consoleErrors, []);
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
  const keys = await s.page.$$eval('[data-i18n]', (els) => els.map((e) => e.getAttribute('data-i18n')));
  keys.forEach((k, i) => {
    const [es, en] = [STRINGS.es[k], STRINGS.en[k]];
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

test('overlapping focus and visibility triggers read the state once and show what changed on disk', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await waitForCall(s, 'preplay_checks');
  await waitIdle(s);
  const stored = folder.readConfig();
  folder.writeConfig({ ...stored, skip_intro: true });
  try {
    let answer;
    const held = new Promise((resolve) => { answer = resolve; });
    await s.page.route('**/ipc/get_state', async (r) => {
      await held;
      await r.continue();
    });
    const count = (name) => s.calls.filter((c) => c.name === name).length;
    const [reads, caches, checks] = ['get_state', 'cache_state', 'preplay_checks'].map(count);
    await s.page.evaluate(() => {
      window.dispatchEvent(new Event('focus'));
      document.dispatchEvent(new Event('visibilitychange'));
      window.dispatchEvent(new Event('focus'));
    });
    await waitForCall(s, 'get_state', reads + 1);
    const skipIntro = () => s.page.$eval('#skip-intro', (n) => n.checked);
    assert.equal(await skipIntro(), false);
    answer();
    await s.page.waitForFunction(() => document.getElementById('skip-intro').checked);
    // The re-read is followed by the cache panel's and the pre-play checks' loads.
    await waitForCall(s, 'preplay_checks', checks + 1);
    await waitIdle(s);
    assert.deepEqual(['get_state', 'cache_state', 'preplay_checks'].map(count), [reads + 1, caches + 1, checks + 1]);
    assert.deepEqual(s.errors, []);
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
  const stored = folder.readConfig();
  try {
    // A built-in profile is refused without a call; applying one answers with a success.
    await s.page.selectOption('#profile', 'quality');
    await s.page.click('#profile-delete');
    assert.equal(await waitToast(s.page, 'Los perfiles del launcher no se borran.'), 'Los perfiles del launcher no se borran.');
    assert.equal(await s.page.getAttribute('#toast', 'class'), 'toast err');
    await s.page.click('#profile-apply');
    assert.equal(await waitToast(s.page, 'Perfil aplicado'), 'Perfil aplicado');
    assert.equal(await s.page.getAttribute('#toast', 'class'), 'toast ok');
    await s.page.waitForSelector('#toast', { state: 'hidden' });
  } finally {
    folder.writeConfig(stored);
    await s.context.close();
  }
});

test('the web-moved notice names the forge host the page was built for', async () => {
  const forgeHost = 'forge.example.test';
  const script = await bundlePage({ forgeHost });
  const s = await openPage(browser, host, {
    beforeLoad: async (page) => {
      await recordToasts(page);
      await page.route('**/app.js', (r) => r.fulfill({ body: script, contentType: 'text/javascript' }));
    },
  });
  await waitReady(s.page);
  await waitIdle(s);
  const notice = (await toastsSeen(s.page)).find((text) => text.startsWith('Desde el launcher 2.0.0'));
  assert.equal(notice, STRINGS.es['web.moved'].replace(/\([^)]*\)/, `(${forgeHost})`));
  await s.context.close();
});

// At every start without PowerShell 7 and without a network, the assurance's failure comes a
// moment after the notice. It waits for the notice to have had its whole time, which the page's
// clock is moved past here; the notice is then kept, and the next start shows only the failure.
test('a web-moved notice keeps the toast line for its whole time, the failure that follows it waits, and it is kept then', async () => {
  const s = await openPage(browser, host, {
    beforeLoad: async (page) => {
      await page.clock.install();
      await recordToasts(page);
      await page.route('**/ipc/ensure_pwsh', (r) => r.fulfill({ json: { err: 'no network' } }));
    },
  });
  // The page names the build's own forge host, which these modules do not know.
  const said = async () => (await toastsSeen(s.page)).map((text) => text.replace(/\([^)]*\)/, '(host)'));
  const notice = STRINGS.es['web.moved'].replace(/\([^)]*\)/, '(host)');
  const failed = STRINGS.es['pwsh.error'] + 'no network';
  await waitReady(s.page);
  await waitForCall(s, 'ensure_pwsh');
  await until('the PowerShell 7 assurance ends', () => s.page.evaluate(() => !document.querySelector('#checks [aria-busy]')));
  await s.page.clock.fastForward(14000);
  await until('the failure shows', async () => (await said()).includes(failed));
  assert.deepEqual((await said()).slice(-2), [notice, failed]);
  assert.equal(await s.page.evaluate(() => localStorage.getItem('webMoved200')), '1');

  await s.page.reload();
  await waitReady(s.page);
  await until('the failure shows at once', async () => (await said()).includes(failed));
  assert.equal((await said()).includes(notice), false);
  await s.context.close();
});

// What each view shows once it is switched to, in Spanish; then the play view in English and at
// the smallest window size.
test('every view shows its own content, and screenshots of each', async () => {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await s.page.waitForTimeout(1800); // the splash has faded
  const es = STRINGS.es;
  const texts = (sel) => s.page.$$eval(sel, (list) => list.filter((n) => n.checkVisibility())
    .map((n) => n.textContent.trim()));
  const expected = {
    play: { h1: ['BY MORVA AMD PORT PC EDITION'], '#btn-play': [es['play.button']] },
    saves: { h2: [es['saves.title']] },
    storage: { h2: [es['st.title']], '#st-measure': [es['st.measure']] },
    versions: { h2: [es['versions.title']], '.tab': [es['versions.all'], es['versions.releases'], es['versions.installed']] },
    pc: { h2: [es['pc.title']], '.intro': [es['pc.note']], '#pc-body h3': [es['pc.hw'], es['pc.rec'], es['pc.check']] },
    perf: { h2: [es['perf.title']], '.intro': [es['perf.note']], '#btn-last-run2': [es['last.button']] },
    mods: { h2: [es['mods.title']] },
    mobile: { h2: [es['m.title']], '.intro': [es['m.intro']], '#m-refresh': [es['m.check']] },
    settings: { h2: [es['settings.title']] },
    news: { h2: [es['news.title']] },
  };
  for (const [view, shows] of Object.entries(expected)) {
    await s.page.click(`.nav[data-view="${view}"]`);
    await s.page.evaluate(() => { document.getElementById('toast').hidden = true; });
    assert.deepEqual(await s.page.$$eval('.view', (v) => v.filter((x) => x.checkVisibility()).map((x) => x.id)), [`view-${view}`]);
    for (const [sel, want] of Object.entries(shows)) {
      assert.deepEqual(await texts(`#view-${view} ${sel}`), want, `${view}: ${sel}`);
    }
    await s.page.waitForTimeout(350);
    await snap(s.page, `view-${view}`);
  }
  // The play view's readiness chips, the settings view's folders and the list areas that
  // loaders fill (a message or content, never empty).
  await s.page.click('.nav[data-view="play"]');
  assert.equal(await s.page.$eval('#play-version', (n) => n.selectedOptions[0].textContent), 'v2.4.0');
  const chips = await texts('#checks .chip');
  assert.deepEqual([chips[0], chips.at(-1)], [es['chk.game'], es['chk.version']]);
  assert.equal(await s.page.inputValue('#game-dir'), folder.readConfig().game_dir);
  for (const id of ['release-list', 'news']) {
    assert.ok((await s.page.$eval(`#${id}`, (n) => n.textContent.trim())).length > 0, id);
  }

  await s.page.click('.lang button[data-lang="en"]');
  await s.page.click('.nav[data-view="play"]');
  assert.equal(await s.page.textContent('#btn-play'), STRINGS.en['play.button']);
  assert.deepEqual(await texts('.nav[data-view] span'),
    ['play', 'saves', 'storage', 'versions', 'pc', 'perf', 'mods', 'mobile', 'settings', 'news'].map((v) => STRINGS.en[`nav.${v}`]));
  await s.page.waitForTimeout(350);
  await snap(s.page, 'view-play-en');
  // The smallest window keeps the small-window rules: a smaller hero and the Play button in sight.
  await s.page.setViewportSize({ width: 1040, height: 640 });
  const logo = await s.page.locator('.hero-logo').boundingBox();
  assert.deepEqual([logo.width, logo.height], [84, 84]);
  const play = await s.page.locator('#btn-play').boundingBox();
  assert.ok(play.y + play.height <= 640 && play.x + play.width <= 1040, JSON.stringify(play));
  await snap(s.page, 'view-play-small');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});
