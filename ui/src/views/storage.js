// The Storage view: where the game keeps its shader caches, its saved games and its settings
// file, how much each takes (with a picture of where the space goes), and the safe operations
// on them; and the free-space panel of the Settings view: the leftovers the launcher may delete
// and what each of its folders takes. Sizes are measured by the back end on request: the view
// draws its rows at once and again when the measurement arrives.
import { T, invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { byId, click, el } from '../core/dom.js';
import { act } from '../core/registry.js';
import { dateTime, errText, fill, ghostButton, keyed, locale, t } from '../core/texts.js';
import { refreshState, renderChecks, takeState } from '../core/state.js';

const SVG = 'http://www.w3.org/2000/svg';
const GIB = 1073741824;
const MIB = 1048576;

// The last storage answer, and whether its measuring request is under way.
let storageState = null;
let storageMeasuring = false;
// The free-space panel's last size rows, and whether they are being measured.
let sizes = null;
let measuring = false;

export function backupDir() {
  try {
    const v = localStorage.getItem('backupDir');
    return typeof v === 'string' ? v : '';
  } catch (e) {
    return '';
  }
}

export function size(b) {
  if (b === null || b === undefined) return '';
  const n = Number(b);
  if (n >= GIB) return (n / GIB).toFixed(2) + ' GB';
  if (n >= MIB) return (n / MIB).toFixed(1) + ' MB';
  return Math.ceil(n / 1024) + ' KB';
}

export function mb(b) {
  const n = Number(b) || 0;
  if (n >= GIB) return (n / GIB).toFixed(1) + ' GB';
  return Math.round(n / MIB) + ' MB';
}

function count(n) {
  return Number(n).toLocaleString(locale());
}

// ---------------------------------------------------------------------------------------------
// Markup
// ---------------------------------------------------------------------------------------------

function box(id, cls = '') {
  const node = el('div', cls);
  node.id = id;
  return node;
}

function buildStorage() {
  const body = byId('storage-body');
  if (!body || byId('st-caches')) return;
  const caches = el('div', 'panel');
  caches.append(keyed('h3', '', 'st.caches'), keyed('p', 'small muted', 'st.cachenote'), box('st-caches'));

  const field = el('div', 'field st-backups');
  const label = keyed('label', '', 'st.backupdir');
  label.htmlFor = 'st-backup-dir';
  const dir = el('input');
  dir.type = 'text';
  dir.id = 'st-backup-dir';
  dir.readOnly = true;
  const pick = el('div', 'pick');
  pick.append(dir, ghostButton('st-backup-pick', 'pick'), ghostButton('st-backup-default', 'st.default'));
  field.append(label, pick);
  const savesPanel = el('div', 'panel');
  savesPanel.append(keyed('h3', '', 'st.saves'), keyed('p', 'small muted', 'st.savesnote'), box('st-saves'), field);

  const settings = el('div', 'panel');
  settings.append(keyed('h3', '', 'st.settings'), box('st-settings'));

  const space = el('div', 'panel');
  space.append(keyed('h3', '', 'size.title'), box('st-space'));

  body.replaceChildren(keyed('p', 'small muted', 'st.note'), space, caches, savesPanel, settings);
}

// ---------------------------------------------------------------------------------------------
// The storage view
// ---------------------------------------------------------------------------------------------

async function loadStorage() {
  const backups = backupDir() || null;
  try {
    storageState = await invoke('storage_state', { measure: false, backups });
  } catch (e) {
    toast(errText(e), 'err');
  }
  storageMeasuring = true;
  renderStorage();
  try {
    storageState = await invoke('storage_state', { measure: true, backups });
  } catch (e) {
    toast(errText(e), 'err');
  } finally {
    storageMeasuring = false;
  }
  renderStorage();
}

function storageFacts(p, extra) {
  if (!p || p.exists !== true) return t('st.missing');
  if (p.bytes === null || p.bytes === undefined) return storageMeasuring ? t('st.measuring') : '';
  const pieces = [size(p.bytes)];
  if (p.files !== null && p.files !== undefined && Number(p.files) !== 1) {
    pieces.push(fill(t('st.files'), { n: count(p.files) }));
  }
  if (Number(p.modified)) pieces.push(fill(t('st.modified'), { when: dateTime(p.modified) }));
  if (extra) pieces.push(extra);
  return pieces.join(' \u00b7 ');
}

// A row: the title, the path, the facts, and a ghost button per [key, action, off].
function storageRow(title, p, buttons, extra) {
  const row = el('div', 'saverow st-row');
  const left = el('div', 'st-left');
  left.append(el('div', '', title), el('div', 'st-path', String((p && p.path) ?? '')),
    el('div', 'small muted', storageFacts(p, extra)));
  const right = el('div', 'row-buttons');
  for (const [key, action, off] of buttons) {
    const b = el('button', 'ghost', t(key));
    b.type = 'button';
    b.disabled = off === true;
    b.addEventListener('click', action);
    right.append(b);
  }
  row.append(left, right);
  return row;
}

function partsText(c) {
  const parts = Array.isArray(c.parts) ? c.parts : [];
  return parts.filter((p) => Array.isArray(p) && Number(p[1]) > 0).slice(0, 5)
    .map((p) => String(p[0]) + ' ' + size(p[1])).join(', ');
}

function renderStorage() {
  const cacheBox = byId('st-caches');
  if (!cacheBox || storageState === null) return;
  const st = storageState;
  cacheBox.replaceChildren();
  for (const c of Array.isArray(st.caches) ? st.caches : []) {
    if (c.exists !== true && c.id !== 'engine') continue;
    cacheBox.append(storageRow(t('st.c.' + c.id), c, [
      ['st.open', () => openFolder('cache-' + c.id)],
      ['st.delete', () => deleteCache(c), c.exists !== true],
    ], partsText(c)));
  }
  cacheBox.append(cacheTools());

  const savesBox = byId('st-saves');
  if (savesBox) {
    const p = st.saves || {};
    savesBox.replaceChildren(storageRow(t('st.saves'), p, [
      ['st.open', () => openFolder('saves')],
      ['st.backup', () => backupNow(), p.exists !== true],
      ['st.restore', () => restoreBackup()],
      ['st.openbackups', () => openBackups()],
    ]));
  }
  const dir = byId('st-backup-dir');
  if (dir) dir.value = backupDir() || String(st.backups ?? '');
  const settingsBox = byId('st-settings');
  if (settingsBox) {
    settingsBox.replaceChildren(storageRow('settings.ini', st.settings || {}, [
      ['st.open', () => openFolder('settings')],
    ]));
  }
  renderSpace();
}

// The picture of where the space goes: one bar split by place, in proportion to its bytes,
// with a legend; drawn only from measured sizes.
const SPACE_COLOURS = ['#ff1a2e', '#d4af37', '#8a0a18', '#5ff0b0', '#a69ea8'];

function spaceParts() {
  const st = storageState || {};
  const list = [];
  for (const c of Array.isArray(st.caches) ? st.caches : []) list.push([t('st.c.' + c.id), c]);
  list.push([t('st.saves'), st.saves], ['settings.ini', st.settings]);
  return list.map(([name, p], i) => ({
    name, colour: SPACE_COLOURS[i % SPACE_COLOURS.length],
    bytes: p && p.exists === true && Number.isFinite(Number(p.bytes)) ? Number(p.bytes) : null,
  }));
}

function svg(tag, attrs) {
  const node = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, String(v));
  return node;
}

