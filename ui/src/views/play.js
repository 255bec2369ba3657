// The play panel: the version list, the picture and launch controls, the game settings drawn
// and saved by one generic rule (`data-key`), the readiness chips and the Play button.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { $$, byId, el, hasOwn, optionOf, setShown, showOption } from '../core/dom.js';
import { startReady } from '../core/flow.js';
import { setKey } from '../core/lang.js';
import { show } from '../core/nav.js';
import { act, runHook } from '../core/registry.js';
import { hasTestMode, noRtSwitch, setTestModes, shownVersion } from '../core/shown.js';
import {
  allowedOf, cfg, ensureShell, onNvidia, renderChecks as renderAllChecks, renderSettings,
  saveConfig, saveSettings, settingOf, shellError, shellRefused, shellTask, state, takeState,
} from '../core/state.js';
import { isV22, versionLabel } from '../core/tags.js';
import { errText, lang, t } from '../core/texts.js';

const NO_UPSCALER_PICTURES = ['series-s', '1080p-to-1440p', 'native-1440p', 'series-x'];

function offValue(box) {
  const cands = String(box.getAttribute('data-off') || '').split('|');
  const allowed = allowedOf(box.dataset.key);
  for (const c of cands) if (allowed.includes(c)) return c;
  return cands[cands.length - 1];
}

function defaultOn(box) {
  const d = box.getAttribute('data-default');
  if (d === 'on') return true;
  if (d && d.startsWith('on:')) return allowedOf(box.dataset.key).includes(d.slice(3));
  return false;
}

function valueOf(node) {
  if (node.type === 'checkbox') return node.checked ? node.getAttribute('data-on') || '' : offValue(node);
  return node.value;
}

function hasRtMode() {
  return hasTestMode('rt-lite');
}

function renderPicture() {
  const sel = byId('play-picture');
  if (!sel) return;
  const c = cfg();
  showOption(optionOf(sel, ''), state.picture_modes === true);
  let value;
  if (state.picture_modes === true) value = c.own_picture || '';
  else if (state.self_contained === true) value = c.own_picture || 'series-x';
  else value = settingOf('PELLMAR_MENU_PICTURE') || 'series-s-fsr';
  sel.value = value;
}

function renderGameSettings() {
  for (const node of $$('select[data-key]')) {
    const key = node.dataset.key;
    const allowed = allowedOf(key);
    const field = node.closest('.field');
    if (field) field.hidden = allowed.length === 0;
    for (const o of node.options) showOption(o, allowed.includes(o.value));
    const current = settingOf(key);
    const enabledMatch = current !== undefined &&
      Array.from(node.options).some((o) => !o.disabled && o.value === current);
    if (enabledMatch) node.value = current;
    else if (node.hasAttribute('data-default')) node.value = node.getAttribute('data-default');
    else if (node.options.length) node.value = node.options[0].value;
  }
  for (const box of $$('input[type="checkbox"][data-key]')) {
    const key = box.dataset.key;
    const allowed = allowedOf(key);
    const sw = box.closest('.switch');
    if (sw) sw.hidden = allowed.length === 0;
    const onV = box.getAttribute('data-on') || '';
    const offV = offValue(box);
    const current = settingOf(key);
    const unset = current === undefined || (current === '' && onV !== '' && offV !== '');
    box.checked = unset ? defaultOn(box) : current === onV;
  }
}

function renderLaunchControls() {
  const c = cfg();
  const late = isV22(c.selected);
  const fg = byId('play-fg');
  const quality = byId('play-quality');
  const hdr = byId('play-hdr');
  showOption(optionOf(fg, ''), late);
  showOption(optionOf(quality, ''), late);
  if (fg) fg.value = c.frame_generator || (late ? '' : 'fsr');
  if (hdr) {
    setKey(optionOf(hdr, ''), late ? 'pic.game' : 'hdr.auto');
    showOption(optionOf(hdr, 'on'), late);
    hdr.value = c.hdr_off ? 'off' : late && c.hdr_on ? 'on' : '';
  }
  if (quality) quality.value = c.quality || (late ? '' : 'performance');
  const amd = byId('play-amd-profile');
  if (amd) amd.value = c.amd_profile || '';
  const cam = byId('play-vehicle-camera');
  if (cam) cam.value = c.vehicle_auto_center || '';
  setShown('play-vehicle-camera-field', state.vehicle_auto_center_supported === true);
  const uw = byId('play-ultrawide');
  if (uw) uw.value = c.ultrawide || '';
  setShown('play-ultrawide-field', state.ultrawide_supported === true);
  const switches = state.launcher_switches === true;
  setShown('play-fg-field', switches);
  setShown('play-quality-field', switches && !(state.picture_modes === true && c.own_picture));
  setShown('play-hdr-field', switches);
}

