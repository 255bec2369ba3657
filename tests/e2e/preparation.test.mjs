// The preparation panel: its status line, share and bar for every stage of a progress report
// (drawn by the page's own module on a stand-in panel, both languages), and the panel in the
// page against the real back end, whose preparation script is a scenario of the fake pwsh:
// live progress on the start road, a failure with its lines, a stop, "Play without waiting",
// and the cache panel.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { DataFolder, startHost, repoRoot } from './support/launcher.mjs';
import { toolsDir } from './support/fake-pwsh.mjs';
import { useLang } from './support/page-modules.mjs';
import { openPage, waitReady, waitIdle, waitForCall, waitToast, useBrowser, releaseCard, PATIENCE_MS } from './support/browser.mjs';
import { useFakePwsh, scriptedVersion, signal, portMadePipelines } from './support/fake-pwsh.mjs';

const prep = await import(path.join(repoRoot, 'ui/src/views/preparation.js'));
const { flow } = await import(path.join(repoRoot, 'ui/src/core/flow.js'));

// ---------------------------------------------------------------------------------------------
// The status line, on a stand-in of the panel's few nodes
// ---------------------------------------------------------------------------------------------

class StandIn {
  constructor() {
    this.hidden = true;
    this.textContent = '';
    this.style = {};
    this.attrs = new Map();
    this.classes = new Set();
    this.parentElement = null;
    this.classList = { toggle: (c, on) => (on ? this.classes.add(c) : this.classes.delete(c)) };
  }
  setAttribute(k, v) { this.attrs.set(k, String(v)); }
  removeAttribute(k) { this.attrs.delete(k); }
}

function standInPanel() {
  const nodes = {};
  for (const id of ['prep', 'prep-text', 'prep-bar', 'prep-report', 'prep-tail', 'prep-cancel', 'prep-skip', 'toast']) {
    nodes[id] = new StandIn();
  }
  nodes.holder = new StandIn();
  nodes['prep-bar'].parentElement = nodes.holder;
  globalThis.document = { getElementById: (id) => nodes[id] ?? null };
  return {
    nodes,
    seen: () => ({
      text: nodes['prep-text'].textContent,
      busy: nodes['prep-bar'].classes.has('busy'),
      width: nodes['prep-bar'].style.width,
      value: nodes.holder.attrs.get('aria-valuenow') ?? null,
      report: !nodes['prep-report'].hidden,
      shown: !nodes.prep.hidden,
    }),
  };
}

const T = 'v2.4.0';
const report = (stage, done, total, eta = null) => ({ tag: T, stage, done, total, eta_s: eta });

