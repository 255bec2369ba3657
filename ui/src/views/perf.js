// The performance view: the figures of the last recorded session, a table comparing the
// versions and test modes by their recorded sessions (with a Play button for each installed
// version), and the report tools. Every figure comes from the back end's run history; the
// view only formats numbers.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { byId, click, copyText, el, fps } from '../core/dom.js';
import { show } from '../core/nav.js';
import { act } from '../core/registry.js';
import { noticeShownVersion } from '../core/shown.js';
import { saveConfig, state } from '../core/state.js';
import { versionLabel } from '../core/tags.js';
import { errText, keyed, t } from '../core/texts.js';

let perfRows = [];
// The session shown in the last-session panel: the newest recorded one, or what the end of a
// run handed over.
let lastSession = null;
// Set the first time a report button finds no recorded session; the later ones go on.
let toldNoSession = false;

const REPORT_BUTTONS = [
  ['btn-report-view', 'perf.view'],
  ['btn-report-copy', 'perf.copy'],
  ['btn-report-issue', 'perf.issue'],
  ['btn-report-zip', 'report.zip'],
  ['btn-report-crash', 'rep.crashbtn'],
];

// The view's markup beyond what the page holds, made once when the page is wired.
function buildView() {
  const body = byId('perf-body');
  if (!body || byId('perf-last')) return;
  const head = document.querySelector('#view-perf .view-head');
  if (head) {
    for (const [id, key] of REPORT_BUTTONS) {
      const b = keyed('button', 'ghost', key);
      b.type = 'button';
      b.id = id;
      head.append(b);
    }
  }
  const last = el('div', 'panel');
  last.id = 'perf-last';
  const compare = el('div', 'panel');
  const wrap = el('div', 'table-wrap');
  const table = el('table', 'cmp');
  table.id = 'perf-table';
  wrap.append(table);
  compare.append(keyed('h3', '', 'perf.compare'), wrap);
  const report = el('pre', 'panel report');
  report.id = 'perf-report';
  report.hidden = true;
  body.replaceChildren(last, compare, report);
}

export function currentSession() {
  return lastSession;
}

// The end of a run hands its session over; the history then shows the newest recorded one.
export function sessionEnded(session) {
  if (session && typeof session === 'object') lastSession = session;
  return loadPerf();
}

export async function loadPerf() {
  let failed = false;
  try {
    const rows = await invoke('compare_versions');
    perfRows = Array.isArray(rows) ? rows : [];
  } catch (e) {
    failed = true;
  }
  try {
    const hist = await invoke('history');
    if (Array.isArray(hist) && hist.length > 0) lastSession = hist[hist.length - 1];
  } catch (e) {
    failed = true;
  }
  if (failed) perfRows = [];
  renderPerf();
}

function lastRows(s) {
  const m = s.summary || {};
  return [
    ['col.version', versionLabel(s.tag) + ' \u00b7 ' + String(s.mode)],
    ['fps.light', fps(m.light_fps)],
    ['fps.world', fps(m.world_fps)],
    ['fps.all', fps(m.all_fps)],
    ['fps.long', String(m.long_frames)],
    ['fps.errors', String(m.errors)],
    ['fps.minutes', String(m.minutes)],
  ];
}

function cells(tr, tag, texts) {
  for (const text of texts) tr.append(el(tag, '', text));
}

async function playRow(tag) {
  await saveConfig({ selected: tag });
  show('play');
  noticeShownVersion();
  act('startGame', tag);
}

export function renderPerf() {
  const last = byId('perf-last');
  if (!last) return;
  last.replaceChildren(el('h3', '', t('perf.last')));
  const s = lastSession;
  if (s && s.summary && Number(s.summary.windows) !== 0) {
    const dl = el('dl', 'facts');
    for (const [label, value] of lastRows(s)) {
      dl.append(el('dt', '', t(label)), el('dd', '', value));
    }
    last.append(dl);
  } else {
    last.append(el('p', 'muted', t('perf.none')));
  }

  const table = byId('perf-table');
  if (!table) return;
  table.replaceChildren();
  if (perfRows.length === 0) return;
  const head = el('tr');
  cells(head, 'th', ['col.version', 'col.mode', 'col.sessions', 'col.light', 'col.world',
    'col.all', 'col.long', 'col.errors'].map((k) => t(k)));
  head.append(el('th'));
  table.append(head);
  const installed = state && Array.isArray(state.installed) ? state.installed : [];
  for (const row of perfRows) {
    const tr = el('tr');
    cells(tr, 'td', [versionLabel(row.tag), String(row.mode), String(row.sessions),
      fps(row.light_fps), fps(row.world_fps), fps(row.all_fps), String(row.long_frames),
      String(row.errors)]);
    const play = el('td');
    if (installed.includes(row.tag)) {
      const b = el('button', 'ghost', t('play.button'));
      b.type = 'button';
      b.addEventListener('click', () => playRow(row.tag));
      play.append(b);
    }
    tr.append(play);
    table.append(tr);
  }
}

