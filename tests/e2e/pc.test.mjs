// The My PC and Performance views and the memory panel, against the real back end on a data
// folder built in the test; a few answers that depend on the machine are given by the test so
// that what the page draws from them can be checked exactly.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, versionScript } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, snap, waitToast, answerDialog, waitForFile, useBrowser } from './support/browser.mjs';
import { STRINGS } from './support/page-modules.mjs';

const es = STRINGS.es;
const e2e = useBrowser();

const LEVELS = versionScript({
  markers: ['PELLMAR_LAUNCHER_SWITCHES', 'PELLMAR_F10_START'],
  menu: { PELLMAR_MENU_PICTURE: ['series-s-fsr', '1080p-fsr'] },
});
const MEMORY = versionScript({
  markers: ["'CARD_BUDGET_MB' --card-budget", "'STREAM_BUDGET_MB' --stream-budget",
    "$k -eq 'KEPT_MIPS_MB'", "$k -eq 'INFLATE_CACHE_MB'"],
  menu: { PELLMAR_MENU_PICTURE: ['series-s-fsr'] },
});

// A fixed analysis: an 8.5 GB card, a display of unknown width, two facts not read.
const ANALYSIS = {
  pc: {
    cpu: 'Test CPU <b>6</b>', cores: 6, threads: 12, gpu: 'Test GPU', gpu_vendor: 4098, vram_mb: 8704,
    driver: '31.0.1.1', ram_mb: 16384, width: 0, height: 1080, refresh: 60, rebar: null, hags: true,
    game_mode: false, free_disk_gb: null, windows_build: '',
  },
  recommendation: {
    tier: '8',
    picks: [
      { item: 'picture', value: 'series-s-fsr', why: 'why.picture.s' },
      { item: 'fsr', value: 'quality', why: 'why.fsr.quality' },
      { item: 'framegen', value: '2', why: 'why.fg.on' },
      { item: 'rt', value: 'off', why: 'why.rt.tight' },
      { item: 'room', value: '75', why: 'why.room.low' },
    ],
    notes: ['note.ram.16'],
  },
  checks: [
    { code: 'driver', ok: false, known: true, fix: 'fix.driver' },
    { code: 'rebar', ok: true, known: false, fix: 'fix.rebar' },
    { code: 'hags', ok: true, known: true, fix: 'fix.hags' },
  ],
};

function session(tag, mode, when, summary) {
  return {
    tag, mode, picture: 'series-s-fsr', when,
    summary: {
      light_fps: null, world_fps: null, all_fps: null, windows: 4, long_frames: 0, errors: 0, minutes: 1.5,
      light_windows: 0, world_windows: 0, low_fps: null, warnings: 0, ...summary,
    },
  };
}

