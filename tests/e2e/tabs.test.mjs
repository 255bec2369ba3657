// The page in many tabs of one browser, and the page opened without its token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { DataFolder, PATIENCE_MS, repoRoot, startHost, versionScript } from './support/launcher.mjs';
import { VIEWPORT, until, useBrowser, waitReady } from './support/browser.mjs';
import { STRINGS } from './support/page-modules.mjs';

const testHost = process.env.PM_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_test_host');
const session = useBrowser();

async function startTestHost(port = 0) {
  const folder = new DataFolder();
  const game = folder.makeGameDir();
  folder.addVersion('v2.4.0', versionScript());
  folder.writeConfig({ game_dir: game, selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  const host = await startHost(folder, { bin: testHost, args: [String(port)] });
  session.running.push({ host, folder });
  return host;
}

// One tab of `context`: how many event streams it asked for and how often it read the State.
async function openTab(context, host) {
  const page = await context.newPage();
  const tab = { page, streams: 0, stateReads: 0 };
  page.on('request', (req) => {
    const at = new URL(req.url()).pathname;
    if (at === '/events') tab.streams += 1;
    if (at === '/ipc/get_state') tab.stateReads += 1;
  });
  await page.goto(host.url);
  return tab;
}

// Every tab listens for `name` through the bridge and keeps what it hears.
function listenInEvery(tabs, name) {
  return Promise.all(tabs.map(({ page }) => page.evaluate((event) => {
    window.__heard = [];
    return window.__LAUNCHER__.listen(event, (p) => window.__heard.push(p));
  }, name)));
}

async function heardInEvery(tabs, want) {
  for (const [i, { page }] of tabs.entries()) {
    await page.waitForFunction((n) => window.__heard.length >= n, want.length);
    assert.deepEqual(await page.evaluate(() => window.__heard), want, `tab ${i}`);
  }
}

// A browser keeps six connections to one host for all its tabs: seven tabs that each held a
// stream would leave the seventh undrawn and no call of any tab answered.
test('seven tabs of one browser all draw, answer calls and hear every event; the stream passes on when its tab closes', async () => {
  const host = await startTestHost();
  const context = await session.browser.newContext({ viewport: VIEWPORT });
  context.setDefaultTimeout(PATIENCE_MS);
  try {
    const tabs = [];
    for (let i = 0; i < 7; i++) tabs.push(await openTab(context, host));
    for (const { page } of tabs) await waitReady(page);
    for (const [i, { page }] of tabs.entries()) {
      assert.equal(await page.evaluate((n) => window.__LAUNCHER__.invoke('test_echo', n), i), i);
    }
    assert.deepEqual(tabs.map((t) => t.streams).sort(), [0, 0, 0, 0, 0, 0, 1], 'one stream for all the tabs');

    await listenInEvery(tabs, 'tabs-test');
    await tabs[3].page.evaluate(() => window.__LAUNCHER__.invoke('test_emit', { name: 'tabs-test', payload: { n: 1 } }));
    await heardInEvery(tabs, [{ n: 1 }]);

    // The holder goes: another tab opens the stream, and every tab reads the State again for
    // what came while no stream was open.
    const holder = tabs.find((t) => t.streams === 1);
    const rest = tabs.filter((t) => t !== holder);
    const readsBefore = rest.map((t) => t.stateReads);
    await holder.page.close();
    await until('another tab opens the stream', () => rest.some((t) => t.streams > 0));
    await until('every tab reads the State again', () => rest.every((t, i) => t.stateReads > readsBefore[i]));
    assert.equal(rest.filter((t) => t.streams > 0).length, 1);
    await rest[0].page.evaluate(() => window.__LAUNCHER__.invoke('test_emit', { name: 'tabs-test', payload: { n: 2 } }));
    await heardInEvery(rest, [{ n: 1 }, { n: 2 }]);
  } finally {
    await context.close();
  }
});

test('a page opened without its token, or with an old one, says where to open it and asks nothing more', async () => {
  const host = await startTestHost();
  const cases = [
    { name: 'no token', address: host.origin + '/', lang: null, said: STRINGS.es['token.refused'] },
    { name: 'an old token', address: host.origin + '/#token=' + 'ab'.repeat(32), lang: 'en', said: STRINGS.en['token.refused'] },
  ];
  for (const c of cases) {
    const context = await session.browser.newContext({ viewport: VIEWPORT });
    context.setDefaultTimeout(PATIENCE_MS);
    try {
      if (c.lang) await context.addInitScript((lang) => localStorage.setItem('lang', lang), c.lang);
      const page = await context.newPage();
      // A route sees each request before it goes out, so a call that fails without one asked
      // nothing of the host.
      let asked = 0;
      await page.route(/\/(ipc|shell)\/|\/events/, (r) => { asked += 1; return r.continue(); });
      await page.goto(c.address);
      await page.waitForSelector('#token-refused', { state: 'visible' });
      assert.equal(await page.textContent('#token-refused'), c.said, c.name);
      const before = asked;
      const again = await page.evaluate(() => window.__LAUNCHER__.invoke('get_state').then(() => 'answered', (e) => e));
      assert.equal(again, 'missing or wrong launcher token', c.name);
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));
      assert.equal(await page.evaluate(() => window.__LAUNCHER__.listen('tabs-test', () => {}).then(() => 'listened', (e) => e)),
        'missing or wrong launcher token', c.name);
      assert.equal(asked, before, `${c.name}: asked the host again`);
    } finally {
      await context.close();
    }
  }
});

// A launcher started again on the port the page came from (the window's own port stays) has
// another token: the page left open says where to open it as soon as it asks.
test('a page left open while its launcher is started again says where to open it', async () => {
  const first = await startTestHost();
  const context = await session.browser.newContext({ viewport: VIEWPORT });
  context.setDefaultTimeout(PATIENCE_MS);
  try {
    const page = await context.newPage();
    await page.goto(first.url);
    await waitReady(page);
    await first.stop();
    await startTestHost(Number(new URL(first.url).port));
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.waitForSelector('#token-refused', { state: 'visible' });
    assert.equal(await page.textContent('#token-refused'), STRINGS.es['token.refused']);
  } finally {
    await context.close();
  }
});

test('without broadcast channels each tab holds a stream of its own, and a stream that comes back has the page read the State again', async () => {
  const host = await startTestHost();
  const context = await session.browser.newContext({ viewport: VIEWPORT });
  context.setDefaultTimeout(PATIENCE_MS);
  try {
    await context.addInitScript(() => { delete window.BroadcastChannel; });
    const tabs = [await openTab(context, host), await openTab(context, host)];
    for (const { page } of tabs) await waitReady(page);
    await listenInEvery(tabs, 'tabs-test');
    assert.deepEqual(tabs.map((t) => t.streams), [1, 1]);
    await tabs[0].page.evaluate(() => window.__LAUNCHER__.invoke('test_emit', { name: 'tabs-test', payload: { n: 1 } }));
    await heardInEvery(tabs, [{ n: 1 }]);

    // Here each stream ends as soon as it is open, and is opened again shortly after.
    const cut = await context.newPage();
    await cut.route('**/events?*', (r) => r.fulfill({
      status: 200, headers: { 'content-type': 'text/event-stream' }, body: 'retry: 50\n\n' }));
    const tab = { stateReads: 0 };
    cut.on('request', (req) => { if (new URL(req.url()).pathname === '/ipc/get_state') tab.stateReads += 1; });
    await cut.goto(host.url);
    await waitReady(cut);
    await until('the State is read again after the stream came back', () => tab.stateReads >= 3);
  } finally {
    await context.close();
  }
});