function renderRayTracing() {
  const c = cfg();
  const on = c.ray_tracing === true || (isV22(c.selected) && c.rt_chosen !== true);
  for (const id of ['ray-tracing', 'play-rt']) {
    const box = byId(id);
    if (box) box.checked = on;
  }
}

function renderPlayNotes() {
  if (!state) return;
  const c = cfg();
  setShown('play-hdr-note',
    state.windows_hdr === false && state.launcher_switches === true && c.hdr_off !== true);
  const rows = Array.isArray(state.f10) ? state.f10 : [];
  const upscaler = rows.length && hasOwn(c.f10, 'upscaler') ? String(c.f10.upscaler) : '';
  const upscalerOff = upscaler === 'off' ||
    (upscaler === '' && state.picture_modes === true && NO_UPSCALER_PICTURES.includes(c.own_picture));
  const generator = onNvidia() ? '' : c.frame_generator;
  setShown('play-fg-note', upscalerOff && (generator === 'fsr' || generator === 'xess'));
}

function chip(passed, text, action, disabled, title) {
  const node = el(!passed && action ? 'button' : 'div', 'chip ' + (passed ? 'ok' : 'bad'));
  if (node.tagName === 'BUTTON') {
    node.type = 'button';
    node.addEventListener('click', action);
    if (disabled) {
      node.disabled = true;
      node.setAttribute('aria-busy', 'true');
    }
  }
  if (title) node.title = title;
  node.append(el('i'), el('span', '', text));
  return node;
}

export function renderChecks() {
  if (!state) return;
  const box = byId('checks');
  if (box) {
    box.textContent = '';
    box.append(chip(state.game_ok === true, t('chk.game'), () => show('settings')));
    if (state.tables_needed === true) {
      box.append(chip(state.tables_ok === true, t('chk.tables'), () => show('settings')));
    }
    const pwshOk = state.pwsh_ok === true;
    const pwshText = pwshOk || shellRefused ? t('chk.pwsh') : shellTask ? t('pwsh.busy') : t('pwsh.retry');
    const retry = shellRefused ? null : () => { ensureShell(); };
    box.append(chip(pwshOk, pwshText, retry, !!shellTask, pwshOk ? '' : shellError));
    const installed = Array.isArray(state.installed) ? state.installed : [];
    box.append(chip(installed.length > 0, t('chk.version'), () => show('versions')));
  }
  setShown('own-note', state.self_contained === true);
  setShown('tables-field', state.tables_needed === true);
  renderVersionList();
  renderPlayButton();
}

function renderVersionList() {
  const sel = byId('play-version');
  if (!sel) return;
  const keep = cfg().selected || '';
  const installed = Array.isArray(state.installed) ? state.installed.slice().reverse() : [];
  sel.textContent = '';
  if (!installed.length) {
    const o = el('option', '', t('noVersion'));
    o.value = '';
    sel.append(o);
    return;
  }
  for (const tag of installed) {
    const o = el('option', '', versionLabel(tag));
    o.value = tag;
    sel.append(o);
  }
  sel.value = installed.includes(keep) ? keep : installed[0];
}

function renderPlayButton() {
  const b = byId('btn-play');
  if (!b || !state) return;
  b.disabled = !startReady();
}

export async function loadExperiments() {
  const sel = byId('experiment');
  if (!sel || !state) return;
  const tag = shownVersion();
  let list = [];
  if (tag) {
    try {
      const answer = await invoke('experiments', { tag });
      if (Array.isArray(answer)) list = answer.map(String);
    } catch (e) { /* no test modes */ }
  }
  setTestModes(list);
  sel.textContent = '';
  const none = el('option', '', t('exp.none'));
  none.value = '';
  none.setAttribute('data-i18n', 'exp.none');
  sel.append(none);
  for (const name of list) {
    const o = el('option', '', name);
    o.value = name;
    sel.append(o);
  }
  const want = cfg().experiment || '';
  sel.value = list.includes(want) ? want : '';
  renderRtNotes();
}