test('every stage of a progress report draws its line, share and bar, in both languages', () => {
  // [report, es line, en line, busy, width, aria value]
  const cases = [
    [report('start', 0, 0), 'v2.4.0 · Preparando shaders y pipelines de este modo (solo la primera vez)…',
      "v2.4.0 · Preparing this mode's shaders and pipelines (first time only)…", true, '30%', null],
    [report('scanning', 1520, 0), 'v2.4.0 · Buscando shaders · archivos revisados 1520',
      'v2.4.0 · Scanning shaders · files checked 1520', true, '30%', null],
    [report('shaders', 12345, 0), 'v2.4.0 · Preparando shaders: 12345', 'v2.4.0 · Preparing shaders: 12345',
      true, '30%', null],
    [report('compiling', 12345, 45678, 150),
      'v2.4.0 · 31,6 % · Compilando pipelines (la parte larga): 12.345 de 45.678 · quedan ~3 min',
      'v2.4.0 · 31.6 % · Compiling pipelines (the long part): 12,345 of 45,678 · about 3 min',
      false, `${10 + 80 * (12345 / 45678)}%`, '31.6'],
    [report('compiling', 0, 10, 89), 'v2.4.0 · 10 % · Compilando pipelines (la parte larga): 0 de 10 · quedan ~89 s',
      'v2.4.0 · 10 % · Compiling pipelines (the long part): 0 of 10 · about 89 s', false, '10%', '10'],
    // Equal counts: the stage is as good as over, yet only "done" reads 100 %, and no time is left.
    [report('pipelines', 7, 7, 30), 'v2.4.0 · 99,9 % · Preparando pipelines: 7 de 7',
      'v2.4.0 · 99.9 % · Preparing pipelines: 7 of 7', false, '99.9%', '99.9'],
    [report('translating', 0, 5), 'v2.4.0 · Traduciendo shaders · 0 de 5', 'v2.4.0 · Translating shaders · 0 of 5',
      false, '0%', '0'],
    [report('making', 1, 3, 90),
      'v2.4.0 · 33,3 % · Preparando los pipelines de esta versión (los que ya creó el juego): 1 de 3 · quedan ~2 min',
      "v2.4.0 · 33.3 % · Preparing this version's pipelines (the ones the game made before): 1 of 3 · about 2 min",
      false, `${100 * (1 / 3)}%`, '33.3'],
    // A counted stage without a total is still starting.
    [report('making', 4, 0), 'v2.4.0 · Preparando shaders y pipelines de este modo (solo la primera vez)…',
      "v2.4.0 · Preparing this mode's shaders and pipelines (first time only)…", true, '30%', null],
    // A count past its total is drawn full, not past the bar.
    [report('translating', 500, 400, 1), 'v2.4.0 · 99,9 % · Traduciendo shaders · 500 de 400',
      'v2.4.0 · 99.9 % · Translating shaders · 500 of 400', false, '99.9%', '99.9'],
    [report('done', 1, 1, 0), 'v2.4.0 · 100 % · Preparación completada', 'v2.4.0 · 100 % · Preparation complete',
      false, '100%', '100'],
  ];
  for (const [lang, col] of [['es', 1], ['en', 2]]) {
    useLang(lang);
    const { seen } = standInPanel();
    for (const c of cases) {
      prep.preparationProgress(c[0]);
      assert.deepEqual(seen(), { text: c[col], busy: c[3], width: c[4], value: c[5], report: false, shown: true },
        `${lang} ${JSON.stringify(c[0])}`);
    }
    // A stage the page does not know leaves the panel as it was.
    prep.preparationProgress(report('linking', 1, 2));
    assert.equal(seen().text, cases.at(-1)[col]);
  }
  useLang('es');
});

test('the share is clamped, cut down rather than rounded, and the report button goes with a problem', () => {
  useLang('es');
  const { seen } = standInPanel();
  for (const [pct, text, width, value] of [
    [-5, 'x', '0%', '0'],
    [0, 'x', '0%', '0'],
    [150, '100 % · x', '100%', '100'],
    [99.99, '99,9 % · x', '99.99%', '99.9'],
    [12.38, '12,3 % · x', '12.38%', '12.3'],
  ]) {
    prep.showPrep('x', pct, '', true);
    assert.deepEqual(seen(), { text, busy: false, width, value, report: true, shown: true }, String(pct));
  }
  prep.showPrep('y', null, 'v2.2.0');
  assert.deepEqual(seen(), { text: 'v2.20 · y', busy: true, width: '30%', value: null, report: false, shown: true });
  assert.deepEqual([null, undefined, 0, 89, 90, 150].map((s) => prep.etaText(s)),
    ['', '', ' · quedan ~0 s', ' · quedan ~89 s', ' · quedan ~2 min', ' · quedan ~3 min']);
  delete globalThis.document;
});

