// The page's bridge in a real browser, against the product's headless host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { PATIENCE_MS, withCap } from './support/launcher.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const testHost = process.env.PM_TEST_HOST || join(root, 'build/default/test-tools/pm_test_host');
const launcher = process.env.PM_LAUNCHER || join(root, 'build/default/pellmar-morva-launcher');
const artifacts = join(root, 'test-artifacts');

function findOnPath(names) {
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of names) {
      const file = join(dir, name);
      if (dir && existsSync(file)) return file;
    }
  }
  throw new Error(`none of ${names.join(', ')} found on PATH`);
}

// Starts a host and waits for its one line.
function startHost(bin, args = [], env = process.env) {
  return new Promise((resolvePromise, reject) => {
    const proc = spawn(bin, args, { stdio: ['ignore', 'pipe', 'inherit'], env });
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${bin} announced nothing: ${out}`)), PATIENCE_MS);
    const exited = new Promise((r) => proc.once('exit', (code, signal) => r({ code, signal })));
    proc.once('error', reject);
    proc.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /^serving (http:\/\/127\.0\.0\.1:(\d+)\/)#token=([0-9a-f]{64})\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolvePromise({ proc, exited, url: m[0].slice('serving '.length).trim(), base: m[1],
                         port: Number(m[2]), token: m[3] });
      }
    });
  });
}

let host;
let browser;
let page;
const pageErrors = [];

before(async () => {
  host = await startHost(testHost);
  const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
                '--disable-sync', '--no-first-run'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await chromium.launch({ executablePath: findOnPath(['chromium', 'chromium-browser']),
                                    args });
  page = await browser.newPage();
  page.setDefaultTimeout(PATIENCE_MS);
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  // Policy violations show up as console errors; the browser's own favicon probe does not count.
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.location()?.url?.endsWith('/favicon.ico'))
      pageErrors.push(m.text());
  });
  await page.goto(host.url);
  await page.waitForFunction(() => window.__LAUNCHER__ !== undefined);
});

after(async () => {
  await browser?.close();
  if (host && host.proc.exitCode === null) host.proc.kill();
});

// Runs fn(__LAUNCHER__, arg) in the page; a rejection comes back as {err, type} instead of
// throwing. Sent as an expression, since the page's policy forbids eval inside it.
function settle(fn, arg) {
  return page.evaluate(`(async () => {
    const f = ${fn.toString()};
    try {
      return { ok: await f(window.__LAUNCHER__, ${JSON.stringify(arg ?? null)}) };
    } catch (e) {
      return { err: e, type: typeof e };
    }
  })()`);
}

test('the bridge is in place before the page script, frozen, and the token left the address bar',
     async () => {
  assert.equal(await page.evaluate(() => location.hash), '');
  assert.equal(await page.evaluate(() => Object.isFrozen(window.__LAUNCHER__)), true);
  assert.equal(await page.evaluate(() => {
    try { window.__LAUNCHER__ = null; } catch (_) {}
    return typeof window.__LAUNCHER__.invoke;
  }), 'function');
  assert.equal(await page.evaluate(() => Object.keys(window).includes('__LAUNCHER__')), false);
  assert.deepEqual(pageErrors, []);
});

test('invoke answers values and rejects with the error text', async () => {
  assert.deepEqual(await settle((L) => L.invoke('test_echo', { a: [1, 'x'] })),
                   { ok: { a: [1, 'x'] } });
  assert.deepEqual(await settle((L) => L.invoke('test_echo')), { ok: null });
  assert.deepEqual(await settle((L) => L.invoke('play', {})), {
    err: 'invalid args `tag` for command `play`: command play missing required key tag',
    type: 'string',
  });
  assert.deepEqual(await settle((L) => L.invoke('nope')),
                   { err: 'Command nope not found', type: 'string' });
});

test('a reload of the page still reaches the host', async () => {
  await page.reload();
  await page.waitForFunction(() => window.__LAUNCHER__ !== undefined);
  assert.deepEqual(await settle((L) => L.invoke('test_echo', 3)), { ok: 3 });
});

test('a long task does not hold other calls up', async () => {
  const r = await settle(async (L) => {
    let slowDone = false;
    const slow = L.invoke('test_slow', { ms: 1500 }).then((v) => { slowDone = true; return v; });
    const echo = await L.invoke('test_echo', 7);
    return { echo, slowDoneFirst: slowDone, slow: await slow };
  });
  assert.deepEqual(r, { ok: { echo: 7, slowDoneFirst: false, slow: 'slow' } });
});

test('listen delivers the payload of events the host sends', async () => {
  const r = await settle(async (L) => {
    let first;
    const got = new Promise((res) => { first = L.listen('install-progress', (p) => res(p)); });
    await first;
    const second = [];
    await L.listen('install-progress', (p) => second.push(p));
    await L.invoke('test_emit', { name: 'install-progress',
                                  payload: { stage: 'down', done: 1, total: 2 } });
    const payload = await got;
    return { payload, second };
  });
  assert.deepEqual(r, { ok: { payload: { stage: 'down', done: 1, total: 2 },
                              second: [{ stage: 'down', done: 1, total: 2 }] } });
});

// A download sends an event per chunk; a page that was busy for a moment gets hundreds of them
// in one piece of the stream. Served here as one body: every event arrives, in order, with the
// stream's comments, line ends and multi-line data read as an event stream reads them.
test('a burst of events in one piece of the stream reaches the listener whole and in order',
     async () => {
  const burst = await browser.newPage();
  burst.setDefaultTimeout(PATIENCE_MS);
  let body = 'retry: 600000\n\n: a comment line\n\n';
  for (let i = 0; i < 3000; i++) {
    body += i % 7 === 0 ? `event: install-progress\r\ndata: {"done":\r\ndata: ${i}}\r\n\r\n`
                        : `event: install-progress\ndata: {"done":${i}}\n\n`;
    if (i % 500 === 0) body += 'event: not-listened\ndata: {"x":1}\n\n';
  }
  // Until the test listens, each stream ends at once and is opened again soon after.
  let armed = false;
  await burst.route('**/events?*', (r) => r.fulfill({
    status: 200, headers: { 'content-type': 'text/event-stream' },
    body: armed ? body : 'retry: 50\n\n' }));
  try {
    await burst.goto(host.url);
    await burst.waitForFunction(() => window.__LAUNCHER__ !== undefined);
    await burst.evaluate(() => {
      window.__got = [];
      return window.__LAUNCHER__.listen('install-progress', (p) => window.__got.push(p.done));
    });
    armed = true;
    await burst.waitForFunction(() => window.__got.length >= 3000);
    assert.deepEqual(await burst.evaluate(() => window.__got),
                     Array.from({ length: 3000 }, (_, i) => i));
  } finally {
    await burst.close();
  }
});

test('shell operations the window is not granted are refused', async () => {
  for (const key of ['dialog:save', 'opener:open_url', 'window:set_size', 'window:hide']) {
    assert.deepEqual(await settle((L, k) => L.shell(k), key),
                     { err: `Command ${key} not allowed by ACL`, type: 'string' });
  }
  assert.deepEqual(await settle((L) => L.window.minimize()), { ok: undefined });
  assert.deepEqual(await settle((L) => L.window.toggleMaximize()), { ok: undefined });
});

test('dialogs are drawn in the page and answered there', async () => {
  await page.evaluate(() => {
    window.__asked = window.__LAUNCHER__.dialog.ask('Install 1.2?', { title: 'Install' });
  });
  await page.locator('#launcher-dialog-message').waitFor();
  assert.equal(await page.locator('#launcher-dialog-message').textContent(), 'Install 1.2?');
  assert.equal(await page.locator('#launcher-dialog-ok').textContent(), 'Yes');
  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, 'headless-dialog.png') });
  await page.click('#launcher-dialog-ok');
  assert.equal(await page.evaluate(() => window.__asked), true);

  await page.evaluate(() => { window.__asked = window.__LAUNCHER__.dialog.ask('Again?'); });
  await page.click('#launcher-dialog-cancel');
  assert.equal(await page.evaluate(() => window.__asked), false);
  assert.equal(await page.locator('#launcher-dialog').count(), 0);

  await page.evaluate(() => {
    window.__picked = window.__LAUNCHER__.dialog.open({ title: 'Game folder', directory: true });
  });
  await page.fill('#launcher-dialog-input', '/games/port');
  await page.click('#launcher-dialog-ok');
  assert.equal(await page.evaluate(() => window.__picked), '/games/port');

  await page.evaluate(() => {
    window.__picked = window.__LAUNCHER__.dialog.open({
      filters: [{ name: 'BCPack', extensions: ['bin'] }] });
  });
  await page.click('#launcher-dialog-cancel');
  assert.equal(await page.evaluate(() => window.__picked), null);

  await page.evaluate(() => { window.__told = window.__LAUNCHER__.dialog.message('Done.'); });
  assert.equal(await page.locator('#launcher-dialog-cancel').count(), 0);
  await page.click('#launcher-dialog-ok');
  assert.equal(await page.evaluate(() => window.__told), undefined);
});

test('a drag region drags and toggles maximise, but not from its buttons', async () => {
  await page.evaluate(() => {
    const bar = document.createElement('div');
    bar.id = 'bar';
    bar.setAttribute('data-drag-region', '');
    bar.style.cssText = 'position:fixed;top:0;left:0;width:400px;height:40px';
    const button = document.createElement('button');
    button.id = 'bar-button';
    button.textContent = 'x';
    bar.appendChild(button);
    document.body.appendChild(bar);
  });
  const shellCalls = [];
  const record = (r) => { const m = /\/shell\/(.*)$/.exec(r.url()); if (m) shellCalls.push(decodeURIComponent(m[1])); };
  page.on('request', record);
  await page.click('#bar-button');
  const drag = page.waitForRequest((r) => r.url().endsWith('/shell/window%3Astart_dragging'));
  await page.mouse.move(300, 20);
  await page.mouse.down();
  await page.mouse.up();
  await drag;
  const max = page.waitForRequest((r) => r.url().endsWith('/shell/window%3Atoggle_maximize'));
  await page.dblclick('#bar', { position: { x: 300, y: 20 } });
  await max;
  page.off('request', record);
  assert.equal(shellCalls[0], 'window:start_dragging');
  assert.ok(shellCalls.includes('window:toggle_maximize'));
  await page.evaluate(() => document.getElementById('bar').remove());
});

test('closing the window through the bridge ends the host', async () => {
  assert.deepEqual(pageErrors, []);
  assert.deepEqual(await settle((L) => L.window.close()), { ok: undefined });
  const { code } = await withCap(host.exited, PATIENCE_MS, 'the host did not end');
  assert.equal(code, 0);
});

test('the shipped launcher serves the real dispatcher', async () => {
  const home = mkdtempSync(join(tmpdir(), 'pm-launcher-'));
  const real = await startHost(launcher, ['--serve'],
                               { ...process.env, LOCALAPPDATA: home, HOME: home });
  try {
    // The start marker a waiting self-update looks for: version, a space, the process id.
    assert.equal(readFileSync(join(home, 'PEllmarMorva', 'launcher', 'launcher-started.txt'),
                              'utf8'), `2.0.0 ${real.proc.pid}`);
    const post = (path, body) => fetch(real.base + path.slice(1), {
      method: 'POST', headers: { 'X-Launcher-Token': real.token }, body });
    assert.deepEqual(await (await post('/ipc/nope', '')).json(), { err: 'Command nope not found' });
    const refused = await fetch(real.base + 'ipc/nope', { method: 'POST', body: '' });
    assert.equal(refused.status, 401);
    assert.deepEqual(await (await post('/shell/window:close', '')).json(), { ok: null });
    const { code } = await withCap(real.exited, PATIENCE_MS, 'the launcher did not end');
    assert.equal(code, 0);
  } finally {
    if (real.proc.exitCode === null) real.proc.kill();
    rmSync(home, { recursive: true, force: true });
  }
});
