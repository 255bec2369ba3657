// The Mods view: the maker's in-game menu add-on (Morva Menu), its install from the copy an
// installed engine version carries or from its own repository, the choice the game starts with
// ("off" or the add-on), its removal and its licences. Everything is drawn from the menus state
// the back end answers; nothing is kept between loads.
import { invoke, quiet } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { $$, byId, el, setText } from '../core/dom.js';
import { errText, fill, keyed, t } from '../core/texts.js';

const MORVA = 'morva';

// The view shows the back end's words as they are, in both languages.
function sayError(e) {
  toast(errText(e, { asSent: true }), 'err');
}

function button(id, key) {
  const b = keyed('button', 'ghost', key);
  b.type = 'button';
  if (id) b.id = id;
  return b;
}

function radio(value, label) {
  const wrap = el('label', 'radio');
  const input = el('input');
  input.type = 'radio';
  input.name = 'mods-choice';
  input.value = value;
  wrap.append(input, ' ', label);
  return wrap;
}

function buildMods() {
  const body = byId('mods-body');
  if (!body || byId('mods-choice')) return;
  const panel = el('div', 'panel rec');

  const warn = el('div', 'item warn');
  warn.append(keyed('b', '', 'mods.menu'), keyed('p', '', 'mods.intro'), keyed('p', '', 'mods.warn'));

  const choice = el('div', 'item');
  const choiceTitle = keyed('b', '', 'mods.choice');
  choiceTitle.id = 'mods-choice-title';
  const group = el('div', 'row-buttons');
  group.id = 'mods-choice';
  group.setAttribute('role', 'radiogroup');
  group.setAttribute('aria-labelledby', choiceTitle.id);
  group.append(radio('off', keyed('span', '', 'mods.off.name')), radio(MORVA, el('span', '', 'Morva Menu')));
  const status = el('p', 'muted small');
  status.id = 'mods-status';
  choice.append(choiceTitle, group, status);

  const addon = el('div', 'item');
  const title = el('b', '', 'Morva Menu ');
  title.append(keyed('span', 'muted small', 'mods.morva.by'));
  const line = el('p', 'muted small');
  line.id = 'mods-morva';
  const actions = el('div', 'row-buttons');
  const repo = button('', 'mods.repo');
  repo.setAttribute('data-link', 'morva-menu');
  actions.append(button('mods-install-morva', 'mods.install'),
    button('mods-uninstall-morva', 'mods.uninstall'), repo);
  addon.append(title, line, actions);

  const credits = el('div', 'item');
  const lic = el('div', 'row-buttons');
  lic.append(button('mods-lic-morva', 'mods.lic.morva'));
  credits.append(keyed('b', '', 'mods.credits'), keyed('p', 'small', 'mods.credits.p'), lic);

  panel.append(warn, choice, addon, credits);
  body.replaceChildren(panel);

  for (const r of $$('input[name="mods-choice"]')) r.addEventListener('change', () => choose(r.value));
  byId('mods-install-morva').addEventListener('click', installMorva);
  byId('mods-uninstall-morva').addEventListener('click', uninstallMorva);
  byId('mods-lic-morva').addEventListener('click', openLicences);
  repo.addEventListener('click', () => quiet(invoke('open_link', { which: 'morva-menu' })));
}

function menusOf(answer) {
  const list = answer && Array.isArray(answer.menus) ? answer.menus : [];
  const out = new Map();
  for (const m of list) if (m && typeof m === 'object' && typeof m.id === 'string') out.set(m.id, m);
  return out;
}

function renderMods(answer) {
  const menus = menusOf(answer);
  const choice = answer && typeof answer.choice === 'string' ? answer.choice : 'off';
  for (const r of $$('input[name="mods-choice"]')) {
    r.checked = r.value === choice;
    const m = menus.get(r.value);
    r.disabled = r.value !== 'off' && !(m && m.installed === true);
  }
  const morva = menus.get(MORVA) || {};
  const installed = morva.installed === true;
  const bundled = morva.bundled == null ? '' : String(morva.bundled);
  if (installed) {
    setText('mods-morva', fill(t('mods.state'), {
      tag: String(morva.tag ?? ''), sha: String(morva.sha256 ?? '').slice(0, 12),
    }));
  } else if (bundled !== '') {
    setText('mods-morva', fill(t('mods.ready'), { ver: bundled }));
  } else {
    setText('mods-morva', t('mods.none'));
  }
  for (const id of ['mods-uninstall-morva', 'mods-lic-morva']) {
    const b = byId(id);
    if (b) b.disabled = !installed;
  }
  const chosen = menus.get(choice);
  setText('mods-status', chosen
    ? fill(t('mods.on'), { name: String(chosen.name ?? chosen.id), key: String(chosen.menu_key ?? '') })
    : t('mods.offnow'));
}