test('a background preparation shows until it ends, unless a foreground one owns the panel', () => {
  useLang('en');
  const { nodes, seen } = standInPanel();
  const toastSeen = () => (nodes.toast.hidden ? null : `${nodes.toast.className}:${nodes.toast.textContent}`);
  const ev = prep.events;
  nodes['prep-skip'].hidden = false;
  nodes['prep-tail'].hidden = false;
  ev['bg-prepare-progress'](report('translating', 1, 4));
  assert.deepEqual(seen(), { text: 'v2.4.0 · 25 % · Translating shaders · 1 of 4', busy: false, width: '25%', value: '25',
    report: false, shown: true });
  assert.deepEqual([nodes['prep-cancel'].hidden, nodes['prep-skip'].hidden, nodes['prep-tail'].hidden], [false, true, true]);
  ev['bg-prepare-end'](null);
  assert.deepEqual([seen().shown, toastSeen()], [false, 'toast ok:The new version\'s pipelines are ready.']);
  // An end without a run shown changes nothing.
  nodes.toast.hidden = true;
  ev['bg-prepare-end']('late');
  assert.equal(toastSeen(), null);

  for (const [end, toast] of [['cancelled', null], ['the script failed (exit code 2)', 'toast err:the script failed (exit code 2)']]) {
    ev['bg-prepare-progress'](report('start', 0, 0));
    assert.equal(seen().shown, true);
    ev['bg-prepare-end'](end);
    assert.deepEqual([seen().shown, toastSeen()], [false, toast], end);
    nodes.toast.hidden = true;
  }

  // While a foreground preparation runs, background reports and the background end leave its
  // panel alone.
  ev['bg-prepare-progress'](report('making', 1, 2));
  flow.preparing = true;
  prep.showPrep('foreground', null, 'v2.5.0');
  ev['bg-prepare-progress'](report('making', 2, 2));
  ev['bg-prepare-end'](null);
  assert.deepEqual([seen().shown, seen().text, toastSeen()], [true, 'v2.5.0 · foreground', null]);
  flow.preparing = false;
  useLang('es');
});

test('a failed preparation\'s excerpts fill the tail under their captions; none leave it hidden', () => {
  const { nodes } = standInPanel();
  const failed = prep.events['prepare-failed'];
  for (const [lang, parts, text] of [
    ['es', [{ source: 'script', lines: ['a', '<b>b</b>'] }, { source: 'log', lines: [] }, { source: 'console', lines: ['c'] }],
      '— Arranque —\na\n<b>b</b>\n— Registro del juego (final) —\n— Consola del juego (final) —\nc'],
    ['en', [{ source: 'log', lines: ['x'] }], '— Game log (end) —\nx'],
    ['en', [], null],
  ]) {
    useLang(lang);
    nodes['prep-tail'].hidden = false;
    failed({ tag: T, why: 'the script failed', parts });
    assert.deepEqual(nodes['prep-tail'].hidden ? null : nodes['prep-tail'].textContent, text, lang);
    // The failure's message is the caller's: the panel itself is not shown or hidden here.
    assert.equal(nodes.prep.hidden, true);
  }
  useLang('es');
  delete globalThis.document;
});

// ---------------------------------------------------------------------------------------------
// The panel in the page, against the real back end
// ---------------------------------------------------------------------------------------------

const e2e = useBrowser();

// A page on a launcher whose PowerShell 7 is the fake. `answers` stand in for the checks before
// a start, which preplay.test.mjs drives for real: {name: value}. The host is the test host,
// whose versions have their runtime files (a 2.2-line version would otherwise fetch its
// Visual C++ runtime first).
async function setUp(build, { storage = null, answers = {} } = {}) {
  const folder = new DataFolder();
  useFakePwsh(folder);
  build(folder);
  const testHost = process.env.PM_TEST_HOST || path.join(toolsDir(), 'pm_test_host');
  const host = await startHost(folder, { bin: testHost, args: ['0'] });
  e2e.running.push({ host, folder });
  const s = await openPage(e2e.browser, host, {
    storage,
    beforeLoad: async (page) => {
      for (const [name, value] of Object.entries(answers)) {
        await page.route(`**/ipc/${name}`, (r) => r.fulfill({ json: { ok: value } }));
      }
    },
  });
  await waitReady(s.page);
  await waitForCall(s, 'cache_state');
  await waitIdle(s);
  return { folder, s, page: s.page, host };
}

const noChecks = { preplay_checks: [], preflight: [] };
// A release the forge lists, and its card in the Versions view.
const release = (tag) => ({ tag, name: tag, prerelease: false, published: '', notes: '', zip_size: 0, installable: true });
const prepText = (page) => page.textContent('#prep-text');
async function waitPrep(page, want) {
  await page.waitForFunction((w) => {
    const text = document.getElementById('prep-text').textContent;
    return !document.getElementById('prep').hidden && (typeof w === 'string' ? text === w : text.startsWith(w[0]));
  }, want, { timeout: PATIENCE_MS }).catch(async () => {
    assert.fail(`the panel never read ${JSON.stringify(want)}; it reads ${JSON.stringify(await prepText(page))}`);
  });
}
const shown = (page, id) => page.$eval('#' + id, (n) => !n.hidden);
const buttons = (page) => Promise.all(['prep-cancel', 'prep-skip', 'prep-report'].map((id) => shown(page, id)));
// With nothing running, the panel's Cancel closes it.
async function closeWithCancel(page) {
  await page.click('#prep-cancel');
  await page.waitForFunction(() => document.getElementById('prep').hidden);
}