// `answers` stands in for commands whose answer depends on the machine: {name: value}.
async function setUp(build, answers = {}) {
  const folder = new DataFolder();
  folder.makeGameDir();
  build(folder);
  const host = await startHost(folder);
  e2e.running.push({ host, folder });
  const s = await openPage(e2e.browser, host, {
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

// The screenshots are for people: the start-up splash is taken away first.
async function shot(page, name) {
  await page.evaluate(() => document.getElementById('splash')?.remove());
  await snap(page, name);
}

const texts = (page, sel) => page.$$eval(sel, (list) => list.map((n) => n.textContent));

test('My PC: facts, picks and checks drawn from the analysis, and the recommendation applied', async () => {
  const { folder, s, page } = await setUp((f) => {
    f.addVersion('v2.3.0', versionScript({ menu: { PELLMAR_MENU_PICTURE: ['series-s-fsr'] } }));
    f.writeConfig({ game_dir: path.join(f.root, 'game'), selected: 'v2.3.0', auto_update_off: true, defaults_round: 1 });
  }, { analyse_pc: ANALYSIS });
  await page.click('.nav[data-view="pc"]');
  await waitForCall(s, 'analyse_pc');
  await page.waitForSelector('#pc-facts dt');
  const facts = await page.$$eval('#pc-facts dd', (d) => d.map((x) => x.textContent));
  assert.deepEqual(facts, ['Test CPU <b>6</b> (6/12)', 'Test GPU · 9 GB VRAM', '31.0.1.1', '16 GB',
    es.unknown, es.unknown, es.yes, es.no, es.unknown, es.unknown]);
  assert.equal(await page.$$eval('#pc-facts b', (b) => b.length), 0, 'the processor name is text');
  assert.equal(await page.textContent('#pc-tier'), es['tier.8'].replace('{vram}', '9'));
  const picks = await texts(page, '#pc-rec .item:not(.warn) b');
  assert.deepEqual(picks, [`${es['item.picture']}: ${es['pic.fsr']}`, `${es['item.fsr']}: ${es['q.quality']}`,
    `${es['item.framegen']}: 2X`, `${es['item.rt']}: ${es['rt.off']}`, `${es['item.room']}: 75 %`]);
  assert.deepEqual(await texts(page, '#pc-rec .item.warn p'), [es['note.ram.16'].replace('{ram}', '16')]);
  assert.deepEqual(await texts(page, '#pc-checks .item b'),
    [`⚠ ${es['chk2.driver']}`, `? ${es['chk2.rebar']}`, `✓ ${es['chk2.hags']}`]);
  assert.deepEqual(await texts(page, '#pc-checks .item p'), [es['fix.driver'], es.unknown]);
  assert.equal(await page.textContent('#pc-unmeasured'), es['pc.unmeasured']);
  assert.equal(await page.isDisabled('#btn-apply-rec'), false);
  await shot(page, 'pc-picks');

  folder.writeSettings({ PELLMAR_MENU_PICTURE: 'series-s-fsr' });
  await page.click('#btn-apply-rec');
  assert.equal(await waitToast(page, es['pc.applied']), es['pc.applied']);
  const settings = folder.readSettings();
  assert.equal(settings.PELLMAR_MENU_PICTURE, 'series-s-fsr');
  assert.ok(Number(folder.readConfig().texture_room) >= 50);

  // The language switch redraws the kept analysis; the next visit does not analyse again.
  await page.click('.lang button[data-lang="en"]');
  assert.equal(await page.textContent('#pc-tier'), STRINGS.en['tier.8'].replace('{vram}', '9'));
  await page.click('.nav[data-view="play"]');
  await page.click('.nav[data-view="pc"]');
  await page.waitForTimeout(150);
  assert.equal(s.calls.filter((c) => c.name === 'analyse_pc').length, 1);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('My PC: a version with game-menu options offers the three levels, applied after a Yes', async () => {
  const { folder, s, page } = await setUp((f) => {
    f.addVersion('v2.4.0', LEVELS);
    f.writeConfig({
      game_dir: path.join(f.root, 'game'), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1,
      f10: { vsync: 'on', crowd_density: '150%' },
    });
  });
  await page.click('.nav[data-view="pc"]');
  await waitForCall(s, 'preset_levels');
  await page.waitForSelector('#pc-rec button[data-level]');
  assert.deepEqual(await texts(page, '#pc-rec button'), [es['lvl.low'], es['lvl.medium'], es['lvl.high']]);
  assert.equal(await page.$eval('#btn-apply-rec', (b) => b.hidden), true);
  assert.equal(await page.$eval('#pc-tier', (b) => b.hidden), true);
  assert.equal(await page.textContent('#pc-unmeasured'), es['lvl.note']);
  assert.equal(await page.$$eval('#pc-rec .primary-lvl', (b) => b.length), 1);
  // No RX 9000 card here: the clean-local-shadows switch stays out of sight.
  assert.equal(await page.$eval('#local-shadows-box', (b) => b.hidden), true);
  const low = await page.textContent('#pc-rec .item:first-child p');
  assert.ok(low.startsWith(`${es['play.picture']}: ${es['pic.fsr']} · ${es['s.rt']}: `), low);

  // No: nothing is sent.
  await page.click('#pc-rec button[data-level="low"]');
  await answerDialog(page, { ok: false });
  await page.waitForTimeout(150);
  assert.equal(s.calls.filter((c) => c.name === 'apply_level').length, 0);

  await page.click('#pc-rec button[data-level="low"]');
  await answerDialog(page, { ok: true });
  const config = await waitForFile(() => folder.readConfig(), (c) => c.f10 && c.f10.upscaler_mode === 'performance', 'config.json');
  assert.deepEqual(s.calls.filter((c) => c.name === 'apply_level').map((c) => c.args), [{ level: 'low' }]);
  assert.equal(config.f10.vsync, 'on');
  assert.equal(config.f10.crowd_density, '75%');
  assert.equal(config.own_picture, 'series-s-fsr');
  assert.equal(config.rt_chosen, true);
  assert.equal(await waitToast(page, es.saved), es.saved);
  await shot(page, 'pc-levels');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('My PC: a version that keeps its settings in the F1 menu gets a note and no action', async () => {
  const { s, page } = await setUp((f) => {
    f.addVersion('v2.4.0', versionScript());
    f.writeConfig({ game_dir: path.join(f.root, 'game'), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  }, { analyse_pc: ANALYSIS });
  await page.click('.nav[data-view="pc"]');
  await page.waitForSelector('#pc-facts dt');
  assert.deepEqual(await texts(page, '#pc-rec p'), [es['f1.own']]);
  assert.equal(await page.isDisabled('#btn-apply-rec'), true);
  assert.equal(await page.$eval('#pc-tier', (b) => b.hidden), true);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('Performance: the last recorded session, the comparison rows and their Play buttons', async () => {
  const { s, page } = await setUp((f) => {
    f.addVersion('v2.4.0', versionScript());
    f.writeConfig({ game_dir: path.join(f.root, 'game'), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
    fs.writeFileSync(path.join(f.launcherDir, 'history.json'), JSON.stringify([
      session('v2.3.0', 'normal', 100, { all_fps: 50, long_frames: 2, errors: 1 }),
      session('v2.4.0', 'normal', 200, { all_fps: 60, light_fps: 70.25, long_frames: 3, errors: 0 }),
      session('v2.4.0', 'rt-lite', 300, { all_fps: 55.5, long_frames: 1 }),
      session('v2.4.0', 'normal', 400, { all_fps: 61, world_fps: 58.4, long_frames: 2, errors: 1, minutes: 12.5 }),
    ], null, 2));
  });
  await page.click('.nav[data-view="perf"]');
  await waitForCall(s, 'history');
  await page.waitForSelector('#perf-table tr');
  assert.equal(await page.textContent('#perf-last h3'), es['perf.last']);
  assert.deepEqual(await texts(page, '#perf-last dd'), ['v2.4.0 · normal', '–', '58.4', '61.0', '2', '1', '12.5']);
  const rows = await page.$$eval('#perf-table tr', (r) => r.map((x) => [...x.children].map((c) => c.textContent)));
  assert.deepEqual(rows, [
    [es['col.version'], es['col.mode'], es['col.sessions'], es['col.light'], es['col.world'], es['col.all'],
      es['col.long'], es['col.errors'], ''],
    ['v2.4.0', 'normal', '2', '70.3', '58.4', '60.5', '2.5', '0.5', es['play.button']],
    ['v2.4.0', 'rt-lite', '1', '–', '–', '55.5', '1', '0', es['play.button']],
    ['v2.3.0', 'normal', '1', '–', '–', '50.0', '2', '1', ''],
  ]);
  await shot(page, 'perf-view');
  // A language switch redraws from what the view holds.
  const calls = s.calls.length;
  await page.click('.lang button[data-lang="en"]');
  assert.equal(await page.textContent('#perf-last h3'), STRINGS.en['perf.last']);
  assert.deepEqual(await texts(page, '#perf-table th'), [STRINGS.en['col.version'], STRINGS.en['col.mode'],
    STRINGS.en['col.sessions'], STRINGS.en['col.light'], STRINGS.en['col.world'], STRINGS.en['col.all'],
    STRINGS.en['col.long'], STRINGS.en['col.errors'], '']);
  assert.equal(s.calls.slice(calls).filter((c) => c.name === 'history').length, 0);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('Performance: nothing recorded yet, and the report buttons before and after the warning', async () => {
  const { s, page } = await setUp((f) => {
    f.writeConfig({ game_dir: path.join(f.root, 'game'), auto_update_off: true, defaults_round: 1 });
  }, { perf_report: 'REPORT <i>text</i>\nline two', open_issue: null });
  await page.click('.nav[data-view="perf"]');
  await waitForCall(s, 'history');
  await page.waitForSelector('#perf-last p');
  assert.deepEqual(await texts(page, '#perf-last p'), [es['perf.none']]);
  assert.equal(await page.$$eval('#perf-table tr', (r) => r.length), 0);
  assert.deepEqual(await texts(page, '#view-perf .view-head button'), [es['last.button'], es['perf.view'],
    es['perf.copy'], es['perf.issue'], es['report.zip'], es['rep.crashbtn']]);

  await page.click('#btn-report-issue');
  assert.equal(await waitToast(page, es['perf.noSession']), es['perf.noSession']);
  await waitIdle(s);
  assert.equal(s.calls.filter((c) => c.name === 'open_issue').length, 0);
  await page.click('#btn-report-issue');
  assert.equal(await waitToast(page, es['perf.issueNote']), es['perf.issueNote']);
  assert.equal(s.calls.filter((c) => c.name === 'open_issue').length, 1);
  assert.ok(s.calls.filter((c) => c.name === 'analyse_pc').length >= 2, 'each report refreshes the facts');

  await page.click('#btn-report-view');
  await page.waitForSelector('#perf-report:not([hidden])');
  assert.equal(await page.textContent('#perf-report'), 'REPORT <i>text</i>\nline two');
  assert.equal(await page.$$eval('#perf-report i', (n) => n.length), 0);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('memory panel: the advice for the card, values held to their ranges and written to config.json', async () => {
  const advice = {
    vram_mb: 8192, auto_pct: 84, safe_pct: 88, min_pct: 50, max_pct: 95, kept_mips: [256, 4096],
    stream_budget: [1000, 16000], inflate_cache: [128, 2048],
    reach: { card_budget: true, stream_budget: true, kept_mips: true, inflate_cache: false },
  };
  const { folder, s, page } = await setUp((f) => {
    f.addVersion('v2.4.0', MEMORY);
    f.writeConfig({
      game_dir: path.join(f.root, 'game'), selected: 'v2.4.0', auto_update_off: true, defaults_round: 1,
      vram_manual: true, texture_room: 97, kept_mips_mb: 1024,
    });
  }, { memory_advice: advice, vram_tier_info: { tier: 'low', vram_mb: 8192, plan_in_script: true, saving_off: false } });
  await page.click('.nav[data-view="settings"]');
  await page.waitForFunction(() => document.getElementById('mem-card').textContent !== '');
  assert.equal(await page.$eval('#mem-panel', (p) => p.hidden), false);
  assert.equal(await page.textContent('#mem-card'), es['mem.card'].replace('{mb}', '8192').replace('{pct}', '84'));
  await page.waitForSelector('#mem-tier:not([hidden])');
  assert.equal(await page.textContent('#mem-tier'), `${es['mem.tier.low'].replace('{gib}', '8.0')} ${es['mem.tier.info']}`);
  // A stored manual target above the range is shown held to it, with the warning.
  assert.equal(await page.inputValue('#mem-vram'), '95');
  assert.equal(await page.textContent('#mem-vram-v'), '95 %');
  assert.equal(await page.$eval('#mem-vram-warn', (n) => n.hidden), false);
  assert.equal(await page.inputValue('#mem-kept'), '1024');
  assert.equal(await page.$eval('#mem-inflate', (n) => n.closest('.field').hidden), true);
  assert.equal(s.calls.filter((c) => c.name === 'memory_advice').length, 1);

  await page.fill('#mem-kept', '100');
  await page.dispatchEvent('#mem-kept', 'change');
  const range = es['mem.range'].replace('{min}', '256').replace('{max}', '4096');
  assert.equal(await waitToast(page, range), range);
  assert.equal(await page.inputValue('#mem-kept'), '1024');
  await page.fill('#mem-stream', '');
  await page.dispatchEvent('#mem-stream', 'change');
  await page.fill('#mem-kept', '511.6');
  await page.dispatchEvent('#mem-kept', 'change');
  await waitForFile(() => folder.readConfig(), (c) => c.kept_mips_mb === 512, 'config.json');

  await page.click('label.switch:has(#mem-vram-auto)');
  await waitForFile(() => folder.readConfig(), (c) => c.vram_manual === false, 'config.json');
  await page.waitForFunction(() => document.getElementById('mem-vram').disabled);
  assert.equal(await page.inputValue('#mem-vram'), '84');
  await page.click('label.switch:has(#mem-vram-auto)');
  await waitForFile(() => folder.readConfig(), (c) => c.vram_manual === true && c.texture_room === 84, 'config.json');
  await page.click('#mem-reset');
  const reset = await waitForFile(() => folder.readConfig(), (c) => c.vram_manual === false && c.kept_mips_mb === 0, 'config.json');
  assert.equal(reset.texture_room, 80);
  assert.equal(s.calls.filter((c) => c.name === 'memory_advice').length, 1, 'asked once per version');
  await shot(page, 'memory-panel');
  assert.deepEqual(s.errors, []);
  await s.context.close();
});