async function loadMods() {
  try {
    renderMods(await invoke('mods_state'));
  } catch (e) {
    sayError(e);
  }
}

async function installMorva() {
  const b = byId('mods-install-morva');
  if (b) b.disabled = true;
  setText('mods-morva', t('mods.working'));
  try {
    const answer = await invoke('mods_install', { id: MORVA });
    renderMods(answer);
    const m = menusOf(answer).get(MORVA);
    toast(fill(t('mods.done'), { name: m && m.name != null ? String(m.name) : MORVA }), 'ok');
  } catch (e) {
    sayError(e);
    loadMods();
  } finally {
    if (b) b.disabled = false;
  }
}

async function uninstallMorva() {
  try {
    renderMods(await invoke('mods_uninstall', { id: MORVA }));
  } catch (e) {
    sayError(e);
  }
}

async function openLicences() {
  try {
    await invoke('mods_licences', { id: MORVA });
  } catch (e) {
    sayError(e);
  }
}

async function choose(value) {
  try {
    renderMods(await invoke('mods_choose', { choice: value }));
  } catch (e) {
    sayError(e);
    loadMods();
  }
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'mods';

export function load() {
  buildMods();
  loadMods();
}

export function wire() {
  buildMods();
}

export const texts = {
  es: {
    "mods.repo": "Repositorio",
    "mods.title": "Mods",
    "mods.menu": "Menú de mods (modo historia)",
    "mods.intro": "Opcional y apagado por defecto. Morva Menu (con estilo PEllmar Morva, español/inglés y teclas que no chocan con el motor). El launcher usa el menú incluido en V2.4, comprueba su SHA-256 y pone en el juego solo el elegido al pulsar Jugar. Se abre con F2.",
    "mods.warn": "Aviso: solo modo historia, bajo tu responsabilidad, nunca online. Un trainer puede afectar a tus partidas guardadas: haz una copia (página Partidas) antes de usarlo.",
    "mods.choice": "Menú en el juego",
    "mods.off.name": "Apagado",
    "mods.install": "Instalar / actualizar",
    "mods.uninstall": "Desinstalar",
    "mods.none": "No instalado.",
    "mods.state": "{tag} instalado (SHA-256 {sha}…).",
    "mods.on": "En el juego: {name}, se abre con {key}.",
    "mods.offnow": "Apagado: el juego empieza sin menú de mods.",
    "mods.ready": "Listo para instalar: {ver} viene con tu versión del juego (sin internet).",
    "mods.working": "Descargando y comprobando…",
    "mods.done": "{name} instalado, comprobado y elegido.",
    "mods.morva.by": "de PEllmar Morva (MIT)",
    "mods.credits": "Créditos y licencias",
    "mods.credits.p": "Los créditos y las licencias de terceros están en el archivo NOTICE.md junto al launcher y en «Ver licencias».",
    "mods.lic.morva": "Ver licencias (Morva Menu)",
  },
  en: {
    "mods.repo": "Repository",
    "mods.title": "Mods",
    "mods.menu": "Mod menu (story mode)",
    "mods.intro": "Optional and off by default. Morva Menu (with the PEllmar Morva look, Spanish/English and keys that don't clash with the engine). The launcher uses the menu included in V2.4, checks its SHA-256 and puts only the chosen one in the game when you press Play. Opens with F2.",
    "mods.warn": "Warning: story mode only, at your own risk, never online. A trainer can affect your saved games: back them up (Saves page) before using it.",
    "mods.choice": "Menu in the game",
    "mods.off.name": "Off",
    "mods.install": "Install / update",
    "mods.uninstall": "Uninstall",
    "mods.none": "Not installed.",
    "mods.state": "{tag} installed (SHA-256 {sha}…).",
    "mods.on": "In the game: {name}, opens with {key}.",
    "mods.offnow": "Off: the game starts without a mod menu.",
    "mods.ready": "Ready to install: {ver} came with your game version (works offline).",
    "mods.working": "Downloading and checking…",
    "mods.done": "{name} installed, checked and chosen.",
    "mods.morva.by": "by PEllmar Morva (MIT)",
    "mods.credits": "Credits and licences",
    "mods.credits.p": "Third-party credits and licences are in the NOTICE.md file beside the launcher and in “View licences”.",
    "mods.lic.morva": "View licences (Morva Menu)",
  },
};