test('the start road prepares with live progress and starts the game prepared; a refused install then shows no skip', async () => {
  let go;
  const { page, s } = await setUp((f) => {
    go = (n) => path.join(f.root, 'go' + n);
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.1.0', auto_update_off: true, defaults_round: 1 });
    portMadePipelines(f);
    scriptedVersion(f, 'v2.1.0', {
      // The game stays until the test has seen the start told.
      play: `@wait-file ${go(4)}\n@exit 0\n`,
      prepare: ['@log run.log', '@progress containers   scanning for shaders (files scanned: 1520, 3 found)',
        `@wait-file ${go(1)}`, '@progress PROGRESS 12345/45678', `@wait-file ${go(2)}`,
        '@progress prepare 3 / 4 made', `@wait-file ${go(3)}`, '@exit 0', ''].join('\n'),
    });
  }, { answers: { ...noChecks, list_releases: [release('v2.7.0')] } });

  await page.click('#btn-play');
  await waitPrep(page, 'v2.1.0 · Buscando shaders · archivos revisados 1520');
  assert.equal(await page.$eval('#prep-bar', (n) => n.classList.contains('busy')), true);
  // A version before the 2.2 line may be played without waiting; nothing to report yet.
  assert.deepEqual([await shown(page, 'prep-cancel'), await shown(page, 'prep-skip'), await shown(page, 'prep-report')],
    [true, true, false]);
  signal(go(1));
  await waitPrep(page, ['v2.1.0 · 27 % · Traduciendo shaders · 12.345 de 45.678']);
  assert.equal(await page.$eval('#prep-bar', (n) => n.classList.contains('busy')), false);
  assert.equal(await page.$eval('#prep .bar', (n) => n.getAttribute('aria-valuenow')), '27');
  signal(go(2));
  await waitPrep(page, ['v2.1.0 · 75 % · Preparando los pipelines de esta versión (los que ya creó el juego): 3 de 4']);
  signal(go(3));
  await waitForCall(s, 'play');
  assert.deepEqual(s.calls.find((c) => c.name === 'play').args, { tag: 'v2.1.0', prepared: true, safe: false });
  assert.equal(await waitToast(page, 'Arrancando el juego… se abre su consola.'), 'Arrancando el juego… se abre su consola.');
  // The preparation is over and the road hid the panel. An install refused while the game runs
  // tells its failure there: the start's "Play without waiting" has nothing to start any more,
  // and Cancel, with nothing to stop, closes the panel.
  assert.equal(await shown(page, 'prep'), false);
  await page.route('**/ipc/install_release', (r) => r.fulfill({ json: { err: 'close the game first' } }));
  await page.click('.nav[data-view="versions"]');
  await releaseCard(page, 'v2.7.0').locator('.actions button').click();
  await waitPrep(page, 'La instalación falló: cierra antes el juego y la preparación');
  assert.deepEqual(await buttons(page), [true, false, true]);
  await closeWithCancel(page);
  signal(go(4));
  const order = s.names().filter((n) => ['stop_background_prepare', 'prepare_status', 'prepare_version', 'crash_offer', 'play'].includes(n));
  assert.deepEqual(order, ['stop_background_prepare', 'prepare_status', 'prepare_version', 'crash_offer', 'play']);
  assert.deepEqual(s.errors, []);
});

