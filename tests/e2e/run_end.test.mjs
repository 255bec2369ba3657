// The end of a run in the page: the real back end starts the version's script (a scenario of
// the fake pwsh) as the game and watches it; a start that fails opens its report in the
// last-session dialog, a run that closes opens the last-session dialog itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { DataFolder, startHost } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, waitToast, useBrowser } from './support/browser.mjs';
import { useFakePwsh, scriptedVersion } from './support/fake-pwsh.mjs';

const e2e = useBrowser();

// The checks before a start are preplay.test.mjs's; here they pass. The versions are of a line
// before 2.2 with nothing noted to prepare, so the game starts at once. `lastRun` is the answer of `last_run` the page gets (a function of nothing, read at
// every call), or null for the back end's own.
async function setUp(tag, play, { lang = 'es', lastRun = null, answers = {} } = {}) {
  const folder = new DataFolder();
  useFakePwsh(folder);
  folder.writeConfig({ game_dir: folder.makeGameDir(), selected: tag, auto_update_off: true, defaults_round: 1 });
  scriptedVersion(folder, tag, { play: play(folder) });
  const host = await startHost(folder);
  e2e.running.push({ host, folder });
  const s = await openPage(e2e.browser, host, {
    storage: { lang },
    beforeLoad: async (page) => {
      const stand = { preplay_checks: [], preflight: [], ...answers };
      for (const [name, value] of Object.entries(stand)) {
        await page.route(`**/ipc/${name}`, (r) => r.fulfill({ json: { ok: typeof value === 'function' ? value() : value } }));
      }
      if (lastRun) await page.route('**/ipc/last_run', (r) => r.fulfill({ json: { ok: lastRun() } }));
    },
  });
  await waitReady(s.page);
  await waitIdle(s);
  return { folder, s, page: s.page };
}

const runLog = (f, tag) => path.join(f.data, 'amd-preload-v1', 'logs', `${tag}-runtime.log`);

// The dialog's body as lines of "TAG.class:text", nested blocks flattened in order.
function dialogBody(page) {
  return page.evaluate(() => {
    const out = [];
    const walk = (n) => {
      for (const c of n.children) {
        if (['B', 'P', 'PRE', 'DT', 'DD', 'BUTTON'].includes(c.tagName) || (c.tagName === 'DIV' && !c.children.length)) {
          out.push(`${c.tagName}${c.className ? '.' + c.className.replace(/ /g, '.') : ''}:${c.textContent}`);
        } else {
          out.push(`${c.tagName}${c.className ? '.' + c.className.replace(/ /g, '.') : ''}`);
          walk(c);
        }
      }
    };
    walk(document.getElementById('fps-body'));
    return { open: document.getElementById('fps-dialog').open, lines: out };
  });
}

async function waitDialog(page, first) {
  await page.waitForFunction((w) => {
    const d = document.getElementById('fps-dialog');
    return d.open && d.querySelector('#fps-body').textContent.includes(w);
  }, first);
  return dialogBody(page);
}

test('a start that fails opens its report: reason, code, the script\'s lines, and the report button', async () => {
  for (const [lang, code, why, lines] of [
    ['es', '101', '@err Start-Game: <i>the port</i> could not be found', [
      'DIV.item.warn',
      'B:⚠ La partida con v2.1.0 se cerró con un error antes de empezar',
      'P:El arranque informó de un error: las líneas de abajo dicen cuál. (código 101 (0x00000065))',
      'P.small:Arranque',
      'PRE.fail-tail:Start-Game: <i>the port</i> could not be found',
      'P.muted.small:Si no sabes qué hacer, copia estas líneas y pásalas en Discord.',
      'BUTTON.ghost:Informar de este problema',
    ]],
    // A death by a signal, which this system reports as 128 + the signal; nothing written.
    ['en', null, '@signal 11', [
      'DIV.item.warn',
      'B:⚠ The session with v2.1.0 closed with an error before it began',
      'P:The start ended with an error: the lines below say which. (code 139 (0x0000008B))',
      'P.muted.small:The start left nothing written.',
      'P.muted.small:If you do not know what to do, copy these lines and share them on Discord.',
      'BUTTON.ghost:Report this problem',
    ]],
  ]) {
    const { page, s } = await setUp('v2.1.0', () => `${why}\n@exit ${code ?? 0}\n`, { lang });
    await page.click('#btn-play');
    await waitForCall(s, 'play');
    const body = await waitDialog(page, lang === 'es' ? 'se cerró con un error' : 'closed with an error');
    assert.deepEqual(body, { open: true, lines }, lang);
    // The state is read again after the report.
    await waitForCall(s, 'get_state', 2);
    await page.click('#fps-body button');
    assert.equal(await page.$eval('#fps-dialog', (d) => d.open), false);
    assert.deepEqual(s.errors, []);
  }
});