function renderRtNotes() {
  if (!state) return;
  const c = cfg();
  const noSwitch = noRtSwitch();
  const note = byId('rt-note');
  if (note) {
    if (isV22(shownVersion())) {
      note.removeAttribute('data-i18n');
      note.textContent = lang === 'en'
        ? 'Until you use this switch the in-game menu (F10) decides; after that it applies at startup. Adjust quality in F10.'
        : 'Hasta que toques este interruptor decide el menú del juego (F10); después se aplica al iniciar. La calidad se ajusta en F10.';
    } else {
      setKey(note, 'settings.rtnote');
    }
  }
  setShown('rt-switch', !noSwitch);
  setShown('rt-note', !noSwitch);
  setShown('play-rt-switch', !noSwitch);
  setShown('rt-missing', noSwitch);
  setShown('rt-wins', c.ray_tracing === true && hasRtMode() && !!c.experiment);
  runHook('renderTestModes');
}

function pictureChanged(value) {
  if (!state) return;
  if (state.self_contained !== true) {
    saveSettings({ PELLMAR_MENU_PICTURE: value });
    return;
  }
  invoke('set_own_picture', { picture: value }).then((s) => {
    takeState(s);
    renderSettings();
    renderAllChecks();
  }, (e) => toast(errText(e, { asSent: true }), 'err'));
}