// The page's events and the answers to its calls come by different roads, so a report of the
// preparation can come after prepare_version has answered: here the answer is given at once
// and the run's last report is sent only once the road has started the game.
test('a progress report that comes after the preparation answered leaves the hidden panel hidden', async () => {
  const { page, s } = await setUp((f) => {
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.1.0', auto_update_off: true, defaults_round: 1 });
    scriptedVersion(f, 'v2.1.0');
  }, { answers: { ...noChecks, prepare_status: { prepared: false }, prepare_version: null, play: false } });
  await page.click('#btn-play');
  await waitForCall(s, 'play');
  assert.equal(await waitToast(page, 'Arrancando el juego… se abre su consola.'), 'Arrancando el juego… se abre su consola.');
  assert.equal(await shown(page, 'prep'), false);
  // A listener added now runs after the page's own, so once it has seen the report the page has too.
  await page.evaluate(async (late) => {
    const L = window.__LAUNCHER__;
    let seen;
    const heard = new Promise((resolve) => { seen = resolve; });
    await L.listen('prepare-progress', seen);
    await L.invoke('test_emit', { name: 'prepare-progress', payload: late });
    await heard;
  }, { tag: 'v2.1.0', stage: 'done', done: 1, total: 1, eta_s: 0 });
  assert.equal(await shown(page, 'prep'), false);
  assert.deepEqual(s.errors, []);
});

test('a failed preparation shows its lines and the report button; a stopped one says so without it; Cancel then closes', async () => {
  const { page, s, folder } = await setUp((f) => {
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.1.0', auto_update_off: true, defaults_round: 1 });
    portMadePipelines(f);
    scriptedVersion(f, 'v2.1.0', {
      prepare: '@log run.log\n@logline shader 7 <b>broke</b>\n@out the script gave up\n@exit 2\n',
    });
  }, { answers: noChecks, storage: { lang: 'en' } });

  await page.click('#btn-play');
  await waitPrep(page, ['The preparation failed: ']);
  const text = await prepText(page);
  assert.ok(text.endsWith(' You can play without preparing: expect more stutters while it compiles.'), text);
  assert.equal(await page.$eval('#prep .bar', (n) => n.getAttribute('aria-valuenow')), '0');
  assert.deepEqual([await shown(page, 'prep-cancel'), await shown(page, 'prep-report'), await shown(page, 'prep-tail')],
    [true, true, true]);
  const tail = await page.textContent('#prep-tail');
  assert.ok(tail.startsWith('— Start —\n'), tail);
  assert.ok(tail.includes('\nthe script gave up'), tail);
  assert.ok(tail.includes('— Game log (end) —\nshader 7 <b>broke</b>'), tail);
  assert.equal(await page.$$eval('#prep-tail *', (n) => n.length), 0);
  assert.equal(s.names().includes('play'), false);

  // The next start waits for its cool-down, then is stopped by the player from the panel.
  scriptedVersion(folder, 'v2.1.0', { prepare: '@log run.log\n@progress PROGRESS 1/10\n@hang\n' });
  await page.waitForFunction(() => !document.getElementById('btn-play').disabled);
  await page.click('#btn-play');
  await waitPrep(page, ['v2.1.0 · 10 % · Translating shaders · 1 of 10']);
  // The earlier failure's lines and button went with the new run.
  assert.deepEqual([await shown(page, 'prep-tail'), await shown(page, 'prep-report')], [false, false]);
  await page.click('#prep-cancel');
  await waitPrep(page, 'Preparation stopped. What was done is kept and the next time goes on from there. ' +
    'You can play without preparing: expect more stutters while it compiles.');
  // "Play without waiting" still starts this version; Cancel, with nothing left to stop, closes.
  assert.deepEqual(await buttons(page), [true, true, false]);
  await waitIdle(s);
  await closeWithCancel(page);
  assert.equal(s.names().includes('play'), false);
  assert.deepEqual(s.errors, []);
});

test('"Play without waiting" stops the preparation and the game starts as prepared', async () => {
  const { page, s } = await setUp((f) => {
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.1.0', auto_update_off: true, defaults_round: 1 });
    portMadePipelines(f);
    scriptedVersion(f, 'v2.1.0', { play: '@exit 0\n', prepare: '@log run.log\n@progress PROGRESS 2/10\n@hang\n' });
  }, { answers: noChecks });
  await page.click('#btn-play');
  await waitPrep(page, ['v2.1.0 · 20 % · Traduciendo shaders · 2 de 10']);
  await page.click('#prep-skip');
  await waitForCall(s, 'play');
  assert.deepEqual(s.calls.find((c) => c.name === 'play').args, { tag: 'v2.1.0', prepared: true, safe: false });
  assert.ok(s.names().includes('cancel_prepare'));
  await waitIdle(s);
  assert.equal(await shown(page, 'prep'), false);
  assert.deepEqual(s.errors, []);
});

