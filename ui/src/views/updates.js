// The update notices at the top of the play view, in their precedence: a newer launcher first
// (updated automatically unless the player switched that off), and only once the launcher check
// has ended and while no launcher update is pending, a newer engine version and a newer in-game
// menu add-on. The checks run at the end of the start-up and every four hours.
import { invoke, quiet } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { byId, el } from '../core/dom.js';
import { flow } from '../core/flow.js';
import { setKey } from '../core/lang.js';
import { show } from '../core/nav.js';
import { act } from '../core/registry.js';
import { state } from '../core/state.js';
import { errText, fill, lang, t } from '../core/texts.js';

// The first launcher check has ended (either way); a newer launcher was found in this page's
// life; the launcher version whose automatic update was started already.
let launcherChecked = false;
let launcherPending = false;
let autoTried = '';

function noticeButton(key, onClick) {
  const b = el('button', 'ghost');
  b.type = 'button';
  setKey(b, key);
  b.addEventListener('click', onClick);
  return b;
}

function hide(box) {
  if (box) box.hidden = true;
}

async function updateNow(btn) {
  if (flow.preparing) {
    toast(t('prep.start'), 'err');
    return;
  }
  btn.disabled = true;
  setKey(btn, 'updating');
  try {
    await invoke('update_launcher');
  } catch (e) {
    toast(errText(e), 'err');
    btn.disabled = false;
    setKey(btn, 'updateNow');
  }
}

function autoUpdate(version, btn) {
  const config = (state && state.config) || {};
  if (config.auto_update_off === true || flow.preparing || autoTried === version) return;
  autoTried = version;
  toast(fill(t('autoupd.now'), { v: version }), 'ok', 9000);
  btn.disabled = true;
  setKey(btn, 'updating');
  invoke('update_launcher', { auto: true }).catch((e) => {
    toast(t('autoupd.fail') + errText(e), 'err', 9000);
    btn.disabled = false;
    setKey(btn, 'updateNow');
  });
}

function showLauncherUpdate(version) {
  launcherPending = true;
  const box = byId('launcher-update');
  if (!box) return;
  const btn = noticeButton('updateNow', () => updateNow(btn));
  const downloads = noticeButton('openReleases', () => quiet(invoke('open_link', { which: 'releases' })));
  box.replaceChildren(t('updateAvail') + version + ' ', btn, ' ', downloads);
  box.hidden = false;
  autoUpdate(version, btn);
}

// Asks whether a newer launcher is out, then lets the engine and menu notices have their say.
export async function checkUpdate() {
  let version = null;
  try {
    version = await invoke('launcher_update');
  } catch (e) {
    version = null;
  }
  if (version !== null && version !== undefined && version !== '') showLauncherUpdate(String(version));
  launcherChecked = true;
  showNewVersion();
  showMenuUpdate();
}

function pendingOrInstalling() {
  return launcherPending || flow.installing.size > 0;
}

// Shows the notice of a newer engine version, asked afresh, or hides it.
export async function showNewVersion() {
  const box = byId('new-version');
  if (!box || !state || !launcherChecked) return;
  hide(box);
  if (pendingOrInstalling()) return;
  let offer = null;
  try {
    offer = await invoke('engine_update', { lang });
  } catch (e) {
    offer = null;
  }
  // A launcher update found or an install started meanwhile wins.
  if (!offer || typeof offer !== 'object' || pendingOrInstalling()) return;
  let head = t('engUpd') + String(offer.name ?? '');
  if (typeof offer.channel === 'string' && offer.channel !== 'stable') head += ' (' + t('ch.' + offer.channel) + ')';
  head += ' \u00b7 ' + Math.round((Number(offer.size) || 0) / 1048576) + ' MB. ';
  const said = [offer.notes == null ? '' : String(offer.notes), t('engUpd.keep'),
    offer.reprepare === true ? t('engUpd.reprep') : ''].filter((x) => x !== '');
  const tail = offer.launcher_too_old === true
    ? el('b', '', t('engUpd.launcher'))
    : noticeButton('engUpd.btn', () => {
      show('versions');
      act('install', String(offer.tag));
    });
  box.replaceChildren(head, el('span', 'muted small', said.join(' ')), ' ', tail);
  box.hidden = false;
}

// Shows the notice of a newer menu add-on release, or hides it.
export async function showMenuUpdate() {
  const box = byId('menu-update');
  if (!box || !launcherChecked) return;
  hide(box);
  if (launcherPending) return;
  let pair = null;
  try {
    pair = await invoke('menu_update');
  } catch (e) {
    pair = null;
  }
  if (!Array.isArray(pair) || pair.length < 2 || launcherPending) return;
  const btn = noticeButton('menuUpd.btn', async () => {
    btn.disabled = true;
    try {
      await invoke('mods_install', { id: 'morva' });
      toast(t('menuUpd.done'), 'ok');
      hide(box);
    } catch (e) {
      toast(errText(e), 'err');
      btn.disabled = false;
    }
  });
  box.replaceChildren(t('menuUpd') + String(pair[0]) + ' (' + String(pair[1]) + '). ', btn);
  box.hidden = false;
}

// The launcher's download shows on its update button.
function launcherProgress(p) {
  const box = byId('launcher-update');
  const btn = box && box.querySelector('button');
  if (!btn || !p || typeof p !== 'object') return;
  const total = Number(p.total) || 0;
  if (total === 0) return;
  const pct = Math.round(Math.min(100, ((Number(p.done) || 0) / total) * 100));
  btn.textContent = t('updating') + ' ' + pct + ' %';
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const events = { 'launcher-progress': launcherProgress };

export const actions = { showNewVersion };

// A launcher published while this one stays open is found by the timer.
export function startUp() {
  checkUpdate();
  setInterval(checkUpdate, 4 * 60 * 60 * 1000);
}

export const texts = {
  es: {
    "engUpd.btn": "Actualizar",
    "engUpd.keep": "Tus ajustes de F10 y la caché de shaders se conservan, y la versión actual queda instalada para volver atrás (botón «Jugar la anterior»).",
    "engUpd.reprep": "Esta versión cambia el traductor de shaders: su primer arranque los vuelve a preparar (unos minutos, solo la primera vez; después arranca como siempre).",
    "engUpd.launcher": "Esta versión necesita un launcher más nuevo: actualiza el launcher primero.",
    "ch.beta": "beta",
    "ch.test": "prueba",
    "ch.candidate": "candidata",
    "autoupd.now": "Hay un launcher nuevo {v}, se está actualizando…",
    "autoupd.fail": "No se pudo actualizar el launcher solo: ",
    "menuUpd.btn": "Actualizar menú",
    "menuUpd.done": "Morva Menu actualizado",
  },
  en: {
    "engUpd.btn": "Update",
    "engUpd.keep": "Your F10 settings and the shader cache are kept, and the current version stays installed to go back (“Play the previous one” button).",
    "engUpd.reprep": "This version changes the shader translator: its first start prepares the shaders again (a few minutes, first time only; after that it starts as usual).",
    "engUpd.launcher": "This version needs a newer launcher: update the launcher first.",
    "ch.beta": "beta",
    "ch.test": "test",
    "ch.candidate": "candidate",
    "autoupd.now": "There is a new launcher {v}, updating…",
    "autoupd.fail": "The launcher could not update itself: ",
    "menuUpd.btn": "Update menu",
    "menuUpd.done": "Morva Menu updated",
  },
};