function renderSpace() {
  const holder = byId('st-space');
  if (!holder) return;
  holder.replaceChildren();
  const parts = spaceParts();
  if (parts.every((p) => p.bytes === null)) {
    holder.append(el('div', 'small muted', storageMeasuring ? t('st.measuring') : ''));
    return;
  }
  const shown = parts.filter((p) => p.bytes > 0);
  const total = shown.reduce((sum, p) => sum + p.bytes, 0);
  if (!total) return;
  const bar = svg('svg', { viewBox: '0 0 1000 24', width: '100%', height: 24, preserveAspectRatio: 'none', role: 'img' });
  bar.id = 'st-space-bar';
  bar.setAttribute('aria-label', t('size.title'));
  bar.append(svg('rect', { x: 0, y: 0, width: 1000, height: 24, rx: 6, fill: '#271a20' }));
  let x = 0;
  for (const p of shown) {
    const w = (p.bytes / total) * 1000;
    const piece = svg('rect', { x: x.toFixed(2), y: 0, width: Math.max(w, 2).toFixed(2), height: 24, fill: p.colour });
    piece.setAttribute('data-part', p.name);
    const tip = svg('title', {});
    tip.textContent = p.name + ': ' + size(p.bytes);
    piece.append(tip);
    bar.append(piece);
    x += w;
  }
  const legend = el('dl', 'facts');
  legend.id = 'st-space-legend';
  for (const p of shown) {
    const term = el('dt', '');
    const swatch = svg('svg', { width: 10, height: 10, viewBox: '0 0 10 10', 'aria-hidden': 'true' });
    swatch.append(svg('rect', { width: 10, height: 10, rx: 2, fill: p.colour }));
    term.append(swatch, ' ' + p.name);
    const pct = Math.round((p.bytes / total) * 100);
    legend.append(term, el('dd', '', size(p.bytes) + ' \u00b7 ' + pct + ' %'));
  }
  holder.append(bar, legend);
}