test('a version of the 2.2 line prepares without the skip button, and after its stop Cancel closes the panel', async () => {
  const { page, s } = await setUp((f) => {
    f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.3.0', auto_update_off: true, defaults_round: 1 });
    scriptedVersion(f, 'v2.3.0', { prepare: '@log run.log\n@progress PROGRESS 1/4\n@hang\n' });
  }, { answers: { ...noChecks, repair_runtime: false } });
  await page.click('#btn-play');
  await waitPrep(page, ['v2.3.0 · 25 % · Traduciendo shaders · 1 de 4']);
  assert.deepEqual([await shown(page, 'prep-cancel'), await shown(page, 'prep-skip')], [true, false]);
  await page.click('#prep-cancel');
  await waitPrep(page, 'Preparación parada. Lo ya hecho se conserva y la próxima vez sigue desde ahí. ');
  assert.deepEqual(await buttons(page), [true, false, false]);
  await waitIdle(s);
  await closeWithCancel(page);
  assert.equal(s.names().includes('play'), false);
  assert.deepEqual(s.errors, []);
});

test('a start that play refuses tells why with the report button and a Cancel that closes, prepared first or not', async () => {
  // [case, the version's preparation (null: already prepared), whether the road prepares,
  //  whether a background preparation shows when Play is pressed]
  const cases = [
    ['after a preparation that ran through', '@log run.log\n@progress PROGRESS 1/2\n@exit 0\n', true, false],
    ['without a preparation', null, false, false],
    ['during a background preparation', null, false, true],
  ];
  for (const [name, prepare, prepares, background] of cases) {
    const { page, s } = await setUp((f) => {
      f.writeConfig({ game_dir: f.makeGameDir(), selected: 'v2.1.0', auto_update_off: true, defaults_round: 1 });
      portMadePipelines(f);
      scriptedVersion(f, 'v2.1.0', { prepare: prepare ?? '@exit 0\n' });
    }, { answers: prepares ? noChecks : { ...noChecks, prepare_status: { prepared: true } } });
    await page.route('**/ipc/play', (r) => r.fulfill({ json: { err: 'the game is already running' } }));
    if (background) {
      const emit = (event, payload) => page.evaluate(([n, p]) => window.__LAUNCHER__.invoke('test_emit', { name: n, payload: p }), [event, payload]);
      await emit('bg-prepare-progress', { tag: 'v2.1.0', stage: 'translating', done: 1, total: 4, eta_s: null });
      await waitPrep(page, 'v2.1.0 · 25 % · Traduciendo shaders · 1 de 4');
      assert.equal(await shown(page, 'prep-cancel'), true, name);
      // While the background run goes on, Cancel asks for its stop and leaves the panel to its end.
      await page.click('#prep-cancel');
      await waitForCall(s, 'cancel_prepare');
      assert.equal(await shown(page, 'prep'), true, name);
      // The start stops the background run, which ends as stopped before the stop answers;
      // the page has hidden the panel for that end before the road goes on.
      await page.route('**/ipc/stop_background_prepare', async (r) => {
        await emit('bg-prepare-end', 'cancelled');
        await page.waitForFunction(() => document.getElementById('prep').hidden);
        await r.fulfill({ json: { ok: null } });
      });
    }
    await page.click('#btn-play');
    await waitForCall(s, 'play');
    await waitPrep(page, 'el juego ya está abierto: ciérralo antes de arrancarlo otra vez');
    assert.deepEqual(await buttons(page), [true, true, true], name);
    await closeWithCancel(page);
    assert.equal(s.names().includes('prepare_version'), prepares, name);
    assert.deepEqual(s.errors, [], name);
  }
});

