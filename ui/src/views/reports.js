// The issue report dialog: step 1 makes one report ZIP on this PC, step 2 opens the forge's
// new-issue page with the text already written; the dialog also opens the report's folder and
// copies its path. Nothing is sent by the launcher. Other views open it with `openReport`; the
// problem it offers is kept in the page flags (core/flow.js) by the views that meet one.
import { invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { byId, click, copyText, el } from '../core/dom.js';
import { flow } from '../core/flow.js';
import { errText, fill, keyed, t } from '../core/texts.js';

// A ZIP above this many MB may be refused by the forge as an attachment.
export const ATTACH_WARN_MB = 100;
const MIB = 1048576;
const DUMP_WORDS = ['included', 'missing', 'too_big', 'personal'];

// The ZIP made since the dialog was last opened ('' when none).
const repState = { name: '' };
// What the dialog shows, kept so that a language switch can draw it again.
let preview = null;
let status = null; // null, 'making' or the answer of report_make

function button(id, cls, key) {
  const node = keyed('button', cls, key);
  node.type = 'button';
  node.id = id;
  return node;
}

// The dialog's body, made once inside the dialog the page's markup holds.
function buildDialog() {
  const body = byId('report-body');
  if (!body || byId('rep-kind')) return;
  const kindLabel = keyed('label', '', 'rep.kind');
  kindLabel.htmlFor = 'rep-kind';
  const kind = el('select');
  kind.id = 'rep-kind';
  for (const value of ['crash', 'bug', 'perf']) {
    const option = keyed('option', '', `rep.k.${value}`);
    option.value = value;
    kind.append(option);
  }
  const noteLabel = keyed('label', '', 'rep.note');
  noteLabel.htmlFor = 'rep-note';
  const note = el('textarea');
  note.id = 'rep-note';
  note.rows = 3;
  note.maxLength = 600;
  const last = el('p', 'small muted');
  last.id = 'rep-last';
  const check = el('label', 'rep-check');
  const dump = el('input');
  dump.type = 'checkbox';
  dump.id = 'rep-dump';
  check.append(dump, keyed('span', '', 'rep.dump'));
  const dumpNote = el('p', 'small muted');
  dumpNote.id = 'rep-dump-note';
  const made = el('span', 'small muted');
  made.id = 'rep-made';
  made.setAttribute('role', 'status');
  const step1 = el('div', 'row-buttons');
  step1.append(button('rep-make', 'ghost', 'report.zip'), made);
  const step2 = el('div', 'row-buttons');
  step2.append(button('rep-issue', 'primary', 'rep.issue'), button('rep-folder', 'ghost', 'rep.folder'),
    button('rep-copy', 'ghost', 'rep.copy'), button('rep-close', 'ghost', 'close'));
  body.append(kindLabel, kind, noteLabel, note, last, check, dumpNote, keyed('h4', '', 'rep.step1'), step1,
    keyed('h4', '', 'rep.step2'), keyed('p', 'small muted', 'rep.help'), step2);
}

function mb(bytes) {
  return Number(bytes) / MIB;
}

function drawPreview() {
  const last = byId('rep-last');
  if (!last) return;
  const hasLog = preview !== null && preview.has_log === true;
  last.textContent = hasLog ? fill(t('rep.last'), { reason: preview.reason ? String(preview.reason) : '?' })
    : t('rep.nolog');
  const hasDump = preview !== null && preview.has_dump === true;
  byId('rep-dump').disabled = !hasDump;
  byId('rep-dump-note').textContent = hasDump
    ? fill(t('rep.dump.size'), {
      mb: mb(preview.dump_bytes).toFixed(1), limit: Math.round(mb(preview.dump_limit)), warn: ATTACH_WARN_MB,
    })
    : t('rep.dump.none');
}

function drawStatus() {
  const line = byId('rep-made');
  if (!line) return;
  if (status === null) {
    line.textContent = '';
  } else if (status === 'making') {
    line.textContent = t('report.making');
  } else {
    const size = mb(status.bytes);
    const parts = [fill(t('rep.made'), { name: String(status.name ?? ''), size: `${size.toFixed(1)} MB` })];
    if (DUMP_WORDS.includes(status.dump)) parts.push(t(`rep.dump.${status.dump}`));
    if (size > ATTACH_WARN_MB) parts.push(fill(t('rep.big'), { mb: size.toFixed(1), warn: ATTACH_WARN_MB }));
    line.textContent = parts.join(' · ');
  }
}

// Opens the dialog (or resets it in place when it is open) for a kind of issue ('crash',
// 'bug' or 'perf') with a note; the note handed over is cut to its first 300 characters.
export async function openReport(kind = 'crash', note = '') {
  buildDialog();
  const dialog = byId('report-dialog');
  if (!dialog || !byId('rep-kind')) return;
  repState.name = '';
  byId('rep-kind').value = kind;
  byId('rep-note').value = Array.from(String(note ?? '')).slice(0, 300).join('');
  status = null;
  drawStatus();
  byId('rep-dump').checked = false;
  try {
    preview = await invoke('report_preview');
  } catch (e) {
    preview = null;
  }
  if (preview === null || typeof preview !== 'object') preview = null;
  drawPreview();
  if (!dialog.open) dialog.showModal();
}

async function makeReport() {
  const make = byId('rep-make');
  make.disabled = true;
  status = 'making';
  drawStatus();
  try {
    const made = await invoke('report_make', { includeDump: byId('rep-dump').checked });
    repState.name = String(made?.name ?? '');
    status = made ?? {};
    drawStatus();
    if (await ask(t('rep.offer'))) await openIssueFor();
  } catch (e) {
    status = null;
    drawStatus();
    toast(errText(e), 'err');
  } finally {
    make.disabled = false;
  }
}

async function openIssueFor() {
  try {
    await invoke('analyse_pc');
  } catch (e) {
    // The issue then quotes the facts an earlier analysis stored.
  }
  try {
    await invoke('open_issue_kind', {
      kind: byId('rep-kind').value, note: byId('rep-note').value, zip: repState.name || null,
    });
    toast(t('rep.opened'), 'ok');
  } catch (e) {
    toast(errText(e), 'err');
  }
}

async function openReportFolder() {
  try {
    await invoke('open_report_folder', { name: repState.name || null });
  } catch (e) {
    toast(errText(e), 'err');
  }
}

async function copyReportPath() {
  if (!repState.name) {
    toast(t('rep.nozip'), 'err');
    return;
  }
  try {
    const path = await invoke('report_path', { name: repState.name });
    await copyText(String(path));
    toast(t('rep.copied'), 'ok');
  } catch (e) {
    toast(errText(e), 'err');
  }
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export function wire() {
  buildDialog();
  click('rep-make', makeReport);
  click('rep-issue', openIssueFor);
  click('rep-folder', openReportFolder);
  click('rep-copy', copyReportPath);
  click('rep-close', () => byId('report-dialog')?.close());
  click('prep-report', () => openReport('bug', flow.repProblem));
}

export function render() {
  drawPreview();
  drawStatus();
}

// Fragments of the report commands' errors, in Spanish.
export const actions = { openReport };

export const errors = [
  ["no Documents folder", "no se encuentra la carpeta Documentos"],
  ["too many reports at once", "demasiados informes a la vez: espera un segundo"],
  ["not a report of this launcher", "no es un informe de este launcher"],
  ["the report is too long for a link", "el informe es demasiado largo para un enlace"],
  ["unknown kind of issue", "tipo de incidencia desconocido"],
];

export const texts = {
  es: {
    "rep.title": "Informar de un problema",
    "rep.kind": "Tipo de incidencia",
    "rep.k.crash": "Crash (el juego se cierra)",
    "rep.k.bug": "Otro fallo",
    "rep.k.perf": "Rendimiento",
    "rep.note": "Qué pasó (opcional)",
    "rep.crashbtn": "Informar de un crash",
    "rep.problem": "Informar de este problema",
    "rep.step1": "Paso 1: crear el informe",
    "rep.step2": "Paso 2: abrir la incidencia",
    "rep.help": "Arrastra el ZIP a la incidencia. Hace falta una cuenta gratis en la web del proyecto. No se envía nada solo: el informe se queda en Documentos y la incidencia se abre en el navegador para que la leas y la envíes tú. Se quitan nombres de usuario, correos y claves, y no lleva archivos del juego ni partidas.",
    "rep.issue": "Abrir incidencia en la web del proyecto",
    "rep.folder": "Abrir carpeta del informe",
    "rep.copy": "Copiar ruta",
    "rep.last": "Último cierre del motor: {reason}.",
    "rep.nolog": "El motor no ha dejado crashes.log: se usará lo que haya.",
    "rep.dump": "Incluir volcado de crash (puede pesar unos MB; sin datos personales)",
    "rep.dump.none": "No hay volcado de crash guardado.",
    "rep.dump.size": "Volcado guardado: {mb} MB (máximo {limit} MB). Si el ZIP pasa de unos {warn} MB, la web del proyecto puede rechazarlo (su límite de adjuntos): crea el informe otra vez sin la casilla.",
    "rep.made": "Creado: {name} ({size})",
    "rep.dump.included": "incluye el volcado",
    "rep.dump.missing": "no había volcado",
    "rep.dump.too_big": "volcado demasiado grande: no se incluyó",
    "rep.dump.personal": "el volcado lleva datos tuyos: no se incluyó",
    "rep.big": "Pesa {mb} MB: si la web del proyecto lo rechaza (su límite de adjuntos es de unos {warn} MB), créalo otra vez sin el volcado.",
    "rep.offer": "Informe creado. ¿Abrir ahora la incidencia en la web del proyecto? Arrastra el ZIP a la incidencia; hace falta una cuenta gratis en la web del proyecto.",
    "rep.opened": "Se abrió la web del proyecto: revisa el texto y envíalo tú si quieres.",
    "rep.nozip": "Aún no hay informe: pulsa el paso 1.",
    "rep.copied": "Ruta copiada.",
    "report.zip": "Crear informe (ZIP)",
    "report.making": "Creando el informe…",
    "report.done": "Informe creado: ",
    "report.ask": "¿Crear un informe para la incidencia? Se guarda como ZIP en Documentos, sin datos personales.",
  },
  en: {
    "rep.title": "Report a problem",
    "rep.kind": "Kind of issue",
    "rep.k.crash": "Crash (the game closes)",
    "rep.k.bug": "Other fault",
    "rep.k.perf": "Performance",
    "rep.note": "What happened (optional)",
    "rep.crashbtn": "Report a crash",
    "rep.problem": "Report this problem",
    "rep.step1": "Step 1: create the report",
    "rep.step2": "Step 2: open the issue",
    "rep.help": "Drag the ZIP onto the issue. You need a free account on the project web. Nothing is sent by itself: the report stays in Documents and the issue opens in the browser for you to read and submit. User names, e-mail addresses and keys are removed, and no game files or saved games are included.",
    "rep.issue": "Open an issue on the project web",
    "rep.folder": "Open report folder",
    "rep.copy": "Copy path",
    "rep.last": "The engine's last close: {reason}.",
    "rep.nolog": "The engine left no crashes.log: what there is will be used.",
    "rep.dump": "Include crash dump (may weigh a few MB; no personal data)",
    "rep.dump.none": "No crash dump is saved.",
    "rep.dump.size": "Saved dump: {mb} MB (at most {limit} MB). If the ZIP goes over about {warn} MB, the project web may reject it (its attachment limit): make the report again with the box off.",
    "rep.made": "Created: {name} ({size})",
    "rep.dump.included": "the dump is in",
    "rep.dump.missing": "there was no dump",
    "rep.dump.too_big": "dump too big: left out",
    "rep.dump.personal": "the dump holds your own data: left out",
    "rep.big": "It weighs {mb} MB: if the project web rejects it (its attachment limit is about {warn} MB), make it again without the dump.",
    "rep.offer": "Report created. Open the issue on the project web now? Drag the ZIP onto the issue; you need a free account on the project web.",
    "rep.opened": "The project web opened: read the text and submit it yourself if you want.",
    "rep.nozip": "No report yet: press step 1.",
    "rep.copied": "Path copied.",
    "report.zip": "Create report (ZIP)",
    "report.making": "Creating the report…",
    "report.done": "Report created: ",
    "report.ask": "Create a report for the issue? It is saved as a ZIP in Documents, without personal data.",
  },
};