function cacheTools() {
  const tools = el('div', 'st-left');
  const row = el('div', 'row-buttons');
  const driver = el('input');
  driver.type = 'checkbox';
  driver.id = 'st-driver';
  const move = ghostButton('', 'st.move');
  move.addEventListener('click', () => moveCache());
  const usual = ghostButton('', 'st.usual');
  usual.addEventListener('click', () => setCacheDir(null));
  const purge = ghostButton('', 'st.purge');
  purge.addEventListener('click', () => purgeCaches(driver.checked));
  row.append(move, usual, purge);
  const label = el('label', 'small muted');
  label.append(driver, ' ' + t('st.driver'));
  tools.append(row, label);
  return tools;
}

async function openFolder(which) {
  try {
    await invoke('open_folder', { which });
  } catch (e) {
    toast(errText(e), 'err');
  }
}

async function openBackups() {
  try {
    await invoke('open_folder', { which: 'backups', path: backupDir() || null });
  } catch (e) {
    toast(errText(e), 'err');
  }
}

async function deleteCache(c) {
  const known = c.bytes !== null && c.bytes !== undefined;
  const question = fill(t('st.askDelete'), { what: t('st.c.' + c.id), size: known ? size(c.bytes) : '?' });
  if (!(await ask(question))) return;
  try {
    const freed = await invoke('storage_delete_cache', { id: c.id });
    toast(fill(t('st.deleted'), { size: size(freed) }), 'ok');
    refreshState();
  } catch (e) {
    toast(errText(e), 'err');
  }
  loadStorage();
}

async function purgeCaches(driver) {
  if (!(await ask(t('st.askpurge')))) return;
  try {
    const freed = await invoke('storage_purge', { driver: driver === true });
    toast(fill(t('st.purged'), { size: size(freed) }));
  } catch (e) {
    toast(errText(e), 'err');
  }
  loadStorage();
  act('loadCache');
  act('loadPreplay');
}

async function pickFolder(title) {
  try {
    const picked = await T.dialog.open({ directory: true, title });
    return typeof picked === 'string' && picked ? picked : null;
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return null;
  }
}

async function moveCache() {
  const folder = await pickFolder(t('st.move'));
  if (folder) await setCacheDir(folder);
}

async function setCacheDir(folder) {
  try {
    await invoke('storage_set_cache_dir', { folder });
    toast(t('st.moved'));
  } catch (e) {
    toast(errText(e), 'err');
  }
  loadStorage();
  act('loadCache');
  act('loadPreplay');
}

async function backupNow() {
  try {
    const path = await invoke('storage_backup', { folder: backupDir() || null });
    toast(fill(t('st.backedup'), { path }), 'ok');
  } catch (e) {
    toast(errText(e), 'err');
  }
}