const run = (over = {}, summary = {}) => ({
  when: 1767225600, picture: 'series-x', mode: 'normal',
  summary: {
    all_fps: 58.04, world_fps: 55.5, light_fps: 71, low_fps: 41.25, windows: 40, world_windows: 30,
    light_windows: 10, long_frames: 3, errors: 0, warnings: 12, minutes: 21, ...summary,
  },
  ...over,
});

test('a run that closes opens the last-session dialog with the back end\'s figures and the run before', async () => {
  let answer = {
    last: run(), previous: run({ when: 1767139200, mode: 'rt-lite' }, { all_fps: 52.3, world_fps: null, long_frames: 9, warnings: undefined }),
    delta: { verdict: 'better', all_fps: 5.7 }, same_settings: false,
  };
  const { page, s } = await setUp('v2.1.0', (f) => `@windows ${runLog(f, 'v2.1.0')} 15\n@exit 0\n`,
    { lang: 'en', lastRun: () => answer });
  await page.click('#btn-play');
  const body = await waitDialog(page, 'Breakdown');
  const lines = body.lines.map((l) => l.replace(/^(DD:)\d{1,2}\/\d{1,2}\/\d{4}, .+$/, '$1<time>')
    .replace(/\(\d{1,2}\/\d{1,2}\/\d{4}, [^)]+\)/, '(<time>)'));
  assert.deepEqual(lines, [
    // The tag of the session that just ended, from the back end's own event.
    'P:v2.1.0',
    'DL.facts', 'DT:Ended', 'DD:<time>', 'DT:Length', 'DD:21 min', 'DT:Picture and mode', 'DD:series-x · normal',
    'B:Breakdown',
    'DL.facts',
    'DT:Real FPS (median of all that was played)', 'DD:58.0  (before 52.3)',
    'DT:In the open world', 'DD:55.5  (before –) · 75 % of the time',
    'DT:In light scenes (cutscenes, interiors)', 'DD:71.0  (before 71.0) · 25 % of the time',
    'DT:Slow moments (9 windows of 10 are above)', 'DD:41.3  (before 41.3)',
    'DT:Frames over 100 ms (stutters)', 'DD:3  (before 9)',
    'P.muted.small:Real FPS: the frames the game draws. Frame generation shows twice as many on screen.',
    // A count the run before lacks stands alone.
    'DL.facts', 'DT:ERROR lines in the log', 'DD:0  (before 0)', 'DT:Warnings (WARN)', 'DD:12',
    'DIV.rec', 'B:Compared with the session before (<time>)',
    'DIV.item.ok', 'B:Better than the one before',
    'P.muted.small:Mind: the session before used another picture or mode (series-x · rt-lite), so the comparison is not a fair one.',
  ]);
  assert.equal(body.lines.includes('DIV.item.ok'), true);
  assert.equal(await page.$eval('#fps-body .item.ok', (n) => n.textContent), 'Better than the one before: +5.7 FPS');
  // The end of the run reloads the performance view and the state.
  await waitForCall(s, 'compare_versions');
  await waitForCall(s, 'get_state', 2);
  await page.click('#fps-close');

  // Opened from its button: no session tag, a run without windows and without one before; a
  // running game puts its warning on top.
  answer = { last: run({ picture: '', mode: '' }, { windows: 0 }), previous: null, delta: null, same_settings: true };
  await page.unroute('**/ipc/preplay_checks');
  await page.route('**/ipc/preplay_checks', (r) => r.fulfill({ json: { ok: [{ code: 'running', level: 'block', value: null }] } }));
  await page.click('#btn-last-run');
  const second = await waitDialog(page, 'No measurements');
  assert.deepEqual(second.lines.map((l) => l.replace(/^DD:\d{1,2}\/\d{1,2}\/\d{4}, .+$/, 'DD:<time>')), [
    'DIV.item.warn:The game is open: these numbers are of the session in progress and may be incomplete.',
    'DL.facts', 'DT:Ended', 'DD:<time>', 'DT:Length', 'DD:21 min', 'DT:Picture and mode', 'DD:–',
    'P.muted:No measurements were found in the log (a very short session?).',
    'DL.facts', 'DT:ERROR lines in the log', 'DD:0', 'DT:Warnings (WARN)', 'DD:12',
    'P.muted.small:There is no earlier played session to compare with.',
  ]);
  assert.deepEqual(s.errors, []);
});

