// The Versions view and the news against the real back end: a version installed from a
// loopback forge (the test host carries one in-process) with its card's bar moving, then
// removed; the same install seen by pages that did not start it (the page reloaded, a second
// page); and the cards' drawing rules on answers the test gives the page itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, repoRoot } from './support/launcher.mjs';
import {
  launchBrowser, openPage, waitReady, waitIdle, waitForCall, snap, answerDialog, waitToast, backEndState, until,
  releaseCard as card,
} from './support/browser.mjs';

const forgeHost = process.env.PM_FORGE_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_forge_host');
const testHost = process.env.PM_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_test_host');
const TAG = 'v2.6.0';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

// What the card holding the bar of a tag shows.
async function cardFacts(page, tag) {
  return page.evaluate((id) => {
    const bar = document.getElementById(id);
    if (!bar) return null;
    const c = bar.parentElement;
    return {
      name: c.querySelector('h4').textContent,
      meta: c.querySelector('.meta').textContent,
      badges: [...c.querySelectorAll('.badge')].map((b) => `${b.className}:${b.textContent}`),
      buttons: [...c.querySelectorAll('.actions button')].map((b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`),
      barShown: !bar.hidden,
      fill: bar.firstElementChild.style.width,
      title: bar.title,
      notes: c.querySelector('details pre').textContent,
    };
  }, 'bar-' + tag.replace(/\./g, '_'));
}

test('a version is installed from the forge with its bar moving, then removed after the question', async () => {
  const folder = new DataFolder();
  folder.writeConfig({ auto_update_off: true, defaults_round: 1 });
  // The forge sends the engine's last part once the test has seen the install under way.
  const sendLastPart = path.join(folder.root, 'send-last-part');
  const env = folder.env.bind(folder);
  folder.env = () => ({ ...env(), PM_FORGE_HOLD_FILE: sendLastPart });
  const host = await startHost(folder, { bin: forgeHost, args: ['0'] });
  try {
    const s = await openPage(browser, host);
    await waitReady(s.page);
    await waitIdle(s);
    // Every width the fill takes and every progress event, as the page sees them.
    await s.page.evaluate(() => {
      window.__widths = [];
      window.__events = [];
      new MutationObserver((changes) => {
        for (const c of changes) {
          if (c.target.parentElement && c.target.parentElement.id === 'bar-v2_6_0') window.__widths.push(c.target.style.width);
        }
      }).observe(document.getElementById('release-list'), { subtree: true, attributes: true, attributeFilter: ['style'] });
      return window.__LAUNCHER__.listen('install-progress', (p) => window.__events.push(p));
    });

    await s.page.click('.nav[data-view="versions"]');
    await card(s.page, TAG).waitFor();
    const fresh = await cardFacts(s.page, TAG);
    assert.equal(fresh.name, 'PEllmar Morva V2.6.0');
    assert.match(fresh.meta, /^RELEASE v2\.6\.0 · \d{1,2}\/\d{1,2}\/2027 · 1,\d MB MÁS RECIENTE$/);
    assert.deepEqual(fresh.badges, ['badge rel:RELEASE', 'badge rel:MÁS RECIENTE']);
    assert.deepEqual(fresh.buttons, ['Instalar']);
    assert.equal(fresh.barShown, false);
    // The launcher's own versions carry stand-in digests: nothing to install until they are set.
    for (const tag of ['v2.4.0', 'v2.5.0']) {
      assert.deepEqual((await cardFacts(s.page, tag)).buttons, ['Sin paquete verificable (disabled)'], tag);
    }
    assert.match(fresh.notes, /^Motor de prueba V2\.6\.0\.\n\n/);
    // Only the newest stable row is the latest one.
    assert.equal(await s.page.locator('#release-list .badge', { hasText: 'MÁS RECIENTE' }).count(), 1);

    await card(s.page, TAG).locator('.actions button').click();
    const during = await until('the bar to move', async () => {
      const f = await cardFacts(s.page, TAG);
      return f && f.barShown && !['', '0%'].includes(f.fill) ? f : null;
    });
    assert.deepEqual(during.buttons, ['Instalar (disabled)']);
    fs.writeFileSync(sendLastPart, '');
    assert.equal(await waitToast(s.page, 'v2.6.0 ✓'), 'v2.6.0 ✓');

    const events = await s.page.evaluate(() => window.__events);
    const downloads = events.filter((e) => e.tag === TAG && e.stage === 'download');
    assert.ok(downloads.length >= 2, `download events: ${JSON.stringify(events)}`);
    assert.deepEqual(events.slice(-2).map((e) => e.stage), ['extract', 'done']);
    const widths = await s.page.evaluate(() => window.__widths);
    const partial = new Set(widths.filter((w) => w !== '' && w !== '0%' && w !== '100%'));
    assert.ok(partial.size >= 2, `the bar took these widths: ${widths.join(', ')}`);
    assert.equal(widths.at(-1), '100%');

    await until('the card to show the installed version', async () => {
      const f = await cardFacts(s.page, TAG);
      return f && f.buttons.join() === 'Quitar,JUGAR' ? f : null;
    });
    const done = await cardFacts(s.page, TAG);
    assert.deepEqual(done.badges, ['badge rel:RELEASE', 'badge rel:MÁS RECIENTE', 'badge inst:Instalada']);
    assert.equal(done.barShown, false);
    assert.ok(fs.existsSync(path.join(folder.launcherDir, 'versions', TAG, 'pellmar-amd.exe')));
    assert.equal(folder.readConfig().selected, TAG);
    assert.ok((await s.page.$$eval('#play-version option', (o) => o.map((x) => x.value))).includes(TAG));
    await s.page.click('.tab[data-filter="installed"]');
    assert.equal(await s.page.locator('#release-list .release').count(), 1);
    await snap(s.page, 'versions-installed');

    // No to the question sends nothing; yes removes the version.
    await card(s.page, TAG).locator('.actions button', { hasText: 'Quitar' }).click();
    await answerDialog(s.page, { ok: false });
    assert.equal(s.calls.filter((c) => c.name === 'uninstall_release').length, 0);
    await card(s.page, TAG).locator('.actions button', { hasText: 'Quitar' }).click();
    await answerDialog(s.page, { ok: true });
    await waitForCall(s, 'uninstall_release');
    assert.deepEqual(s.calls.find((c) => c.name === 'uninstall_release').args, { tag: TAG });
    await until('the installed list to empty', async () =>
      (await s.page.textContent('#release-list')) === 'No hay versiones en esta lista.');
    assert.ok(!fs.existsSync(path.join(folder.launcherDir, 'versions', TAG)));
    await s.page.click('.tab[data-filter="all"]');
    assert.deepEqual((await cardFacts(s.page, TAG)).buttons, ['Instalar']);

    // The news of the forge: the first line as it stands, the rest as plain text.
    await s.page.click('.nav[data-view="news"]');
    await s.page.waitForSelector('#news h1');
    assert.equal(await s.page.textContent('#news h1'), '## Novedades de la V2.6.0');
    assert.equal(await s.page.textContent('#news .news-body'), 'Motor nuevo.\nMenos tirones.');
    assert.deepEqual(s.errors, []);
    await s.context.close();
  } finally {
    await host.stop();
    folder.remove();
  }
});

test('a page reloaded during an install, and a second page, show it under way and list the version at its end', async () => {
  const folder = new DataFolder();
  folder.writeConfig({ auto_update_off: true, defaults_round: 1 });
  // The forge holds the engine's last part until the first file is there, then sends its first
  // 64 KiB and holds the rest until the second one is.
  const sendLastPart = path.join(folder.root, 'send-last-part');
  const sendTheRest = path.join(folder.root, 'send-the-rest');
  const env = folder.env.bind(folder);
  folder.env = () => ({ ...env(), PM_FORGE_HOLD_FILE: sendLastPart, PM_FORGE_GATE_FILE: sendTheRest });
  const host = await startHost(folder, { bin: forgeHost, args: ['0'] });
  try {
    const a = await openPage(browser, host);
    await waitReady(a.page);
    await waitIdle(a);
    await a.page.click('.nav[data-view="versions"]');
    await card(a.page, TAG).locator('.actions button').click();
    await until('the bar to move', async () => {
      const f = await cardFacts(a.page, TAG);
      return f && f.barShown && !['', '0%'].includes(f.fill);
    });
    await a.page.reload();
    await waitReady(a.page);
    await waitIdle(a);
    await a.page.click('.nav[data-view="versions"]');
    await card(a.page, TAG).waitFor();

    // A second page, knowing nothing of the install yet, is told in Spanish to wait for it and
    // then shows it under way.
    const b = await openPage(browser, host);
    await waitReady(b.page);
    await waitIdle(b);
    await b.page.click('.nav[data-view="versions"]');
    await card(b.page, TAG).locator('.actions button', { hasText: 'Instalar' }).click();
    const wait = 'esta versión se está instalando o quitando: espera a que termine';
    assert.equal(await waitToast(b.page, wait), wait);
    const busy = async (s) => {
      const f = await cardFacts(s.page, TAG);
      return f.barShown && f.buttons.join() === 'Instalar (disabled)';
    };
    await until('the second page to show the install under way', () => busy(b));

    // The progress of the install reaches the reloaded page, which shows it under way.
    fs.writeFileSync(sendLastPart, '');
    await until('the reloaded page to show the install under way', () => busy(a));
    await until('the second page to go on showing it', () => busy(b));

    fs.writeFileSync(sendTheRest, '');
    for (const s of [a, b]) {
      await until('the card to show the installed version', async () =>
        (await cardFacts(s.page, TAG)).buttons.join() === 'Quitar,JUGAR');
      const done = await cardFacts(s.page, TAG);
      assert.deepEqual(done.badges, ['badge rel:RELEASE', 'badge rel:MÁS RECIENTE', 'badge inst:Instalada']);
      assert.equal(done.barShown, false);
      assert.deepEqual(await s.page.$$eval('#play-version option', (o) => o.map((x) => x.value)), [TAG]);
      assert.deepEqual(s.errors, []);
    }
    assert.ok(fs.existsSync(path.join(folder.launcherDir, 'versions', TAG, 'pellmar-amd.exe')));
    // One install ran: the reloaded page sent none, and each part was fetched once.
    assert.equal(a.calls.filter((c) => c.name === 'install_release').length, 1);
    const asked = await a.page.evaluate(() => window.__LAUNCHER__.invoke('test_forge_requests'));
    const parts = asked.filter((p) => p.includes(`/releases/download/${TAG}/`));
    assert.deepEqual(parts.map((p) => p.slice(-4)), ['.001', '.002', '.003']);
    await a.context.close();
    await b.context.close();
  } finally {
    await host.stop();
    folder.remove();
  }
});

test('cards follow the answer: betas, packages that cannot be verified, labels, progress and failures', async () => {
  const folder = new DataFolder();
  folder.addVersion('v2.2.0-carreteras');
  folder.writeConfig({ auto_update_off: true, defaults_round: 1, selected: 'v2.2.0-carreteras' });
  const host = await startHost(folder, { bin: testHost, args: ['0'] });
  try {
    const s = await openPage(browser, host);
    let rows = null;
    let news = { ok: 'Single line' };
    await s.page.route('**/ipc/list_releases', (r) => (rows === null
      ? r.fulfill({ json: { err: 'forge unreachable' } }) : r.fulfill({ json: { ok: rows } })));
    await s.page.route('**/ipc/latest_news', (r) => r.fulfill({ json: news }));
    // The first load may have asked before the routes were in place.
    await s.page.reload();
    await waitReady(s.page);
    await waitIdle(s);
    const list = () => s.page.textContent('#release-list');
    assert.equal(await list(), 'No se pudo contactar con la web del proyecto: forge unreachable');

    rows = [
      { tag: 'v2.7.0', name: 'Beta 2.7', prerelease: true, published: '', notes: 'b', zip_size: 0, installable: true },
      { tag: 'v2.2.0-carreteras', name: 'Roads', prerelease: true, published: '', notes: '', zip_size: 1048576, installable: true },
      { tag: 'v2.1.0', name: 'Old', prerelease: true, published: '', notes: '', zip_size: 0, installable: false },
    ];
    await s.page.click('.nav[data-view="versions"]');
    await card(s.page, 'v2.7.0').waitFor();
    assert.equal(await s.page.locator('#release-list .badge', { hasText: 'MÁS RECIENTE' }).count(), 0);
    assert.deepEqual((await cardFacts(s.page, 'v2.1.0')).buttons, ['Sin paquete verificable (disabled)']);
    const roads = await cardFacts(s.page, 'v2.2.0-carreteras');
    assert.equal(roads.meta, 'BETA v2.20 · 1,0 MB Instalada');
    assert.deepEqual(roads.buttons, ['Quitar', 'JUGAR']);
    assert.equal((await cardFacts(s.page, 'v2.7.0')).meta, 'BETA v2.7.0 ');
    await s.page.click('.tab[data-filter="release"]');
    assert.equal(await list(), 'No hay versiones en esta lista.');

    // Progress: a zero total leaves the fill empty; extraction fills it.
    await s.page.click('.tab[data-filter="all"]');
    const emit = (payload) => s.page.evaluate((p) => window.__LAUNCHER__.invoke('test_emit', { name: 'install-progress', payload: p }), payload);
    await emit({ tag: 'v2.7.0', stage: 'download', done: 5, total: 0 });
    // The card is drawn busy at once and its bar filled on the next frame.
    await until('the bar to show', async () => {
      const f = await cardFacts(s.page, 'v2.7.0');
      return f.barShown && f.fill !== '';
    });
    let bar = await cardFacts(s.page, 'v2.7.0');
    // An install the page did not start: its card offers no Install while it runs.
    assert.deepEqual(bar.buttons, ['Instalar (disabled)']);
    assert.equal(bar.fill, '0%');
    assert.equal(bar.title, 'Descargando 0 %');
    await emit({ tag: 'v2.7.0', stage: 'download', done: 3, total: 8 });
    await until('the bar to move', async () => (await cardFacts(s.page, 'v2.7.0')).fill === '37.5%');
    assert.equal((await cardFacts(s.page, 'v2.7.0')).title, 'Descargando 38 %');
    // Progress past its total draws a full bar, never a wider one.
    await emit({ tag: 'v2.7.0', stage: 'download', done: 12, total: 8 });
    await until('the bar to reach its end', async () => (await cardFacts(s.page, 'v2.7.0')).fill === '100%');
    assert.equal((await cardFacts(s.page, 'v2.7.0')).title, 'Descargando 100 %');
    await emit({ tag: 'v2.7.0', stage: 'extract', done: 0, total: 1 });
    // The bar is already full: wait for the frame that draws the new stage's title.
    await until('the bar to say it unpacks', async () => (await cardFacts(s.page, 'v2.7.0')).title === 'Comprobando y descomprimiendo');
    assert.equal((await cardFacts(s.page, 'v2.7.0')).fill, '100%');
    // Its end has the page read the state again, which still lacks the version.
    const reads = s.calls.filter((c) => c.name === 'get_state').length;
    await emit({ tag: 'v2.7.0', stage: 'done', done: 1, total: 1 });
    await until('the install to be offered again', async () => (await cardFacts(s.page, 'v2.7.0')).buttons.join() === 'Instalar');
    assert.ok(s.calls.filter((c) => c.name === 'get_state').length > reads);
    assert.equal((await cardFacts(s.page, 'v2.7.0')).barShown, false);

    // A refused install: translated toast, the card usable again.
    await s.page.route('**/ipc/install_release', (r) => r.fulfill({ json: { err: 'close the game (or wait for the preparation) before installing or removing a version' } }));
    await card(s.page, 'v2.7.0').locator('.actions button').click();
    assert.equal(await waitToast(s.page, 'cierra el juego primero (o espera a que acabe la preparación) antes de instalar o quitar una versión'),
      'cierra el juego primero (o espera a que acabe la preparación) antes de instalar o quitar una versión');
    await until('the button to come back', async () => (await cardFacts(s.page, 'v2.7.0')).buttons.join() === 'Instalar');

    // A 2.2-or-later install with the game folder set goes on into the foreground preparation
    // when the version is not prepared; a preparation that runs meanwhile keeps it (and the
    // toast) out.
    const answered = { ...(await backEndState(s.page)), game_ok: true, pwsh_ok: true };
    await s.page.unroute('**/ipc/install_release');
    await s.page.route('**/ipc/install_release', (r) => r.fulfill({ json: { ok: answered } }));
    // The selection saved after the install answers the state too.
    await s.page.route('**/ipc/save_config', (r) => r.fulfill({ json: { ok: answered } }));
    await s.page.route('**/ipc/prepare_status', (r) => r.fulfill({ json: { ok: { prepared: false } } }));
    // The runtime repair before the preparation belongs to the runtime subsystem.
    await s.page.route('**/ipc/repair_runtime', (r) => r.fulfill({ json: { ok: false } }));
    // The first preparation is held until the test answers it.
    let answerPrep;
    let prepared = new Promise((resolve) => { answerPrep = resolve; });
    await s.page.route('**/ipc/prepare_version', async (r) => r.fulfill({ json: await prepared }));
    const count = (name) => s.calls.filter((c) => c.name === name).length;
    const clearToast = () => s.page.evaluate(() => { document.getElementById('toast').textContent = ''; });
    const lastToast = () => s.page.textContent('#toast');
    await clearToast();
    await card(s.page, 'v2.7.0').locator('.actions button').click();
    await waitForCall(s, 'prepare_version');
    assert.deepEqual(s.calls.filter((c) => c.name === 'prepare_version').at(-1).args, { tag: 'v2.7.0' });
    assert.equal(await s.page.getAttribute('#view-play', 'class'), 'view active');
    assert.equal(await s.page.isDisabled('#btn-play'), true);
    rows.push({ tag: 'v2.8.0', name: 'Beta 2.8', prerelease: true, published: '', notes: '', zip_size: 0, installable: true });
    await s.page.click('.nav[data-view="versions"]');
    await s.page.click('#btn-refresh');
    await card(s.page, 'v2.8.0').waitFor();
    const installs = count('install_release');
    await card(s.page, 'v2.8.0').locator('.actions button').click();
    await until('the second install to end', async () => count('install_release') > installs &&
      (await cardFacts(s.page, 'v2.8.0')).buttons.join() === 'Instalar');
    assert.equal(count('prepare_version'), 1);
    assert.equal(await lastToast(), '');
    // The held preparation runs through: the first install's success shows, Play is usable
    // again, and the panel's Cancel, with nothing left to stop, closes the panel.
    answerPrep({ ok: null });
    assert.equal(await waitToast(s.page, 'v2.7.0 ✓'), 'v2.7.0 ✓');
    await waitIdle(s);
    assert.equal(await s.page.isDisabled('#btn-play'), false);
    await s.page.click('#prep-cancel');
    await s.page.waitForFunction(() => document.getElementById('prep').hidden);
    // A stopped preparation is no success.
    prepared = Promise.resolve({ err: 'cancelled' });
    await s.page.click('.nav[data-view="versions"]');
    await clearToast();
    await card(s.page, 'v2.7.0').locator('.actions button').click();
    await until('the second preparation', async () => count('prepare_version') === 2);
    await waitIdle(s);
    assert.equal(await lastToast(), '');

    // Play picks the version and switches to the Play view.
    await s.page.click('.nav[data-view="versions"]');
    await card(s.page, 'v2.2.0-carreteras').locator('.actions button', { hasText: 'JUGAR' }).click();
    await waitForCall(s, 'save_config');
    assert.equal(s.calls.filter((c) => c.name === 'save_config').at(-1).args.config.selected, 'v2.2.0-carreteras');
    assert.equal(await s.page.getAttribute('#view-play', 'class'), 'view active');

    // English relabels the cards without asking again; one-line news gives an empty body.
    const asked = s.calls.filter((c) => c.name === 'list_releases').length;
    await s.page.click('.lang button[data-lang="en"]');
    assert.deepEqual((await cardFacts(s.page, 'v2.1.0')).buttons, ['No verifiable package (disabled)']);
    assert.equal((await cardFacts(s.page, 'v2.2.0-carreteras')).meta, 'BETA v2.20 · 1.0 MB Installed');
    assert.equal(s.calls.filter((c) => c.name === 'list_releases').length, asked);
    await s.page.click('.nav[data-view="news"]');
    await s.page.waitForSelector('#news h1');
    assert.equal(await s.page.textContent('#news h1'), 'Single line');
    assert.equal(await s.page.textContent('#news .news-body'), '');
    news = { err: 'timed out' };
    await s.page.click('.nav[data-view="news"]');
    await until('the news error', async () => (await s.page.textContent('#news')) === 'Could not reach the project web: timed out');
    assert.deepEqual(s.errors, []);
    await s.context.close();
  } finally {
    await host.stop();
    folder.remove();
  }
});

test('release names, notes and news holding markup are shown as the text they are', async () => {
  const folder = new DataFolder();
  folder.writeConfig({ auto_update_off: true, defaults_round: 1 });
  const host = await startHost(folder, { bin: testHost, args: ['0'] });
  const markup = '<img src=x onerror="window.__pwned=1"><b>bold</b> &amp; <script>window.__pwned=2</script>';
  try {
    const s = await openPage(browser, host, {
      beforeLoad: async (page) => {
        await page.route('**/ipc/list_releases', (r) => r.fulfill({ json: { ok: [
          { tag: TAG, name: markup, prerelease: false, published: '', notes: `# Notes\n${markup}`, zip_size: 0, installable: true },
        ] } }));
        await page.route('**/ipc/latest_news', (r) => r.fulfill({ json: { ok: `${markup}\n${markup}` } }));
      },
    });
    await waitReady(s.page);
    await waitIdle(s);
    await s.page.click('.nav[data-view="versions"]');
    await card(s.page, TAG).waitFor();
    await card(s.page, TAG).locator('summary').click();
    const facts = await cardFacts(s.page, TAG);
    assert.equal(facts.name, markup);
    assert.equal(facts.notes, `# Notes\n${markup}`);
    await s.page.click('.nav[data-view="news"]');
    await s.page.waitForSelector('#news h1');
    assert.equal(await s.page.textContent('#news h1'), markup);
    assert.equal(await s.page.textContent('#news .news-body'), markup);
    const made = '#release-list img, #release-list b, #release-list script, #news img, #news b, #news script';
    assert.equal(await s.page.locator(made).count(), 0);
    assert.equal(await s.page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(s.errors, []);
    await s.context.close();
  } finally {
    await host.stop();
    folder.remove();
  }
});