async function restoreBackup() {
  const defaultPath = backupDir() || (storageState && storageState.backups) || undefined;
  let path;
  try {
    const options = { title: t('st.pickzip'), filters: [{ name: 'ZIP', extensions: ['zip'] }] };
    if (defaultPath) options.defaultPath = defaultPath;
    path = await T.dialog.open(options);
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  if (typeof path !== 'string' || !path) return;
  const file = path.split(/[\\/]/).pop();
  if (!(await ask(fill(t('st.askRestore'), { file })))) return;
  try {
    const before = await invoke('storage_restore', { path, folder: backupDir() || null });
    if (typeof before === 'string' && before) toast(fill(t('st.restored'), { path: before }), 'ok');
    else toast(t('st.restoredNone'), 'ok');
    act('forgetSaves');
  } catch (e) {
    toast(errText(e), 'err');
  }
  loadStorage();
}

async function pickBackupDir() {
  const folder = await pickFolder(t('st.backupdir'));
  if (!folder) return;
  try { localStorage.setItem('backupDir', folder); } catch (e) { /* this page only */ }
  renderStorage();
  const dir = byId('st-backup-dir');
  if (dir) dir.value = folder;
}

function defaultBackupDir() {
  try { localStorage.removeItem('backupDir'); } catch (e) { /* nothing kept */ }
  renderStorage();
}

// ---------------------------------------------------------------------------------------------
// The free-space panel of the Settings view
// ---------------------------------------------------------------------------------------------

async function scanClean() {
  const list = byId('clean-list');
  if (!list) return;
  list.replaceChildren();
  let items = [];
  try {
    const answer = await invoke('cleanup_scan');
    items = Array.isArray(answer) ? answer : [];
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
  }
  if (!items.length) list.append(el('div', 'muted', t('clean.empty')));
  for (const item of items) {
    const row = el('label', 'pickrow');
    const tick = el('input');
    tick.type = 'checkbox';
    tick.value = String(item.id);
    tick.checked = item.kind !== 'version';
    const kind = t('kind.' + item.kind);
    const counted = item.kind === 'logs' || item.kind === 'marks';
    const name = counted ? String(item.label) + ' ' + kind : kind + ': ' + String(item.label);
    row.append(tick, ' ', el('span', '', item.kind === 'marks' ? name : name + ' \u00b7 ' + mb(item.bytes)));
    list.append(row);
  }
  const del = byId('clean-delete');
  if (del) del.disabled = items.length === 0;
}

async function deleteClean() {
  const list = byId('clean-list');
  const ids = list ? Array.from(list.querySelectorAll('input[type="checkbox"]')).filter((b) => b.checked).map((b) => b.value) : [];
  if (!ids.length) return;
  if (!(await ask(t('clean.ask')))) return;
  try {
    const freed = await invoke('cleanup_delete', { ids });
    toast(t('clean.freed') + mb(freed), 'ok');
    takeState(await invoke('get_state'));
    renderChecks();
  } catch (e) {
    toast(errText(e), 'err');
  }
  await scanClean();
}

async function scanSizes() {
  if (measuring) return;
  measuring = true;
  renderSizes();
  try {
    const answer = await invoke('cache_sizes');
    sizes = Array.isArray(answer) ? answer : sizes;
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
  } finally {
    measuring = false;
  }
  renderSizes();
}

function renderSizes() {
  const list = byId('size-list');
  if (!list) return;
  list.replaceChildren();
  if (measuring) {
    list.append(el('dd', 'muted', t('size.measuring')));
    return;
  }
  if (!sizes) return;
  let total = 0;
  for (const row of sizes) {
    total += Number(row.bytes) || 0;
    list.append(el('dt', '', t('size.' + row.id)), el('dd', '', mb(row.bytes) + ' \u00b7 ' +
      fill(t('size.files'), { n: count(row.files) }) + ' \u00b7 ' + t('size.' + row.rule)));
  }
  list.append(el('dt', '', t('size.total')), el('dd', '', mb(total)));
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'storage';

export function load() {
  loadStorage();
}

export function render() {
  renderSizes();
  renderStorage();
}

export function wire() {
  buildStorage();
  click('st-measure', () => loadStorage());
  click('st-backup-pick', () => pickBackupDir());
  click('st-backup-default', () => defaultBackupDir());
  click('clean-scan', () => scanClean());
  click('clean-delete', () => deleteClean());
  click('size-scan', () => scanSizes());
}

// Errors of the storage commands, after the page core's.
export const errors = [
  ["a shader preparation is running: wait for it or cancel it first", "hay una preparación de shaders en marcha: espera a que acabe o cancélala"],
  ["that cache is a link to another folder: delete it by hand", "esa caché es un enlace a otra carpeta: bórrala a mano"],
  ["could not delete everything (a file may be in use)", "no se pudo borrar todo (algún archivo está en uso)"],
  ["that file is not a backup of saved games made by the launcher (no saves folder inside)", "ese archivo no es una copia de partidas del launcher (no tiene carpeta saves)"],
  ["that backup holds no saved game of this game", "esa copia no tiene partidas de este juego"],
  ["the backup could not be written", "no se pudo escribir la copia"],
  ["cannot make the backup folder", "no se puede crear la carpeta de copias"],
  ["choose an existing folder for the backups: nothing was changed", "elige una carpeta que exista para las copias: no se cambió nada"],
  ["choose a folder for the backups outside the saved games and the launcher's data: nothing was changed", "elige para las copias una carpeta fuera de las partidas y de los datos del launcher: no se cambió nada"],
  ["the system gave no random number", "el sistema no dio ningún número aleatorio"],
  ["could not move the current saves aside", "no se pudieron apartar las partidas actuales"],
  ["could not put the backup's saves in place", "no se pudo poner en su sitio la copia"],
  ["the game's data folder and the launcher's folder are on different drives", "la carpeta de datos del juego y la del launcher están en discos distintos"],
];

export const texts = {
  es: {
    "st.title": "Almacenamiento",
    "st.measure": "Medir otra vez",
    "st.note": "Todo está en tu PC, en %LOCALAPPDATA%\\PEllmarMorva. Los tamaños se miden en segundo plano.",
    "st.move": "Cambiar carpeta de caché…",
    "st.usual": "Usar la carpeta de siempre",
    "st.purge": "Borrar todos los shaders y pipelines",
    "st.driver": "Borrar también la caché de la gráfica (AMD / DirectX): la usan todos tus juegos",
    "st.moved": "Carpeta de caché guardada. La anterior se queda donde estaba; el siguiente arranque vuelve a preparar (cerca de una hora o más).",
    "st.askpurge": "¿Borrar TODOS los shaders y pipelines? El siguiente arranque tiene que prepararlos otra vez (cerca de una hora o más). Partidas y ajustes no se tocan.",
    "st.purged": "Borrado: {size} liberados",
    "st.caches": "Cachés de shaders",
    "st.cachenote": "Shaders traducidos, pipelines y texturas descomprimidas. Borrarla libera espacio o arregla una caché dañada; tus partidas y ajustes no se tocan. El siguiente arranque vuelve a preparar los shaders y tarda bastante más (una sola vez).",
    "st.c.engine": "Shaders, pipelines y texturas (V1 y beta23 en adelante)",
    "st.c.preload": "Shaders y pipelines de las betas anteriores a la beta23",
    "st.c.old": "Caché de las primeras betas",
    "st.saves": "Partidas guardadas",
    "st.savesnote": "Las partidas (saves) y el almacenamiento local del juego (storage). El launcher nunca las borra: al restaurar, primero hace una copia de las actuales y las aparta.",
    "st.settings": "Ajustes del juego",
    "st.backupdir": "Carpeta de copias de seguridad",
    "st.default": "Predeterminada",
    "st.open": "Abrir carpeta",
    "st.delete": "Borrar",
    "st.backup": "Hacer copia ahora",
    "st.restore": "Restaurar copia…",
    "st.openbackups": "Abrir copias",
    "st.measuring": "midiendo…",
    "st.missing": "no existe (todavía)",
    "st.files": "{n} archivos",
    "st.modified": "última modificación: {when}",
    "st.askDelete": "¿Borrar «{what}» ({size})?\n\nEl juego tiene que estar cerrado. Tus partidas y ajustes no se tocan. El siguiente arranque volverá a preparar los shaders y tardará bastante más (una sola vez).",
    "st.deleted": "Caché borrada: {size} liberados. El siguiente arranque prepara los shaders otra vez.",
    "st.backedup": "Copia guardada: {path}",
    "st.askRestore": "¿Restaurar las partidas de «{file}»?\n\nEl juego tiene que estar cerrado. Antes se hace una copia de tus partidas actuales en la carpeta de copias, y se apartan (no se borran).",
    "st.restored": "Partidas restauradas. Copia de las anteriores: {path}",
    "st.restoredNone": "Partidas restauradas.",
    "st.pickzip": "Elige una copia de partidas (.zip)",
    "size.title": "Cuánto ocupa cada cosa",
    "size.scan": "Medir",
    "size.measuring": "Midiendo… (con muchos shaders tarda un poco)",
    "size.note": "Las cachés de shaders y pipelines son comunes a todas las versiones y no llevan el nombre de la versión: el launcher no puede saber con certeza cuáles son de una versión que ya no tienes, así que las muestra y no las borra.",
    "size.shaders": "Shaders traducidos",
    "size.pipelines": "Pipelines",
    "size.images": "Programa del juego preparado",
    "size.logs": "Registros",
    "size.versions": "Versiones instaladas",
    "size.saves": "Partidas guardadas",
    "size.copies": "Copias de partidas",
    "size.shared": "se conserva",
    "size.list": "ver la lista de arriba",
    "size.never": "nunca se borra",
    "size.files": "{n} archivos",
    "size.total": "Total",
    "size.engine": "Shaders y pipelines (beta23 en adelante)",
    "clean.title": "Liberar espacio",
    "clean.note": "Solo lo que se puede borrar con seguridad: versiones no elegidas, descargas a medias, registros de más de 30 días y marcas de preparación de versiones que ya no están. Nunca las partidas guardadas, los ajustes ni las cachés de shaders. No se puede borrar con el juego abierto.",
    "clean.scan": "Buscar",
    "clean.delete": "Borrar lo marcado",
    "clean.ask": "¿Borrar lo marcado? No se puede deshacer.",
    "clean.freed": "Liberado: ",
    "clean.empty": "Nada que liberar.",
    "kind.version": "Versión no elegida",
    "kind.partial": "Descarga a medias",
    "kind.logs": "registros de más de 30 días",
    "kind.marks": "marcas de preparación de versiones que ya no están instaladas",
  },
  en: {
    "st.title": "Storage",
    "st.measure": "Measure again",
    "st.note": "Everything is on your PC, in %LOCALAPPDATA%\\PEllmarMorva. Sizes are measured in the background.",
    "st.move": "Change cache folder…",
    "st.usual": "Use the usual folder",
    "st.purge": "Delete all shaders and pipelines",
    "st.driver": "Also delete the graphics driver cache (AMD / DirectX): every game uses it",
    "st.moved": "Cache folder saved. The old one stays where it was; the next start prepares again (about an hour or more).",
    "st.askpurge": "Delete ALL shaders and pipelines? The next start has to prepare them again (about an hour or more). Saves and settings are not touched.",
    "st.purged": "Deleted: {size} freed",
    "st.caches": "Shader caches",
    "st.cachenote": "Translated shaders, pipelines and decoded textures. Deleting it frees space or fixes a damaged cache; your saved games and settings are not touched. The next start prepares the shaders again and takes much longer (once).",
    "st.c.engine": "Shaders, pipelines and textures (V1 and beta23 on)",
    "st.c.preload": "Shaders and pipelines of the betas before beta23",
    "st.c.old": "Cache of the first betas",
    "st.saves": "Saved games",
    "st.savesnote": "The saves and the game's local storage. The launcher never deletes them: a restore first backs up the current ones and moves them aside.",
    "st.settings": "Game settings",
    "st.backupdir": "Backup folder",
    "st.default": "Default",
    "st.open": "Open folder",
    "st.delete": "Delete",
    "st.backup": "Back up now",
    "st.restore": "Restore from backup…",
    "st.openbackups": "Open backups",
    "st.measuring": "measuring…",
    "st.missing": "not there (yet)",
    "st.files": "{n} files",
    "st.modified": "last modified: {when}",
    "st.askDelete": "Delete \"{what}\" ({size})?\n\nThe game must be closed. Your saved games and settings are not touched. The next start prepares the shaders again and takes much longer (once).",
    "st.deleted": "Cache deleted: {size} freed. The next start prepares the shaders again.",
    "st.backedup": "Backup saved: {path}",
    "st.askRestore": "Restore the saved games from \"{file}\"?\n\nThe game must be closed. Your current saved games are backed up to the backup folder first and moved aside (not deleted).",
    "st.restored": "Saved games restored. Backup of the previous ones: {path}",
    "st.restoredNone": "Saved games restored.",
    "st.pickzip": "Choose a saved games backup (.zip)",
    "size.title": "What takes how much",
    "size.scan": "Measure",
    "size.measuring": "Measuring… (with many shaders it takes a while)",
    "size.note": "The shader and pipeline caches are shared by every version and do not carry a version's name: the launcher cannot tell for certain which belong to a version you no longer have, so it shows them and does not delete them.",
    "size.shaders": "Translated shaders",
    "size.pipelines": "Pipelines",
    "size.images": "The game's program, prepared",
    "size.logs": "Logs",
    "size.versions": "Installed versions",
    "size.saves": "Saved games",
    "size.copies": "Copies of saved games",
    "size.shared": "kept",
    "size.list": "see the list above",
    "size.never": "never deleted",
    "size.files": "{n} files",
    "size.total": "Total",
    "size.engine": "Shaders and pipelines (beta23 on)",
    "clean.title": "Free space",
    "clean.note": "Only what is safe to delete: versions not chosen, unfinished downloads, logs older than 30 days and preparation marks of versions that are gone. Never the saved games, the settings or the shader caches. Nothing can be deleted while the game is open.",
    "clean.scan": "Find",
    "clean.delete": "Delete the ticked ones",
    "clean.ask": "Delete the ticked items? This cannot be undone.",
    "clean.freed": "Freed: ",
    "clean.empty": "Nothing to free.",
    "kind.version": "Version not chosen",
    "kind.partial": "Unfinished download",
    "kind.logs": "logs older than 30 days",
    "kind.marks": "preparation marks of versions no longer installed",
  },
};