test('an install of a 2.2-line version goes on into its preparation in the play view', async () => {
  const folder = new DataFolder();
  useFakePwsh(folder);
  folder.writeConfig({ game_dir: folder.makeGameDir(), auto_update_off: true, defaults_round: 1 });
  const forgeHost = process.env.PM_FORGE_TEST_HOST || path.join(toolsDir(), 'pm_forge_host');
  const host = await startHost(folder, { bin: forgeHost, args: ['0'] });
  e2e.running.push({ host, folder });
  // The runtime repair is another subsystem's; here nothing is missing.
  const s = await openPage(e2e.browser, host, {
    beforeLoad: (page) => page.route('**/ipc/repair_runtime', (r) => r.fulfill({ json: { ok: false } })),
  });
  const { page } = s;
  await waitReady(page);
  await waitIdle(s);
  await page.click('.nav[data-view="versions"]');
  const install = releaseCard(page, 'v2.6.0').locator('.actions button');
  await install.waitFor();
  await install.click();
  // The forge's engine reports one step of two, then waits for the test.
  await waitPrep(page, ['v2.6.0 · 50 % · Traduciendo shaders · 1 de 2']);
  assert.equal(await page.$eval('#view-play', (n) => n.classList.contains('active')), true);
  assert.deepEqual([await shown(page, 'prep-cancel'), await shown(page, 'prep-skip'), await shown(page, 'prep-report')],
    [true, false, false]);
  assert.equal(await page.$eval('#btn-play', (b) => b.disabled), true);
  signal(path.join(folder.launcherDir, 'versions', 'v2.6.0', 'go'));
  assert.equal(await waitToast(page, 'v2.6.0 ✓', 20000), 'v2.6.0 ✓');
  // The panel keeps its last line until Cancel, with nothing left to stop, closes it.
  assert.equal(await prepText(page), 'v2.6.0 · 100 % · Preparación completada');
  assert.deepEqual(await buttons(page), [true, false, false]);
  await waitIdle(s);
  await closeWithCancel(page);
  const order = s.names().filter((n) => ['install_release', 'prepare_status', 'repair_runtime', 'prepare_version'].includes(n));
  assert.deepEqual(order, ['install_release', 'prepare_status', 'repair_runtime', 'prepare_version']);
  assert.deepEqual(s.errors, []);
});

// Every install fails without a network; on a page where nothing was started before, the panel
// shows its buttons as the page was loaded.
test('a failed install tells it in the panel without "Play without waiting", and Cancel closes it', async () => {
  const { page, s } = await setUp((f) => {
    f.writeConfig({ game_dir: f.makeGameDir(), auto_update_off: true, defaults_round: 1 });
  }, { answers: { list_releases: [release('v2.7.0')] } });
  await page.route('**/ipc/install_release', (r) => r.fulfill({ json: { err: 'network unreachable' } }));
  await page.click('.nav[data-view="versions"]');
  await releaseCard(page, 'v2.7.0').locator('.actions button').click();
  await waitPrep(page, 'La instalación falló: network unreachable');
  assert.deepEqual(await buttons(page), [true, false, true]);
  await waitIdle(s);
  await closeWithCancel(page);
  assert.deepEqual(s.errors, []);
});

// ---------------------------------------------------------------------------------------------
// The cache panel
// ---------------------------------------------------------------------------------------------

const GiB = 1073741824;
const lastPrep = (over = {}) => ({ shaders: 12345, pipelines_known: 0, pipelines_ready: 0, library: 0, kind: 'normal', ...over });