// The stored PC facts are refreshed for the report; the first report without any recorded
// session only warns.
export async function beforeReport() {
  try {
    await invoke('analyse_pc');
  } catch (e) {
    // The report uses the facts stored before.
  }
  const hist = await invoke('history');
  if ((Array.isArray(hist) && hist.length > 0) || toldNoSession) return true;
  toldNoSession = true;
  toast(t('perf.noSession'), 'err');
  return false;
}

async function viewReport() {
  await beforeReport();
  const text = await invoke('perf_report');
  const pre = byId('perf-report');
  if (!pre) return;
  pre.textContent = String(text);
  pre.hidden = false;
}

export async function copyReport() {
  await beforeReport();
  await copyText(String(await invoke('perf_report')));
  toast(t('copied'), 'ok');
}

async function openIssue() {
  if (!(await beforeReport())) return;
  try {
    await invoke('open_issue');
    toast(t('perf.issueNote'), 'ok');
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
  }
}

// A failure of the report commands leaves the view as it was, without a message.
function silently(flow) {
  return () => {
    flow().catch(() => {});
  };
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'perf';

export function load() {
  loadPerf();
}

export function render() {
  renderPerf();
}

export function runEnded(session) {
  sessionEnded(session);
}

export function wire() {
  buildView();
  click('btn-report-view', silently(viewReport));
  click('btn-report-copy', silently(copyReport));
  click('btn-report-issue', silently(openIssue));
  click('btn-report-zip', () => act('openReport', 'bug', ''));
  click('btn-report-crash', () => act('openReport', 'crash', ''));
}

export const texts = {
  es: {
    "perf.title": "Rendimiento",
    "perf.view": "Ver informe",
    "perf.copy": "Copiar",
    "perf.issue": "Abrir incidencia en la web del proyecto",
    "perf.compare": "Comparar instalaciones",
    "perf.note": "Medido con el registro del propio juego al cerrarlo: FPS reales (mediana de ventanas de 5 s). «Escenas ligeras» = pocas llamadas de dibujo por fotograma (cinemáticas y planos cerrados). El informe no lleva tu nombre, rutas ni identificadores, y nada se envía solo.",
    "perf.none": "Aún no hay partidas medidas: juega desde el launcher y, al cerrar el juego, aparece aquí.",
    "perf.last": "Última partida",
    "perf.noSession": "Aún no hay ninguna partida: juega unos minutos con esta versión y el informe llevará las cifras.",
    "perf.issueNote": "Se abre la web del proyecto con el informe ya escrito: revísalo y envíalo tú si quieres.",
    "col.version": "Versión",
    "col.mode": "Modo",
    "col.sessions": "Partidas",
    "col.light": "Escenas ligeras",
    "col.world": "Mundo",
    "col.all": "Todo",
    "col.long": ">100 ms",
    "col.errors": "Errores",
    "fps.title": "Resumen de la partida",
    "fps.light": "FPS reales en escenas ligeras (cinemáticas)",
    "fps.world": "FPS reales en el mundo",
    "fps.all": "FPS reales (todo lo jugado)",
    "fps.long": "Fotogramas de más de 100 ms",
    "fps.errors": "Errores en el registro",
    "fps.minutes": "Minutos medidos",
    "fps.nodata": "No se encontraron medidas en el registro (¿partida muy corta?).",
  },
  en: {
    "perf.title": "Performance",
    "perf.view": "View report",
    "perf.copy": "Copy",
    "perf.issue": "Open an issue on the project web",
    "perf.compare": "Compare installations",
    "perf.note": "Measured from the game's own log when it closes: real FPS (median of 5-second windows). Light scenes = few draws per frame (cutscenes and close shots). The report has no name, paths or identifiers, and nothing is sent by itself.",
    "perf.none": "No measured sessions yet: play from the launcher and, when the game closes, it shows here.",
    "perf.last": "Last session",
    "perf.noSession": "Nothing played yet: play a few minutes with this version and the report will carry the numbers.",
    "perf.issueNote": "The project web opens with the report already written: check it and submit it yourself if you want.",
    "col.version": "Version",
    "col.mode": "Mode",
    "col.sessions": "Sessions",
    "col.light": "Light scenes",
    "col.world": "World",
    "col.all": "All",
    "col.long": ">100 ms",
    "col.errors": "Errors",
    "fps.title": "Session summary",
    "fps.light": "Real FPS in light scenes (cutscenes)",
    "fps.world": "Real FPS in the world",
    "fps.all": "Real FPS (all played)",
    "fps.long": "Frames over 100 ms",
    "fps.errors": "Errors in the log",
    "fps.minutes": "Minutes measured",
    "fps.nodata": "No measurements were found in the log (a very short session?).",
  },
};
