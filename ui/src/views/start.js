// The start road and the end of a run: the pre-play checks and their panel, the questions
// before a start (unsupported card, missing libraries, the pre-flight reasons, safe mode after a
// crash), the runtime repair, the preparation before the start, the last-session dialog and the
// report of a start that failed.
import { invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { byId, click, el, fps, setShown } from '../core/dom.js';
import { flow } from '../core/flow.js';
import { FORGE_HOST } from '../core/forge.js';
import { act, runHook } from '../core/registry.js';
import { shownVersion } from '../core/shown.js';
import { ensureShell, refreshState, renderChecks, saveSettings } from '../core/state.js';
import { isV22 } from '../core/tags.js';
import { errText, fill, locale, t } from '../core/texts.js';

let preplay = [];
let gpuAccepted = false;
let skipPrep = false;
let lastRunBusy = false;
// The session of the last run that closed normally.
export let lastSession = null;

const SAFE_DECLINED = 'safeDeclined';

function readDeclined() {
  try {
    return localStorage.getItem(SAFE_DECLINED);
  } catch (e) {
    return null;
  }
}

function storeDeclined(id) {
  try {
    localStorage.setItem(SAFE_DECLINED, id);
  } catch (e) { /* storage unavailable: the offer may come again */ }
}

// ---------------------------------------------------------------------------------------------
// Pre-play checks
// ---------------------------------------------------------------------------------------------

export async function loadPreplay() {
  try {
    const answer = await invoke('preplay_checks', { tag: shownVersion() });
    preplay = Array.isArray(answer) ? answer.filter((r) => r && typeof r === 'object') : [];
  } catch (e) {
    preplay = [];
  }
  renderPreplay();
  return preplay;
}

function rowVars(row) {
  const files = Array.isArray(row.files) ? row.files.map(String).join(', ') : '';
  return { n: row.value === null || row.value === undefined ? '?' : String(row.value), files };
}

export function renderPreplay() {
  const box = byId('preplay');
  if (!box) return;
  if (!preplay.length) {
    box.textContent = '';
    setShown('preplay', false);
    return;
  }
  box.textContent = '';
  setShown('preplay', true);
  box.append(el('b', '', t('pp.title')));
  const list = el('div', 'rec');
  const passed = [];
  for (const row of preplay) {
    const code = String(row.code);
    const level = String(row.level);
    const vars = rowVars(row);
    if (level === 'ok') {
      passed.push('✓ ' + fill(t('pp.' + code), vars));
      continue;
    }
    const item = el('div', level === 'warn' || level === 'block' ? 'item warn' : 'item');
    if (level === 'unknown') {
      item.append(el('b', '', '? ' + fill(t('pp.' + code), vars)), el('p', '', t('pp.unknown')));
    } else {
      const mark = level === 'info' ? 'ℹ ' : '⚠ ';
      item.append(el('b', '', mark + fill(t('pp.' + code + '.' + level), vars)));
    }
    list.append(item);
  }
  if (!list.childElementCount) {
    const ok = el('div', 'item ok');
    ok.append(el('b', '', '✓ ' + t('pp.allok')));
    list.append(ok);
  }
  box.append(list, el('p', 'muted small', passed.join(' · ')));
}

function dllsFinding(rows) {
  return rows.find((r) => r.code === 'dlls' && r.level === 'warn') || null;
}

// ---------------------------------------------------------------------------------------------
// Runtime repair and the pre-flight reasons
// ---------------------------------------------------------------------------------------------

// Repairs the version's runtime files before a start or a preparation; yields whether to go on.
export async function ensureRuntime(tag) {
  for (;;) {
    const timer = setTimeout(() => toast(t('pre.fetching'), 'ok'), 1500);
    try {
      const fetched = await invoke('repair_runtime', { tag });
      clearTimeout(timer);
      if (fetched === true) toast(t('pre.fetched'), 'ok');
      return true;
    } catch (e) {
      clearTimeout(timer);
      if (!(await ask(t('pre.rtretry') + errText(e)))) {
        toast(t('pre.rtblock'), 'err');
        return false;
      }
    }
  }
}

async function fetchProvider(tag, which) {
  toast(t('pre.fetching'), 'ok');
  try {
    await invoke('install_provider', { tag, which });
    toast(t('pre.fetched'), 'ok');
    return true;
  } catch (e) {
    return ask(t('pre.fetchfail') + errText(e));
  }
}

// Settles one pre-flight reason; yields whether the start goes on.
export async function settle(tag, why) {
  if (why === 'fsr') {
    if (!(await ask(t('pre.fsr')))) return true;
    return fetchProvider(tag, 'fsr');
  }
  if (why === 'd3d12') {
    if (!(await ask(t('pre.d3d12')))) return ask(t('pre.d3d12.no'));
    return fetchProvider(tag, 'd3d12');
  }
  if (why === 'fgpic') {
    if (!(await ask(t('pre.fgpic')))) return true;
    await saveSettings({ PELLMAR_MENU_PICTURE: 'series-s-fsr' });
    const again = await invoke('preflight', { tag });
    for (const reason of Array.isArray(again) ? again : []) {
      if (reason === 'fsr' && !(await settle(tag, 'fsr'))) return false;
    }
    return true;
  }
  return ask(t('pre.' + String(why)));
}

// ---------------------------------------------------------------------------------------------
// The start road
// ---------------------------------------------------------------------------------------------

// Starts the game with the version `tag`; every way to start goes through here. `skip` starts
// without preparing.
export async function startGame(tag, skip = false) {
  if (!tag || flow.preparing || flow.starting) return;
  flow.starting = true;
  const late = isV22(tag);
  if (late) skip = false;
  setShown('prep-skip', !late);
  const play = byId('btn-play');
  if (play) play.disabled = true;
  try {
    await road(tag, skip, late);
  } catch (e) {
    const raw = String(e);
    toast(errText(e), 'err');
    if (raw !== 'cancelled') {
      flow.repProblem = raw;
      // The panel now tells a failure: with no preparation left to stop, its Cancel closes it.
      act('showPrep', errText(e), 0, '', true);
    }
  } finally {
    runHook('renderStart');
    setTimeout(() => {
      flow.starting = false;
      renderChecks();
    }, 4000);
  }
}

async function road(tag, skip, late) {
  try {
    await invoke('stop_background_prepare');
  } catch (e) { /* nothing was running */ }
  await refreshState();
  if (!(await ensureShell())) return;

  let rows = await loadPreplay();
  if (rows.some((r) => r.level === 'block')) {
    toast(t('pp.running.block'), 'err');
    return;
  }
  if (rows.some((r) => r.code === 'gpu' && r.level === 'warn') && !gpuAccepted) {
    if (!(await ask(t('pp.gpu.ask')))) return;
    gpuAccepted = true;
  }
  let dlls = dllsFinding(rows);
  if (late) {
    if (!(await ensureRuntime(tag))) return;
    dlls = dllsFinding(await loadPreplay());
  }
  if (tag === 'v2.0.0' && dlls) {
    toast(t('pre.fetching'), 'ok');
    try {
      if ((await invoke('repair_runtime', { tag })) === true) toast(t('pre.fetched'), 'ok');
    } catch (e) {
      toast(t('pre.rtfail') + errText(e), 'err');
    }
    dlls = dllsFinding(await loadPreplay());
  }
  const askedDlls = !!dlls;
  if (dlls) {
    const files = Array.isArray(dlls.files) ? dlls.files.map(String).join(', ') : '';
    if (!(await ask(fill(t('pp.dlls.ask'), { files })))) return;
  }

  const reasons = await invoke('preflight', { tag });
  for (const why of Array.isArray(reasons) ? reasons : []) {
    if (why === 'fsr' && askedDlls) continue;
    if (!(await settle(tag, why))) return;
  }

  let prepared = skip;
  if (!skip) {
    const status = await invoke('prepare_status', { tag });
    if (status && status.prepared === false) {
      flow.preparing = true;
      skipPrep = false;
      runHook('renderStart');
      setShown('prep-cancel', true);
      setShown('prep-tail', false);
      act('showPrep', t('prep.start'), null, tag);
      try {
        await invoke('prepare_version', { tag });
        prepared = true;
      } catch (e) {
        if (!skipPrep) {
          const stopped = String(e) === 'cancelled';
          const said = stopped ? t('prep.cancelled') : t('prep.fail') + errText(e);
          if (!stopped) flow.repProblem = String(e);
          act('showPrep', said + ' ' + (late ? '' : t('prep.anyway')), 0, '', !stopped);
          return;
        }
        prepared = true;
      } finally {
        flow.preparing = false;
      }
    }
  }
  setShown('prep', false);
  setShown('prep-tail', false);

  let safe = false;
  let offer = null;
  try {
    offer = await invoke('crash_offer', { tag });
  } catch (e) {
    offer = null;
  }
  if (typeof offer === 'string' && offer !== readDeclined()) {
    if (await ask(t('safe.ask'))) {
      safe = true;
    } else {
      storeDeclined(offer);
    }
  }

  const rtFirst = await invoke('play', { tag, prepared, safe });
  toast(rtFirst === true ? t('rtPreparing') : t('started'), 'ok');
}

// ---------------------------------------------------------------------------------------------
// The end of a run: the last-session dialog and the failure report
// ---------------------------------------------------------------------------------------------

function openDialog() {
  const dlg = byId('fps-dialog');
  if (dlg && !dlg.open) dlg.showModal();
}

const when = (seconds) => new Date((Number(seconds) || 0) * 1000).toLocaleString(locale());

function setupText(run) {
  const text = [run.picture, run.mode].filter((v) => typeof v === 'string' && v !== '').join(' · ');
  return text || '\u2013';
}

function facts(rows) {
  const list = el('dl', 'facts');
  for (const [key, value] of rows) list.append(el('dt', '', t(key)), el('dd', '', value));
  return list;
}

// Opens the last-session dialog, for the session that just ended or, with nothing, the last one.
export async function showLastRun(session) {
  if (lastRunBusy) return;
  lastRunBusy = true;
  const body = byId('fps-body');
  if (body) body.replaceChildren(el('p', 'muted', t('last.loading')));
  openDialog();
  let answer = null;
  try {
    answer = await invoke('last_run');
  } catch (e) {
    toast(String(e), 'err');
  }
  const rows = await loadPreplay();
  const live = rows.some((r) => r.code === 'running' && r.level === 'block');
  lastRunBusy = false;
  renderLastRun(answer, session, live);
}

function renderLastRun(answer, session, live) {
  const body = byId('fps-body');
  if (!body) return;
  body.replaceChildren();
  const last = answer && typeof answer === 'object' ? answer.last : null;
  if (!last || typeof last !== 'object') {
    body.append(el('p', 'muted', t('last.none')));
    return;
  }
  const prev = answer.previous && typeof answer.previous === 'object' ? answer.previous : null;
  const sum = last.summary && typeof last.summary === 'object' ? last.summary : {};
  const prevSum = prev && prev.summary && typeof prev.summary === 'object' ? prev.summary : {};
  // A value with the run before's beside it; a count the run before lacks stands alone.
  const before = (text, prevText) => (prev && prevText !== null
    ? text + '  (' + fill(t('last.before'), { v: prevText }) + ')' : text);
  const rate = (key) => before(fps(sum[key]), fps(prevSum[key]));
  const count = (key) => {
    const had = prevSum[key] !== null && prevSum[key] !== undefined;
    return before(String(sum[key] ?? 0), had ? String(prevSum[key]) : null);
  };
  const windows = Number(sum.windows) || 0;
  const share = (key) => (windows > 0
    ? ' · ' + fill(t('last.share'), { n: Math.round((100 * (Number(sum[key]) || 0)) / windows) }) : '');

  if (live) body.append(el('div', 'item warn', t('last.live')));
  if (session && typeof session === 'object' && session.tag) body.append(el('p', '', String(session.tag)));
  body.append(facts([
    ['last.when', when(last.when)],
    ['last.length', String(sum.minutes ?? 0) + t('last.min')],
    ['last.setup', setupText(last)],
  ]));
  if (windows === 0) {
    body.append(el('p', 'muted', t('fps.nodata')));
  } else {
    body.append(el('b', '', t('last.breakdown')), facts([
      ['last.all', rate('all_fps')],
      ['last.world', rate('world_fps') + share('world_windows')],
      ['last.light', rate('light_fps') + share('light_windows')],
      ['last.low', rate('low_fps')],
      ['last.long', count('long_frames')],
    ]), el('p', 'muted small', t('last.real')));
  }
  body.append(facts([['last.errors', count('errors')], ['last.warnings', count('warnings')]]));
  if (!prev) {
    body.append(el('p', 'muted small', t('last.noprev')));
    return;
  }
  const compare = el('div', 'rec');
  compare.append(el('b', '', fill(t('last.compare'), { when: when(prev.when) })));
  const delta = answer.delta && typeof answer.delta === 'object' ? answer.delta : null;
  const verdict = delta && typeof delta.verdict === 'string' ? delta.verdict : '';
  if (verdict) {
    const cls = verdict === 'better' ? 'item ok' : verdict === 'worse' ? 'item warn' : 'item';
    const line = el('div', cls);
    const d = delta.all_fps;
    const diff = d === null || d === undefined || !Number.isFinite(Number(d)) ? '\u2013'
      : (Number(d) > 0 ? '+' : '') + Number(d).toFixed(1);
    line.append(el('b', '', t('last.' + verdict)), ': ' + diff + ' FPS');
    compare.append(line);
  }
  if (answer.same_settings === false) {
    compare.append(el('p', 'muted small', fill(t('last.differs'), { what: setupText(prev) })));
  }
  body.append(compare);
}

// An exit code as the player can look it up: signed decimal and its 32-bit pattern in hex.
function codeText(code) {
  if (code === null || code === undefined || !Number.isFinite(Number(code))) return '?';
  const hex = (Number(code) >>> 0).toString(16).toUpperCase().padStart(8, '0');
  return String(code) + ' (0x' + hex + ')';
}

function offerCrashReport() {
  try {
    byId('fps-dialog').close();
  } catch (e) { /* already closed */ }
  act('openReport', 'crash', '');
}

function gameFailed(p) {
  const body = byId('fps-body');
  if (!body || !p || typeof p !== 'object') return;
  body.replaceChildren();
  const head = el('div', 'item warn');
  head.append(el('b', '', '\u26a0 ' + fill(t('fail.title'), { tag: String(p.tag ?? '') })),
    el('p', '', t('fail.' + String(p.why)) + ' ' + fill(t('fail.code'), { code: codeText(p.code) })));
  body.append(head);
  const parts = Array.isArray(p.parts) ? p.parts.filter((x) => x && typeof x === 'object') : [];
  if (!parts.length) body.append(el('p', 'muted small', t('fail.nothing')));
  for (const part of parts) {
    const caption = el('p', 'small');
    caption.append(el('b', '', t('fail.src.' + String(part.source))));
    const lines = Array.isArray(part.lines) ? part.lines.map(String) : [];
    body.append(caption, el('pre', 'fail-tail', lines.join('\n')));
  }
  body.append(el('p', 'muted small', t('fail.help')));
  const report = el('button', 'ghost', t('rep.problem'));
  report.type = 'button';
  report.addEventListener('click', offerCrashReport);
  body.append(report);
  openDialog();
  refreshState();
}

function gameClosed(session) {
  lastSession = session && typeof session === 'object' ? session : null;
  showLastRun(lastSession);
  runHook('runEnded', lastSession);
  refreshState();
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const events = { 'game-closed': gameClosed, 'game-failed': gameFailed };

export const actions = { startGame, ensureRuntime, loadPreplay };

export function render() {
  renderPreplay();
}

export function startUp() {
  loadPreplay();
}

export function refreshed() {
  loadPreplay();
}

export function wire() {
  click('prep-skip', () => {
    if (flow.preparing) {
      skipPrep = true;
      invoke('cancel_prepare').catch(() => {});
    } else {
      startGame(shownVersion(), true);
    }
  });
  click('btn-last-run', () => showLastRun());
  click('btn-last-run2', () => showLastRun());
  click('fps-close', () => byId('fps-dialog').close());
}

export const texts = {
  es: {
    "pp.title": "Antes de jugar",
    "pp.allok": "Todo listo para jugar.",
    "pp.running": "El juego no está abierto",
    "pp.running.block": "El juego (o una preparación) ya está abierto: ciérralo antes de arrancarlo otra vez.",
    "pp.folder": "Carpeta del juego",
    "pp.folder.warn": "La carpeta del juego ya no tiene game_scarlett_master.exe: elígela otra vez en Ajustes.",
    "pp.ttpf": "Tabla gráfica del juego (ttdb_graphics.ttpf)",
    "pp.ttpf.warn": "data\\ttdb\\graphics\\ttdb_graphics.ttpf falta o no mide 34.411.776 bytes (bytes: {n}): no es la versión 1.0.2.1 del juego o está incompleta; el juego puede cerrarse o verse mal.",
    "pp.appdata0": "appdata0.rpf junto al juego",
    "pp.appdata0.warn": "Falta appdata0.rpf junto a game_scarlett_master.exe: la carpeta del juego está incompleta y el juego puede cerrarse al arrancar.",
    "pp.disk": "Espacio libre en el disco de las cachés: {n} GB",
    "pp.disk.warn": "Quedan {n} GB libres en el disco de las cachés (menos de 10): la preparación de shaders y la memoria virtual de Windows necesitan sitio. Libera espacio.",
    "pp.ram": "Memoria RAM libre: {n} GB",
    "pp.ram.warn": "Solo hay {n} GB de RAM libres (menos de 6): el juego reserva entre 9 y 12 GB. Cierra el navegador y otros programas antes de jugar.",
    "pp.commit": "Memoria que Windows aún puede reservar: {n} GB",
    "pp.commit.warn": "Windows solo puede reservar {n} GB más (menos de 8) y el juego reserva entre 9 y 12 GB: puede cerrarse por falta de memoria. Cierra programas o deja que Windows gestione el archivo de paginación.",
    "pp.prepared": "Versión preparada",
    "pp.prepared.info": "Esta versión aún no está preparada en este modo: el arranque prepara primero los shaders y tarda unos minutos (se hace una vez y se guarda).",
    "pp.driver": "Driver de la gráfica",
    "pp.driver.warn": "Windows no encuentra una gráfica con su driver (solo el adaptador básico): instala el driver de tu gráfica (AMD Software: Adrenalin Edition, o el de NVIDIA o Intel).",
    "pp.unknown": "no se pudo comprobar",
    "pp.firststart": "Pipelines creados",
    "pp.firststart.info": "La primera partida con esta versión crea todos los pipelines antes de que el juego responda: espera a que termine la cuenta de arriba (unos minutos, una sola vez).",
    "pp.dlls": "DLL de la versión completas",
    "pp.dlls.warn": "Faltan DLL de esta versión: {files}. El juego puede no arrancar: desinstálala e instálala de nuevo (y revisa si el antivirus las ha apartado).",
    "pp.dlls.ask": "Faltan DLL: {files}. Lo normal es que el juego no arranque; reinstala la versión. ¿Intentar jugar igualmente?",
    "pp.gpu": "Tarjeta gráfica compatible (shaders de malla)",
    "pp.gpu.warn": "Tu GPU no es compatible: mínimo RX 6000 (RDNA2). Las RX 5000 (RDNA1) y las tarjetas sin mesh shaders no pueden mover este motor; el juego puede no arrancar o cerrarse.",
    "pp.gpu.ask": "Tu GPU no es compatible: mínimo RX 6000 (RDNA2). El juego puede no arrancar o cerrarse. ¿Jugar de todos modos?",
    "last.button": "Última partida: FPS",
    "last.title": "Última partida",
    "last.loading": "Leyendo el registro de la partida…",
    "last.none": "Todavía no hay ningún registro de partida: juega y, al cerrar el juego, aparece aquí.",
    "last.when": "Terminó",
    "last.length": "Duración",
    "last.min": " min",
    "last.setup": "Imagen y modo",
    "last.all": "FPS reales (mediana de todo lo jugado)",
    "last.world": "En el mundo abierto",
    "last.light": "En escenas ligeras (cinemáticas, interiores)",
    "last.low": "Momentos lentos (9 de cada 10 ventanas van por encima)",
    "last.long": "Fotogramas de más de 100 ms (tirones)",
    "last.errors": "Líneas de ERROR en el registro",
    "last.warnings": "Avisos (WARN)",
    "last.share": "{n} % del tiempo",
    "last.breakdown": "Desglose",
    "last.compare": "Comparada con la partida anterior ({when})",
    "last.better": "Mejor que la anterior",
    "last.worse": "Peor que la anterior",
    "last.same": "Igual que la anterior (menos de un 3 % de diferencia)",
    "last.noprev": "No hay una partida anterior jugada con la que comparar.",
    "last.differs": "Ojo: la partida anterior usó otra imagen u otro modo ({what}), así que la comparación no es justa.",
    "last.live": "El juego está abierto: estas cifras son de la partida en curso y pueden estar incompletas.",
    "last.real": "FPS reales: los que dibuja el juego. La generación de fotogramas muestra el doble en pantalla.",
    "last.before": "antes {v}",
    "fail.title": "La partida con {tag} se cerró con un error antes de empezar",
    "fail.code": "(código {code})",
    "fail.dll": "Falta una DLL: instala Microsoft Visual C++ 2015-2022 x64 y vuelve a probar.",
    "fail.olddll": "Una DLL del sistema es demasiado antigua: actualiza Windows y el driver de la gráfica.",
    "fail.cpu": "Este procesador no tiene una instrucción que usa esta versión: elige la compilación para tu procesador.",
    "fail.crash": "El programa se cerró de golpe (a menudo el driver de la gráfica): actualiza el driver y vuelve a probar.",
    "fail.memory": "Windows se quedó sin memoria: cierra programas o agranda el archivo de paginación.",
    "fail.internal": "El programa se detuvo tras un error interno.",
    "fail.error": "El arranque informó de un error: las líneas de abajo dicen cuál.",
    "fail.other": "El arranque terminó con un error: las líneas de abajo dicen cuál.",
    "fail.nothing": "El arranque no dejó nada escrito.",
    "fail.src.script": "Arranque",
    "fail.src.log": "Registro del juego (final)",
    "fail.src.console": "Consola del juego (final)",
    "fail.help": "Si no sabes qué hacer, copia estas líneas y pásalas en Discord.",
    "pre.fsr": "Faltan los archivos de AMD FSR de esta versión. ¿Descargarlos de la web del proyecto (" + FORGE_HOST + ") comprobando su SHA-256? Si cancelas, el juego arranca sin FSR.",
    "pre.fgpic": "La generación de fotogramas está en 2X, pero la imagen elegida no usa FSR y no se activará. ¿Cambiar la imagen a Series S + FSR? Si cancelas, el juego empieza con tu imagen y sin generación de fotogramas.",
    "pre.d3d12": "Tu Windows 10 no llega a Shader Model 6.6 y el juego no puede dibujar. ¿Descargar D3D12Core.dll 1.614 de Microsoft (NuGet) en la carpeta de esta versión? Los archivos de Windows no se tocan.",
    "pre.d3d12.no": "Sin ese archivo lo más probable es que el juego falle. ¿Continuar de todos modos?",
    "pre.rtretry": "No se pudieron descargar los componentes que el juego necesita (no se puede jugar sin ellos). ¿Reintentar? ",
    "pre.rtblock": "JUGAR bloqueado: faltan componentes del juego. Revisa tu conexión y vuelve a pulsar JUGAR.",
    "pre.fetching": "Descargando y comprobando...",
    "pre.fetched": "Instalado y comprobado",
    "pre.fetchfail": "No se pudo instalar. ¿Empezar sin ello? ",
    "pre.rtfail": "No se pudieron descargar las DLL de AMD/Microsoft (revisa la conexión): ",
    "pre.vcruntime": "Falta Microsoft Visual C++ 2015-2022 x64: instálalo desde la web de Microsoft y vuelve a probar. ¿Continuar de todos modos?",
    "pre.cpu": "Esta versión está compilada para AMD Zen 2 o superior y tu procesador no tiene todas sus instrucciones: puede cerrarse. Si la versión ofrece ZIP genérico, desinstálala y vuelve a instalarla. ¿Continuar de todos modos?",
    "pre.cpu3": "Esta versión está compilada para x86-64-v3 (AVX2, BMI2, FMA: Ryzen e Intel desde Haswell) y tu procesador no tiene todas esas instrucciones: lo normal es que se cierre al arrancar. ¿Continuar de todos modos?",
    "safe.ask": "La última partida se cerró por un fallo. ¿Arrancar esta vez en modo seguro? Sin generación de fotogramas ni Anti-Lag/Reflex, FSR 3.1 en modo rendimiento, ray tracing al mínimo y texturas un nivel menos. Solo para esta vez: tus ajustes no se cambian. «No» arranca como siempre.",
  },
  en: {
    "pp.title": "Before you play",
    "pp.allok": "Everything is ready to play.",
    "pp.running": "The game is not open",
    "pp.running.block": "The game (or a preparation) is already running: close it before starting it again.",
    "pp.folder": "Game folder",
    "pp.folder.warn": "The game folder no longer has game_scarlett_master.exe: choose it again in Settings.",
    "pp.ttpf": "Game graphics table (ttdb_graphics.ttpf)",
    "pp.ttpf.warn": "data\\ttdb\\graphics\\ttdb_graphics.ttpf is missing or is not 34,411,776 bytes (bytes: {n}): not version 1.0.2.1 of the game, or incomplete; the game may close or look wrong.",
    "pp.appdata0": "appdata0.rpf beside the game",
    "pp.appdata0.warn": "appdata0.rpf is missing beside game_scarlett_master.exe: the game folder is incomplete and the game may close at its start.",
    "pp.disk": "Free space on the caches' drive: {n} GB",
    "pp.disk.warn": "{n} GB are free on the caches' drive (under 10): the shader preparation and Windows' virtual memory need room. Free some space.",
    "pp.ram": "Free RAM: {n} GB",
    "pp.ram.warn": "Only {n} GB of RAM are free (under 6): the game commits 9 to 12 GB. Close the browser and other programs before playing.",
    "pp.commit": "Memory Windows can still commit: {n} GB",
    "pp.commit.warn": "Windows can commit only {n} GB more (under 8) and the game commits 9 to 12 GB: it may close for lack of memory. Close programs or let Windows manage the page file.",
    "pp.prepared": "Version prepared",
    "pp.prepared.info": "This version is not prepared in this mode yet: the start prepares the shaders first and takes a few minutes (done once and kept).",
    "pp.driver": "Graphics driver",
    "pp.driver.warn": "Windows finds no graphics card with a driver of its own (only the basic adapter): install your card's driver (AMD Software: Adrenalin Edition, or NVIDIA's or Intel's).",
    "pp.unknown": "could not be checked",
    "pp.firststart": "Pipelines made",
    "pp.firststart.info": "The first session with this version makes every pipeline before the game takes input: wait for the count at the top to finish (a few minutes, once).",
    "pp.dlls": "The version's DLLs are all there",
    "pp.dlls.warn": "DLLs of this version are missing: {files}. The game may not start: uninstall it and install it again (and check whether the antivirus took them).",
    "pp.dlls.ask": "Missing DLLs: {files}. The game will most likely not start; install the version again. Try to play anyway?",
    "pp.gpu": "Supported graphics card (mesh shaders)",
    "pp.gpu.warn": "Your GPU is not supported: RX 6000 (RDNA2) minimum. RX 5000 (RDNA1) and cards without mesh shaders cannot run this engine; the game may not start or may close.",
    "pp.gpu.ask": "Your GPU is not supported: RX 6000 (RDNA2) minimum. The game may not start or may close. Play anyway?",
    "last.button": "Last session: FPS",
    "last.title": "Last session",
    "last.loading": "Reading the session's log…",
    "last.none": "There is no session log yet: play and, when the game closes, it shows here.",
    "last.when": "Ended",
    "last.length": "Length",
    "last.min": " min",
    "last.setup": "Picture and mode",
    "last.all": "Real FPS (median of all that was played)",
    "last.world": "In the open world",
    "last.light": "In light scenes (cutscenes, interiors)",
    "last.low": "Slow moments (9 windows of 10 are above)",
    "last.long": "Frames over 100 ms (stutters)",
    "last.errors": "ERROR lines in the log",
    "last.warnings": "Warnings (WARN)",
    "last.share": "{n} % of the time",
    "last.breakdown": "Breakdown",
    "last.compare": "Compared with the session before ({when})",
    "last.better": "Better than the one before",
    "last.worse": "Worse than the one before",
    "last.same": "The same as the one before (under 3 % apart)",
    "last.noprev": "There is no earlier played session to compare with.",
    "last.differs": "Mind: the session before used another picture or mode ({what}), so the comparison is not a fair one.",
    "last.live": "The game is open: these numbers are of the session in progress and may be incomplete.",
    "last.real": "Real FPS: the frames the game draws. Frame generation shows twice as many on screen.",
    "last.before": "before {v}",
    "fail.title": "The session with {tag} closed with an error before it began",
    "fail.code": "(code {code})",
    "fail.dll": "A DLL is missing: install Microsoft Visual C++ 2015-2022 x64 and try again.",
    "fail.olddll": "A system DLL is too old: update Windows and the graphics driver.",
    "fail.cpu": "This processor lacks an instruction this version uses: choose the build for your processor.",
    "fail.crash": "The program closed suddenly (often the graphics driver): update the driver and try again.",
    "fail.memory": "Windows ran out of memory: close programs or enlarge the page file.",
    "fail.internal": "The program stopped itself after an internal error.",
    "fail.error": "The start reported an error: the lines below say which.",
    "fail.other": "The start ended with an error: the lines below say which.",
    "fail.nothing": "The start left nothing written.",
    "fail.src.script": "Start",
    "fail.src.log": "Game log (end)",
    "fail.src.console": "Game console (end)",
    "fail.help": "If you do not know what to do, copy these lines and share them on Discord.",
    "pre.fsr": "This version's AMD FSR files are missing. Download them from the project web (" + FORGE_HOST + ") with their SHA-256 checked? If you cancel, the game starts without FSR.",
    "pre.fgpic": "Frame generation is set to 2X, but the chosen picture does not use FSR, so it will not turn on. Change the picture to Series S + FSR? Cancel starts with your picture and no frame generation.",
    "pre.d3d12": "Your Windows 10 stops below Shader Model 6.6 and the game cannot draw. Download Microsoft's D3D12Core.dll 1.614 (NuGet) into this version's folder? Windows' own files are not touched.",
    "pre.d3d12.no": "Without that file the game will most likely fail. Continue anyway?",
    "pre.rtretry": "The components the game needs could not be downloaded (it cannot be played without them). Retry? ",
    "pre.rtblock": "PLAY blocked: game components are missing. Check your connection and press PLAY again.",
    "pre.fetching": "Downloading and checking...",
    "pre.fetched": "Installed and checked",
    "pre.fetchfail": "It could not be installed. Start without it? ",
    "pre.rtfail": "The AMD/Microsoft DLLs could not be downloaded (check the connection): ",
    "pre.vcruntime": "Microsoft Visual C++ 2015-2022 x64 is missing: install it from Microsoft and try again. Continue anyway?",
    "pre.cpu": "This version is built for AMD Zen 2 or newer and your processor lacks some of its instructions: it may crash. If the version offers a generic ZIP, remove it and install it again. Continue anyway?",
    "pre.cpu3": "This version is built for x86-64-v3 (AVX2, BMI2, FMA: Ryzen and Intel from Haswell on) and your processor lacks some of those instructions: it will most likely close at start. Continue anyway?",
    "safe.ask": "The last session ended in a crash. Start in safe mode this time? No frame generation or Anti-Lag/Reflex, FSR 3.1 in performance mode, ray tracing at its lowest and textures one level down. This time only: your settings are not changed. “No” starts as usual.",
  },
};