test('the cache panel says what the shared cache holds, in both languages', async () => {
  const when = 1767225600; // drawn as the page's local time, so only its presence is checked
  const cases = [
    [{ in_game: true, library_bytes: 1.5 * GiB, library_when: when, last: null },
      ['Shaders y pipelines guardados', /^Pipelines creados y guardados por el juego: 1\.5 GB \(última vez: .+\)$/,
        /^Se guardan en tu PC/],
      ['Kept shaders and pipelines', /^Pipelines made and kept by the game: 1\.5 GB \(last time: .+\)$/, /^They are kept/]],
    [{ in_game: true, library_bytes: 700 * 1048576 + 400000, library_when: when, last: null },
      ['Shaders y pipelines guardados', /: 700 MB \(/, /^Se guardan/], ['Kept shaders and pipelines', /: 700 MB \(/, /^They are kept/]],
    // No library file yet: the first session's note before the usual one, and no size line.
    [{ in_game: true, library_bytes: 0, library_when: 0, last: lastPrep() },
      ['Shaders y pipelines guardados', /^Todavía no hay pipelines guardados: .+ Se guardan en tu PC/],
      ['Kept shaders and pipelines', /^No pipelines kept yet: .+ They are kept on your PC/]],
    [{ in_game: false, last: null, mode: 'normal', prepared: false },
      ['Shaders y pipelines guardados', /^Todavía no hay una preparación terminada\./],
      ['Kept shaders and pipelines', /^No preparation has finished yet\./]],
    // Shaders but no pipelines noted: the count, the time, and the note about pipelines.
    [{ in_game: false, last: lastPrep(), last_when: when, mode: 'normal', prepared: false },
      ['Shaders y pipelines guardados', /^Shaders: 12\.345 guardados · última preparación: .+$/, /^Aún no hay pipelines apuntados: .+ Se guardan/],
      ['Kept shaders and pipelines', /^Shaders: 12,345 kept · last preparation: .+$/, /^No pipelines noted yet: .+ They are kept/]],
    [{ in_game: false, last: lastPrep({ pipelines_known: 45678, pipelines_ready: 40000, library: 39000, kind: 'rt' }),
      last_when: when, mode: 'rt-lite', prepared: false },
      ['Shaders y pipelines guardados',
        /^Shaders: 12\.345 guardados · Pipelines: 40\.000 de 45\.678 hechos \(39\.000 en la biblioteca\) · última preparación: .+ \(ray tracing\)$/,
        /^Esta versión aún no se ha preparado en este modo: .+ Se guardan/],
      ['Kept shaders and pipelines',
        /^Shaders: 12,345 kept · Pipelines: 40,000 of 45,678 made \(39,000 in the library\) · last preparation: .+ \(ray tracing\)$/,
        /^This version has not been prepared in this mode yet: .+ They are kept/]],
    [{ in_game: false, last: lastPrep({ pipelines_known: 10, pipelines_ready: 10 }), last_when: when, mode: 'normal', prepared: true },
      ['Shaders y pipelines guardados', /^Shaders: 12\.345 guardados · Pipelines: 10 de 10 hechos · última preparación: .+$/, /^Se guardan/],
      ['Kept shaders and pipelines', /^Shaders: 12,345 kept · Pipelines: 10 of 10 made · last preparation: .+$/, /^They are kept/]],
  ];
  let answer = null;
  const { page, s } = await setUp((f) => {
    f.addVersion('v2.4.0');
    f.writeConfig({ selected: 'v2.4.0', auto_update_off: true, defaults_round: 1 });
  });
  await page.route('**/ipc/cache_state', (r) => r.fulfill({ json: answer === null ? { err: 'no cache' } : { ok: answer } }));
  const panel = () => page.evaluate(() => {
    const box = document.getElementById('cache-state');
    return { hidden: box.hidden, parts: [...box.children].map((n) => `${n.tagName}.${n.className}:${n.textContent}`) };
  });
  // The language switch redraws the panel from what it holds; the version list reloads it.
  const reload = async () => {
    const n = s.calls.filter((c) => c.name === 'cache_state').length;
    await page.evaluate(() => document.getElementById('play-version').dispatchEvent(new Event('change')));
    await waitForCall(s, 'cache_state', n + 1);
    await waitIdle(s);
  };
  for (const [lang, col] of [['es', 1], ['en', 2]]) {
    if (lang === 'en') await page.click('.lang button[data-lang="en"]');
    for (const c of cases) {
      answer = c[0];
      await reload();
      const seen = await panel();
      assert.equal(seen.hidden, false);
      const [title, ...lines] = c[col];
      assert.equal(seen.parts[0], 'B.:' + title);
      assert.equal(seen.parts.length, 1 + lines.length, JSON.stringify(seen.parts));
      lines.forEach((re, i) => assert.match(seen.parts[i + 1].replace(/^P\.[a-z ]*:/, ''), re, JSON.stringify(seen.parts)));
    }
  }
  // A failed answer hides the panel.
  answer = null;
  await reload();
  assert.equal((await panel()).hidden, true);
  assert.deepEqual(s.errors, []);
});