test('without the back end\'s figures the dialog says there is no session yet, and the error shows', async () => {
  const { page, s } = await setUp('v2.1.0', () => '@exit 0\n');
  await page.route('**/ipc/last_run', (r) => r.fulfill({ json: { err: 'the run logs cannot be read' } }));
  await page.click('#btn-play');
  const body = await waitDialog(page, 'Todavía no hay ningún registro');
  assert.deepEqual(body.lines, ['P.muted:Todavía no hay ningún registro de partida: juega y, al cerrar el juego, aparece aquí.']);
  const said = await waitToast(page, 'the run logs cannot be read');
  assert.ok(said && said.includes('the run logs cannot be read'), said);
  assert.deepEqual(s.errors, []);
});

// Reports this system's back end cannot make (its exit codes are 8 bits): the page's stream of
// events is served by the test, which sends each payload once the page listens.
test('a failure report reads a Windows exit code as its 32-bit pattern, and a missing one as "?"', async () => {
  const folder = new DataFolder();
  folder.writeConfig({ auto_update_off: true, defaults_round: 1 });
  const host = await startHost(folder);
  e2e.running.push({ host, folder });
  const queue = [];
  const s = await openPage(e2e.browser, host, {
    beforeLoad: (page) => page.route('**/events?*', (r) => {
      const next = queue.shift();
      const body = 'retry: 100\n\n' + (next ? `event: game-failed\ndata: ${JSON.stringify(next)}\n\n` : '');
      return r.fulfill({ status: 200, headers: { 'content-type': 'text/event-stream' }, body });
    }),
  });
  await waitReady(s.page);
  await waitIdle(s);
  for (const [payload, lines] of [
    [{ tag: 'v2.4.0', code: -1073741819, why: 'crash', parts: [{ source: 'console', lines: ['one', 'two'] }] }, [
      'DIV.item.warn',
      'B:⚠ La partida con v2.4.0 se cerró con un error antes de empezar',
      'P:El programa se cerró de golpe (a menudo el driver de la gráfica): actualiza el driver y vuelve a probar. (código -1073741819 (0xC0000005))',
      'P.small:Consola del juego (final)',
      'PRE.fail-tail:one\ntwo',
      'P.muted.small:Si no sabes qué hacer, copia estas líneas y pásalas en Discord.',
      'BUTTON.ghost:Informar de este problema',
    ]],
    [{ tag: 'v2.2.0', code: null, why: 'memory', parts: [] }, [
      'DIV.item.warn',
      'B:⚠ La partida con v2.2.0 se cerró con un error antes de empezar',
      'P:Windows se quedó sin memoria: cierra programas o agranda el archivo de paginación. (código ?)',
      'P.muted.small:El arranque no dejó nada escrito.',
      'P.muted.small:Si no sabes qué hacer, copia estas líneas y pásalas en Discord.',
      'BUTTON.ghost:Informar de este problema',
    ]],
  ]) {
    queue.push(payload);
    const body = await waitDialog(s.page, `con ${payload.tag} se cerró`);
    assert.deepEqual(body, { open: true, lines }, JSON.stringify(payload));
    await s.page.click('#fps-close');
  }
  assert.deepEqual(s.errors, []);
});
