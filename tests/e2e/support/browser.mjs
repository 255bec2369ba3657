// Opens the launcher's page in headless Chromium (the Debian build found on PATH) and records
// the commands the page sends, so tests can check what ran and in which order.
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { PATIENCE_MS, repoRoot } from './launcher.mjs';

export { PATIENCE_MS };

export const VIEWPORT = { width: 1280, height: 760 };
export const artifactsDir = path.join(repoRoot, 'test-artifacts');

export function chromiumPath() {
  if (process.env.PM_CHROMIUM) return process.env.PM_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch { /* keep looking */ }
    }
  }
  throw new Error('chromium is not on PATH');
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run'],
  });
}

// One page on the host's address. `calls` lists every command as {name, args} in the order the
// page sent them; `errors` collects uncaught page errors.
// `beforeLoad(page)` runs before the page is first opened (routes that must be in place then).
// The browser of one test file and the hosts its tests start (push {host, folder} to
// `running`): the browser opens before the first test; after the last, it closes and every
// host is stopped and its folder removed.
export function useBrowser() {
  const session = { browser: null, running: [] };
  before(async () => { session.browser = await launchBrowser(); });
  after(async () => {
    await session.browser?.close();
    for (const { host, folder } of session.running) {
      await host.stop();
      folder.remove();
    }
  });
  return session;
}

export async function openPage(browser, host, { viewport = VIEWPORT, storage = null, beforeLoad = null } = {}) {
  const context = await browser.newContext({ viewport });
  context.setDefaultTimeout(PATIENCE_MS);
  if (storage) {
    await context.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  const page = await context.newPage();
  const calls = [];
  const errors = [];
  const pending = new Set();
  const settle = (req) => pending.delete(req);
  page.on('requestfinished', settle);
  page.on('requestfailed', settle);
  page.on('request', (req) => {
    const u = new URL(req.url());
    if (req.method() === 'POST' && u.pathname.startsWith('/ipc/')) {
      let args = null;
      try { args = req.postData() ? JSON.parse(req.postData()) : null; } catch { args = req.postData(); }
      calls.push({ name: decodeURIComponent(u.pathname.slice(5)), args });
      pending.add(req);
    }
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  if (beforeLoad) await beforeLoad(page);
  await page.goto(host.url);
  return { page, context, calls, errors, pending, names: () => calls.map((c) => c.name) };
}

// The page has read its first state and drawn itself (the launcher's version is drawn from it).
export async function waitReady(page) {
  await page.waitForFunction(() =>
    document.getElementById('launcher-version').textContent.startsWith('Launcher v'));
}

// The State as the back end answers it now, asked through the host's bridge (it shows among
// the session's calls).
export function backEndState(page) {
  return page.evaluate(() => window.__LAUNCHER__.invoke('get_state'));
}

// Every command the page sent has answered, the PowerShell 7 chip is no longer busy and the
// start-up notices have had their say, so a toast seen afterwards is the one the test caused.
export async function waitIdle(session, { timeoutMs = PATIENCE_MS } = {}) {
  const deadline = Date.now() + timeoutMs;
  const busyChip = () => session.page.evaluate(() => !!document.querySelector('#checks [aria-busy]'));
  while (session.pending.size > 0 || await busyChip()) {
    if (Date.now() > deadline) throw new Error(`commands still pending: ${[...session.pending].map((r) => r.url()).join(', ')}`);
    await new Promise((r) => setTimeout(r, 25));
  }
  await session.page.evaluate(() => { document.getElementById('toast').hidden = true; });
}

export async function waitForCall(session, name, count = 1) {
  const deadline = Date.now() + PATIENCE_MS;
  while (Date.now() < deadline) {
    if (session.calls.filter((c) => c.name === name).length >= count) return;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`no call of ${name} (calls: ${session.names().join(', ')})`);
}

// The Versions view's card of the release `tag`.
export function releaseCard(page, tag) {
  return page.locator('#release-list .release', { has: page.locator('#bar-' + tag.replace(/\./g, '_')) });
}

export async function snap(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
}

// The headless host draws its dialogs inside the page; answer the open one.
export async function answerDialog(page, { ok = true, text = null } = {}) {
  await page.waitForSelector('#launcher-dialog[open]');
  if (text !== null) await page.fill('#launcher-dialog-input', text);
  await page.click(ok ? '#launcher-dialog-ok' : '#launcher-dialog-cancel');
  await page.waitForSelector('#launcher-dialog[open]', { state: 'detached', timeout: PATIENCE_MS })
    .catch(() => page.waitForSelector('#launcher-dialog:not([open])', { state: 'attached' }));
}

// Keeps every text the toast line shows from the page's first load on, also those a later
// toast replaced at once; `toastsSeen` answers them in order.
export function recordToasts(page) {
  return page.addInitScript(() => {
    const seen = [];
    window.__toastsSeen = seen;
    new MutationObserver(() => {
      const box = document.getElementById('toast');
      if (box && !box.hidden && seen.at(-1) !== box.textContent) seen.push(box.textContent);
    }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

export function toastsSeen(page) {
  return page.evaluate(() => window.__toastsSeen.slice());
}

export async function toastText(page) {
  await page.waitForSelector('#toast:not([hidden])');
  return page.textContent('#toast');
}

// Waits for a toast reading `want` (an earlier toast may still be up); answers the last text
// seen, so a failing assertion shows what the page said instead.
export async function waitToast(page, want, timeoutMs = PATIENCE_MS) {
  const deadline = Date.now() + timeoutMs;
  let seen = null;
  while (Date.now() < deadline) {
    seen = await page.evaluate(() => {
      const t = document.getElementById('toast');
      return t.hidden ? null : t.textContent;
    });
    if (seen === want) return seen;
    await new Promise((r) => setTimeout(r, 25));
  }
  return seen;
}

// Waits until `check` answers something true, and answers that.
export async function until(what, check, timeoutMs = PATIENCE_MS) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 25));
  }
  throw new Error(`${what} did not happen in time (last: ${JSON.stringify(last)})`);
}

// Waits until a file's content passes `check`, for changes the back end writes.
export async function waitForFile(read, check, what = 'file') {
  const deadline = Date.now() + PATIENCE_MS;
  let last;
  while (Date.now() < deadline) {
    try {
      last = read();
      if (check(last)) return last;
    } catch { /* not written yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} never reached the expected content: ${JSON.stringify(last)}`);
}
