// The page's frames during a large install: Chromium (as the browser tests run it) opens the
// page of the headless host with its loopback forge, installs the forge's engine (made large
// with PM_FORGE_ENGINE_BYTES, default 128 MiB, so that thousands of "install-progress" events
// arrive) from the Versions view, and records every long task (PerformanceObserver
// 'longtask') and every frame interval (requestAnimationFrame) from the click until the
// install's toast. Goal: no long task over 50 ms. Run by hand after a build:
//
//   node bench/page_install_frames.mjs
//
// PM_FORGE_TEST_HOST names the host (default build/default/test-tools/pm_forge_host).
import path from 'node:path';
import { DataFolder, startHost, repoRoot } from '../tests/e2e/support/launcher.mjs';
import { launchBrowser, openPage, waitReady, waitIdle, waitToast } from '../tests/e2e/support/browser.mjs';

const forgeHost = process.env.PM_FORGE_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_forge_host');
const engineBytes = process.env.PM_FORGE_ENGINE_BYTES || String(128 * 1024 * 1024);
const TAG = 'v2.6.0';

const folder = new DataFolder();
folder.writeConfig({ auto_update_off: true, defaults_round: 1 });
process.env.PM_FORGE_ENGINE_BYTES = engineBytes;  // the host's environment is taken from ours
const host = await startHost(folder, { bin: forgeHost, args: ['0'], timeoutMs: 60000 });
const browser = await launchBrowser();
try {
  const s = await openPage(browser, host);
  await waitReady(s.page);
  await waitIdle(s);
  await s.page.click('.nav[data-view="versions"]');
  const bar = 'bar-' + TAG.replace(/\./g, '_');
  const card = s.page.locator('#release-list .release', { has: s.page.locator('#' + bar) });
  await card.waitFor();

  await s.page.evaluate(() => {
    const m = { longTasks: [], frames: [], events: 0, recording: true };
    window.__measure = m;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (m.recording) m.longTasks.push(e.duration);
    }).observe({ type: 'longtask', buffered: false });
    let last = performance.now();
    const frame = (now) => {
      if (!m.recording) return;
      m.frames.push(now - last);
      last = now;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    window.__LAUNCHER__.listen('install-progress', () => { m.events += 1; });
  });
  const started = Date.now();
  // The page's own click, without the driver's checks of the target (their layouts and hit
  // tests would count as the page's tasks).
  await card.locator('.actions button').evaluate((button) => button.click());
  await waitToast(s.page, `${TAG} ✓`, 600000);
  const seconds = (Date.now() - started) / 1000;
  const m = await s.page.evaluate(() => {
    window.__measure.recording = false;
    return window.__measure;
  });

  const share = (ms) => m.frames.filter((f) => f > ms).length / Math.max(1, m.frames.length);
  const longest = m.longTasks.length ? Math.max(...m.longTasks) : 0;
  const longestFrame = m.frames.length ? Math.max(...m.frames) : 0;
  const pct = (x) => `${(100 * x).toFixed(1)}%`;
  console.log(`install of ${(Number(engineBytes) / 1048576).toFixed(0)} MiB: ${seconds.toFixed(2)} s, ` +
    `${m.events} install-progress events`);
  // The observer sees only tasks over 50 ms; the frame intervals show the shorter ones.
  console.log(`long tasks (> 50 ms): ${m.longTasks.length}` +
    (m.longTasks.length ? `, longest ${longest.toFixed(1)} ms` : ''));
  console.log(`frames: ${m.frames.length}, over 16.7 ms ${pct(share(16.7))}, over 33 ms ${pct(share(33.4))}, ` +
    `longest ${longestFrame.toFixed(1)} ms`);
  console.log(`goal (no long task over 50 ms): ${longest > 50 ? 'MISSED' : 'met'}`);
  if (s.errors.length) console.log(`page errors: ${s.errors.join('; ')}`);
} finally {
  await browser.close();
  await host.stop();
  folder.remove();
}
