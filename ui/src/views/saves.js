// The Saved games view: the slots in the game now and the copies the launcher keeps, with
// every change the player can make to them (keep a copy, use or play a copy, delete a slot or
// a copy, start over, import). Each change is one command; the back end checks it, keeps an
// automatic copy first where one is due, and answers the whole new list, which is drawn again.
import { T, invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { $, byId, el } from '../core/dom.js';
import { show } from '../core/nav.js';
import { act } from '../core/registry.js';
import { shownVersion } from '../core/shown.js';
import { dateTime, errText, ghostButton, keyed, t } from '../core/texts.js';

// The last saved-games state the back end answered; null before the first one.
let saves = null;

// The storage view's restore replaces the saved games behind this view's back.
export function forgetSaves() {
  saves = null;
}

function panel(titleKey, ...children) {
  const box = el('div', 'panel');
  box.append(keyed('h3', '', titleKey), ...children);
  return box;
}

function buildSaves() {
  const body = byId('saves-body');
  if (!body || byId('saves-slots')) return;
  const head = $('#view-saves .view-head');
  if (head && !byId('saves-over')) head.append(ghostButton('saves-over', 'saves.over'));

  const slots = el('div', 'rec');
  slots.id = 'saves-slots';
  const name = el('input');
  name.type = 'text';
  name.id = 'saves-name';
  name.maxLength = 48;
  name.setAttribute('data-i18n-ph', 'saves.name');
  name.placeholder = t('saves.name');
  const keepRow = el('div', 'pick');
  keepRow.append(name, ghostButton('saves-keep', 'saves.keep'));
  const importRow = el('div', 'pick');
  importRow.append(ghostButton('saves-import-dir', 'saves.importDir'), ghostButton('saves-import-zip', 'saves.importZip'));
  const copies = el('div', 'rec');
  copies.id = 'saves-copies';
  body.replaceChildren(
    keyed('p', 'small muted', 'saves.note'),
    panel('saves.now', slots),
    panel('saves.copies', keepRow, importRow, keyed('p', 'small muted', 'saves.importNote'), copies),
  );
}

async function loadSaves() {
  try {
    saves = await invoke('list_saves');
    renderSaves();
  } catch (e) {
    toast(errText(e), 'err');
  }
}

// One row: the title, the facts in muted small type, and a ghost button per [key, action].
function saveRow(title, facts, buttons) {
  const row = el('div', 'saverow');
  const left = el('div', '');
  left.append(el('div', '', title), el('div', 'small muted', facts));
  const right = el('div', 'row-buttons');
  for (const [key, action] of buttons) {
    const b = el('button', 'ghost', t(key));
    b.type = 'button';
    b.addEventListener('click', action);
    right.append(b);
  }
  row.append(left, right);
  return row;
}

function slotTitle(name) {
  const digits = String(name).slice(4);
  const n = Number.parseInt(digits, 10);
  return t('saves.slot') + (Number.isNaN(n) ? digits : String(n)) + ' (' + name + ')';
}

function copyTitle(c) {
  if (c.automatic === true) return t('saves.auto');
  const name = String(c.name ?? '');
  const imported = 'Imported: ';
  return name.startsWith(imported) ? t('saves.importedName') + name.slice(imported.length) : name;
}

function renderSaves() {
  if (saves === null) return;
  const name = byId('saves-name');
  if (name) name.placeholder = t('saves.name');
  const slots = byId('saves-slots');
  if (slots) {
    const list = Array.isArray(saves.slots) ? saves.slots : [];
    slots.replaceChildren();
    if (!list.length) slots.append(el('div', 'muted', t('saves.none')));
    for (const s of list) {
      const kb = Math.ceil(Number(s.bytes || 0) / 1024);
      slots.append(saveRow(slotTitle(String(s.name ?? '')), dateTime(s.modified) + ' \u00b7 ' + kb + ' KB', [
        ['saves.delete', () => changeSaves('delete-slot', s.id, 'saves.askSlot')],
      ]));
    }
  }
  const copies = byId('saves-copies');
  if (copies) {
    const list = Array.isArray(saves.copies) ? saves.copies : [];
    copies.replaceChildren();
    if (!list.length) copies.append(el('div', 'muted', t('saves.nocopies')));
    for (const c of list) {
      copies.append(saveRow(copyTitle(c), dateTime(c.created) + ' \u00b7 ' + Number(c.slots || 0) + t('saves.slots'), [
        ['saves.play', () => playCopy(c.id, 'saves.askPlay')],
        ['saves.use', () => changeSaves('restore', c.id, 'saves.askUse')],
        ['saves.delete', () => changeSaves('delete-copy', c.id, 'saves.askCopy')],
      ]));
    }
  }
}

async function changeSaves(action, id, question) {
  if (question && !(await ask(t(question)))) return;
  try {
    saves = await invoke('change_saves', { action, id: String(id) });
    toast(t('saves.done'), 'ok');
  } catch (e) {
    toast(errText(e), 'err');
  }
  renderSaves();
}

async function playCopy(id, question) {
  if (!(await ask(t(question)))) return;
  try {
    saves = await invoke('change_saves', { action: 'restore', id: String(id) });
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  renderSaves();
  const tag = shownVersion();
  show('play');
  act('startGame', tag);
}

function keepCopy() {
  const field = byId('saves-name');
  const typed = field ? field.value.trim() : '';
  const label = typed || t('saves.name');
  const sent = changeSaves('keep', label, null);
  if (field) field.value = '';
  return sent;
}

async function importSaves(directory) {
  let path;
  try {
    path = await T.dialog.open(directory
      ? { directory: true, title: t('saves.importDir') }
      : { title: t('saves.importZip'), filters: [{ name: 'ZIP', extensions: ['zip'] }] });
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  if (typeof path !== 'string' || !path) return;
  let answer;
  try {
    answer = await invoke('import_saves', { path });
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  if (!Array.isArray(answer) || answer.length < 2) return;
  saves = answer[0];
  renderSaves();
  toast(t('saves.imported'), 'ok');
  await playCopy(answer[1], 'saves.askImportPlay');
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'saves';

export const actions = { forgetSaves };

export function load() {
  loadSaves();
}

export function render() {
  renderSaves();
}

export function wire() {
  buildSaves();
  const on = (id, fn) => { const b = byId(id); if (b) b.addEventListener('click', fn); };
  on('saves-over', () => changeSaves('start-over', '', 'saves.askOver'));
  on('saves-keep', () => keepCopy());
  on('saves-import-dir', () => importSaves(true));
  on('saves-import-zip', () => importSaves(false));
}

export const texts = {
  es: {
    "saves.title": "Partidas",
    "saves.over": "Empezar de cero",
    "saves.now": "En el juego ahora",
    "saves.copies": "Copias guardadas",
    "saves.keep": "Guardar copia",
    "saves.note": "Cierra el juego antes de cambiar algo. Antes de cada cambio se guarda una copia automática de todo (se conservan las 10 últimas); tus copias con nombre no se borran solas.",
    "saves.slot": "Partida ",
    "saves.none": "No hay partidas guardadas.",
    "saves.nocopies": "Todavía no hay copias.",
    "saves.use": "Usar esta",
    "saves.delete": "Borrar",
    "saves.name": "Mi partida",
    "saves.slots": " partida(s)",
    "saves.auto": "Automática",
    "saves.done": "Hecho",
    "saves.askOver": "¿Empezar la historia de cero? Se quitan las partidas y el perfil del jugador (los ajustes del juego se quedan). Antes se guarda una copia.",
    "saves.importedName": "Importada: ",
    "saves.importDir": "Importar carpeta…",
    "saves.importZip": "Importar .zip…",
    "saves.play": "Jugar con esta",
    "saves.imported": "Partida importada a tus copias.",
    "saves.importNote": "Trae partidas de otro PC o de un amigo: elige su carpeta saves (o la que tenga carpetas SARC0001~…) o un .zip. Se guardan como una copia más y tus ajustes del juego se conservan; tus partidas actuales no se tocan hasta que eliges «Usar esta» o «Jugar con esta».",
    "saves.askImportPlay": "Partida importada. ¿Jugar ahora con ella? Sustituye a las partidas actuales, que antes se guardan.",
    "saves.askPlay": "¿Jugar con esta copia? Sustituye a las partidas actuales (antes se guardan) y arranca el juego.",
    "saves.askSlot": "¿Borrar esta partida? Antes se guarda una copia automática.",
    "saves.askUse": "¿Jugar con esta copia? Sustituye a las partidas actuales, que antes se guardan.",
    "saves.askCopy": "¿Borrar esta copia para siempre? No se puede deshacer.",
  },
  en: {
    "saves.title": "Saved games",
    "saves.over": "Start from zero",
    "saves.now": "In the game now",
    "saves.copies": "Kept copies",
    "saves.keep": "Keep a copy",
    "saves.note": "Close the game before changing anything. Every change first keeps an automatic copy of everything (the last 10 stay); your own named copies are never removed on their own.",
    "saves.slot": "Saved game ",
    "saves.none": "There are no saved games.",
    "saves.nocopies": "No copies yet.",
    "saves.use": "Use this one",
    "saves.delete": "Delete",
    "saves.name": "My game",
    "saves.slots": " saved game(s)",
    "saves.auto": "Automatic",
    "saves.done": "Done",
    "saves.askOver": "Start the story from zero? The saved games and the player profile are taken away (the game's settings stay). A copy is kept first.",
    "saves.importedName": "Imported: ",
    "saves.importDir": "Import folder…",
    "saves.importZip": "Import .zip…",
    "saves.play": "Play with this",
    "saves.imported": "Saved game imported into your copies.",
    "saves.importNote": "Bring saved games from another PC or a friend: choose their saves folder (or one holding SARC0001~… folders) or a .zip. They are kept as one more copy and your game settings stay; your current saved games are not touched until you choose “Use this one” or “Play with this”.",
    "saves.askImportPlay": "Saved game imported. Play with it now? It replaces the current saved games, which are kept first.",
    "saves.askPlay": "Play with this copy? It replaces the current saved games (kept first) and starts the game.",
    "saves.askSlot": "Delete this saved game? An automatic copy is kept first.",
    "saves.askUse": "Play with this copy? It replaces the current saved games, which are kept first.",
    "saves.askCopy": "Delete this copy for good? This cannot be undone.",
  },
};