async function versionChanged(value) {
  await saveConfig({ selected: value });
  loadExperiments();
  act('loadCache');
  act('loadPreplay');
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export function renderState() {
  renderPicture();
  renderGameSettings();
  renderRayTracing();
  renderLaunchControls();
  renderPlayNotes();
  renderRtNotes();
}

export function render() {
  renderChecks();
  renderPlayNotes();
}

export function startUp() {
  loadExperiments();
}

export function shownVersionChanged() {
  loadExperiments();
}

export function wire() {
  const change = (id, fn) => {
    const node = byId(id);
    if (node) node.addEventListener('change', () => fn(node));
  };
  change('play-picture', (n) => pictureChanged(n.value));
  change('play-fg', (n) => saveConfig({ frame_generator: n.value }));
  change('play-quality', (n) => saveConfig({ quality: n.value }));
  change('play-hdr', (n) => saveConfig({ hdr_off: n.value === 'off', hdr_on: n.value === 'on' }));
  change('play-amd-profile', (n) => saveConfig({ amd_profile: n.value }));
  change('play-vehicle-camera', (n) => saveConfig({ vehicle_auto_center: n.value }));
  change('play-ultrawide', (n) => saveConfig({ ultrawide: n.value }));
  change('play-rt', (n) => saveConfig({ ray_tracing: n.checked, rt_chosen: true }));
  change('play-version', (n) => versionChanged(n.value));
  const play = byId('btn-play');
  if (play) play.addEventListener('click', () => act('startGame', shownVersion()));
  for (const node of $$('[data-key]')) {
    node.addEventListener('change', () => saveSettings({ [node.dataset.key]: valueOf(node) }));
  }
}

export const texts = {
  es: {
    "play.version": "Versión",
    "play.picture": "Imagen",
    "play.button": "JUGAR",
    "play.quality": "Calidad de imagen",
    "play.amdProfile": "Perfil AMD",
    "play.amdDefault": "Estándar",
    "play.amdNitidez": "Nitidez",
    "play.amdProfileNote": "Nitidez aplica el perfil de nitidez de AMD al arrancar; Estándar deja el driver como está.",
    "play.ultrawide": "Ultrapanorámico (21:9, 32:9)",
    "play.ultrawideAuto": "Auto: en pantallas más anchas que 16:9",
    "play.ultrawideOn": "Sí: la forma de tu pantalla",
    "play.ultrawideOff": "No",
    "play.ultrawideNote": "Una resolución que elijas en el menú F10 se usa exacta y manda sobre la de «Imagen» hasta que cambies la imagen aquí.",
    "play.vehicleCamera": "Centrado de cámara del vehículo",
    "play.cameraGame": "Usar el ajuste de F1",
    "play.cameraAuto": "Automático",
    "play.cameraOn": "Activado",
    "play.cameraOff": "Desactivado",
    "play.fg": "Generación de fotogramas",
    "pic.game": "Como en el menú del juego (F10)",
    "pic.1440": "1440p (escena 1080p)",
    "pic.native": "1440p nativo",
    "pic.fsr": "Series S + AMD FSR · recomendado",
    "pic.s": "Series S sin FSR",
    "pic.x": "Series X (por defecto del juego)",
    "pic.1080fsr": "1440p (escena 1080p) + AMD FSR (+FG)",
    "pic.fsr.nv": "Series S + DLSS/FSR · recomendado",
    "pic.1080fsr.nv": "1440p (escena 1080p) + DLSS/FSR (+FG)",
    "q.perf": "Rendimiento (AMD FSR)",
    "q.native": "Calidad (nativa, menos FPS)",
    "q.native22": "Calidad (FSR Calidad, 1/1.5)",
    "q.quality": "Calidad",
    "q.balanced": "Equilibrado",
    "q.performance": "Rendimiento",
    "q.perf.nv": "Rendimiento (DLSS/FSR)",
    "chk.game": "Carpeta del juego",
    "chk.tables": "Tablas de texturas",
    "chk.pwsh": "PowerShell 7",
    "chk.version": "Versión instalada",
    "fg.fsr": "AMD FSR 2X",
    "fg.xess": "XeSS",
    "fg.off": "Apagada",
    "fg.needsUpscaler": "Sin escalador no hay generación de fotogramas: esta imagen lo apaga. Elige AMD FSR o XeSS en «Más opciones del menú del juego».",
    "hdr.auto": "Automático (según Windows)",
    "hdr.on": "Siempre activado",
    "hdr.off": "Desactivado (SDR)",
    "hdr.windowsOff": "Windows no tiene el HDR activado: el juego saldrá en SDR. Actívalo en Configuración > Sistema > Pantalla.",
    "exp.none": "Ninguno (recomendado)",
    "hero.sub": "Port experimental para AMD",
    "own.note": "Esta versión lleva las tablas de texturas dentro y crea sus pipelines en el juego. Las opciones de imagen (FSR, DLSS, generación de fotogramas, límite de FPS) están en el menú del propio juego y se guardan junto a tus partidas; aquí cuenta la consola (Series S o X) de la imagen elegida.",
  },
  en: {
    "play.version": "Version",
    "play.picture": "Picture",
    "play.button": "PLAY",
    "play.quality": "Image quality",
    "play.amdProfile": "AMD profile",
    "play.amdDefault": "Standard",
    "play.amdNitidez": "Nitidez",
    "play.amdProfileNote": "Nitidez applies AMD's sharpness profile at start; Standard leaves the driver as it is.",
    "play.ultrawide": "Ultrawide (21:9, 32:9)",
    "play.ultrawideAuto": "Auto: on screens wider than 16:9",
    "play.ultrawideOn": "On: your screen’s shape",
    "play.ultrawideOff": "Off",
    "play.ultrawideNote": "A resolution you pick in the F10 menu is used exactly and wins over the “Picture” one until you change the picture here.",
    "play.vehicleCamera": "Vehicle camera auto-center",
    "play.cameraGame": "Use the F1 setting",
    "play.cameraAuto": "Automatic",
    "play.cameraOn": "On",
    "play.cameraOff": "Off",
    "play.fg": "Frame generation",
    "pic.game": "As the in-game menu says (F10)",
    "pic.1440": "1440p (1080p scene)",
    "pic.native": "Native 1440p",
    "pic.fsr": "Series S + AMD FSR · recommended",
    "pic.s": "Series S without FSR",
    "pic.x": "Series X (game default)",
    "pic.1080fsr": "1440p (1080p scene) + AMD FSR (+FG)",
    "pic.fsr.nv": "Series S + DLSS/FSR · recommended",
    "pic.1080fsr.nv": "1440p (1080p scene) + DLSS/FSR (+FG)",
    "q.perf": "Performance (AMD FSR)",
    "q.native": "Quality (native, fewer FPS)",
    "q.native22": "Quality (FSR Quality, 1/1.5)",
    "q.quality": "Quality",
    "q.balanced": "Balanced",
    "q.performance": "Performance",
    "q.perf.nv": "Performance (DLSS/FSR)",
    "chk.game": "Game folder",
    "chk.tables": "Texture tables",
    "chk.pwsh": "PowerShell 7",
    "chk.version": "Installed version",
    "fg.fsr": "AMD FSR 2X",
    "fg.xess": "XeSS",
    "fg.off": "Off",
    "fg.needsUpscaler": "No frame generation without an upscaler: this picture turns it off. Choose AMD FSR or XeSS under “More game menu options”.",
    "hdr.auto": "Automatic (as Windows says)",
    "hdr.on": "Always on",
    "hdr.off": "Off (SDR)",
    "hdr.windowsOff": "Windows HDR is off: the game will run in SDR. Turn it on in Settings > System > Display.",
    "exp.none": "None (recommended)",
    "hero.sub": "Experimental AMD port",
    "own.note": "This version carries the texture tables inside it and makes its pipelines in the game. The picture options (FSR, DLSS, frame generation, FPS cap) are in the game's own menu and are kept beside your saved games; here the console (Series S or X) of the chosen picture is what counts.",
  },
};
