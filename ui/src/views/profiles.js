// The game menu (F10) options panel, the launch profiles and the roll-back button of the play
// panel's profile row.
import { invoke } from '../core/bridge.js';
import { askText, toast } from '../core/dialogs.js';
import { byId, click, el, hasOwn, setShown, setText } from '../core/dom.js';
import { f10Label, f10Value } from '../core/f10.js';
import { flow } from '../core/flow.js';
import { act } from '../core/registry.js';
import { noRtSwitch, noticeShownVersion, shownVersion } from '../core/shown.js';
import { cfg, renderChecks as renderAllChecks, renderSettings, saveConfig, state, takeState } from '../core/state.js';
import { versionLabel } from '../core/tags.js';
import { errText, fill, t } from '../core/texts.js';

const BUILTIN_PROFILES = ['quality', 'performance', 'rt-pretty'];

function renderF10() {
  if (!state) return;
  const panel = byId('f10-panel');
  const groups = byId('f10-groups');
  if (!panel || !groups) return;
  const rows = Array.isArray(state.f10) ? state.f10 : [];
  panel.hidden = rows.length === 0;
  const c = cfg();
  const chosen = c.f10 && typeof c.f10 === 'object' ? c.f10 : {};
  const rtOff = c.rt_chosen === true && c.ray_tracing === false;
  const focused = document.activeElement && document.activeElement.id ? document.activeElement.id : '';
  groups.textContent = '';
  let group = null;
  let grid = null;
  let count = 0;
  for (const row of rows) {
    const key = String(row.key);
    const values = Array.isArray(row.values) ? row.values.map(String) : [];
    if (grid === null || row.group !== group) {
      group = row.group;
      const gk = 'f10.g.' + group;
      groups.append(el('h3', '', t(gk) === gk ? String(group) : t(gk)));
      grid = el('div', 'f10-grid');
      groups.append(grid);
    }
    const field = el('div', 'field');
    const label = el('label', '', f10Label(key));
    label.htmlFor = 'f10-' + key;
    const sel = el('select');
    sel.id = 'f10-' + key;
    const empty = el('option', '', t('pic.game'));
    empty.value = '';
    sel.append(empty);
    for (const v of values) {
      const o = el('option', '', f10Value(key, v));
      o.value = v;
      sel.append(o);
    }
    const mine = hasOwn(chosen, key) ? String(chosen[key]) : '';
    if (values.includes(mine)) {
      sel.value = mine;
      count += 1;
    } else {
      sel.value = '';
    }
    sel.disabled = row.group === 'rt' && rtOff;
    sel.addEventListener('change', () => chooseF10(key, sel.value));
    field.append(label, sel);
    const nk = 'f10.n.' + key;
    if (t(nk) !== nk) field.append(el('p', 'note', t(nk)));
    grid.append(field);
  }
  setText('f10-count', count ? fill(t('f10.count'), { n: count }) : '');
  if (focused.startsWith('f10-')) {
    const again = byId(focused);
    if (again) again.focus();
  }
}

function chooseF10(key, value) {
  const c = cfg();
  const map = Object.assign(Object.create(null), c.f10 && typeof c.f10 === 'object' ? c.f10 : {});
  if (value) map[key] = value;
  else delete map[key];
  return saveConfig({ f10: map });
}

export function renderProfiles(keep) {
  const sel = byId('profile');
  if (!sel || !state) return;
  const want = keep !== undefined ? keep : sel.value;
  sel.textContent = '';
  const noSwitch = noRtSwitch();
  for (const id of BUILTIN_PROFILES) {
    if (id === 'rt-pretty' && noSwitch) continue;
    const o = el('option', '', t('prof.' + id));
    o.value = id;
    sel.append(o);
  }
  const stored = cfg().profiles;
  if (stored && typeof stored === 'object') {
    for (const name of Object.keys(stored)) {
      const o = el('option', '', name);
      o.value = name;
      sel.append(o);
    }
  }
  if (Array.from(sel.options).some((o) => o.value === want)) sel.value = want;
}

function renderProfileRow() {
  const useful = !(state && state.profiles_useful === false);
  for (const id of ['profile-field', 'profile-apply', 'profile-save', 'profile-delete']) setShown(id, useful);
  setShown('profile-own', !useful);
}

async function applyProfile() {
  const id = byId('profile').value;
  try {
    takeState(await invoke('apply_profile', { id }));
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  renderSettings();
  renderAllChecks();
  toast(t('profile.applied'), 'ok');
}

async function saveProfile() {
  const typed = await askText(t('profile.ask'));
  if (typed === null) return;
  const name = typed.trim();
  if (!name) return;
  try {
    takeState(await invoke('save_profile', { name }));
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  renderProfiles(name);
  toast(t('saved'), 'ok');
}

async function deleteProfile() {
  const name = byId('profile').value;
  if (BUILTIN_PROFILES.includes(name)) {
    toast(t('profile.builtin'), 'err');
    return;
  }
  try {
    takeState(await invoke('delete_profile', { name }));
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  renderProfiles();
}

function rollbackTarget() {
  const installed = Array.isArray(state.installed) ? state.installed : [];
  const shown = shownVersion();
  const prev = cfg().previous_engine || '';
  if (prev && prev !== shown && installed.includes(prev)) return prev;
  const at = installed.indexOf(shown);
  return at > 0 ? installed[at - 1] : '';
}

export function renderRollback() {
  const b = byId('btn-rollback');
  if (!b || !state) return;
  const tag = rollbackTarget();
  b.hidden = !tag || flow.preparing;
  b.dataset.tag = tag;
  if (tag) b.textContent = t('rollback') + versionLabel(tag);
}

async function rollback() {
  const tag = byId('btn-rollback').dataset.tag;
  if (!tag) return;
  try {
    takeState(await invoke('rollback_engine', { tag }));
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  renderSettings();
  renderAllChecks();
  const sel = byId('play-version');
  if (sel) sel.value = tag;
  noticeShownVersion();
  act('startGame', tag);
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export function renderState() {
  renderF10();
  renderProfileRow();
}

export function renderChecks() {
  renderRollback();
}

export function renderStart() {
  renderRollback();
}

export function renderTestModes() {
  renderProfiles();
}

export function render() {
  renderProfiles();
  renderF10();
  renderRollback();
}

export function wire() {
  click('f10-reset', () => saveConfig({ f10: {} }));
  click('profile-apply', applyProfile);
  click('profile-save', saveProfile);
  click('profile-delete', deleteProfile);
  click('btn-rollback', rollback);
}

export const texts = {
  es: {
    "f10.title": "Más opciones del menú del juego (F10)",
    "f10.count": "{n} elegidas",
    "f10.reset": "Todo como en el menú del juego",
    "f10.note": "Lo que dejes «como en el menú del juego» no se toca. Lo que elijas aquí se aplica en cada arranque; dentro del juego F10 puede cambiarlo para esa partida.",
    "f10.g.picture": "Pantalla",
    "f10.g.upscaling": "Escalado",
    "f10.g.latency": "Latencia",
    "f10.g.performance": "Rendimiento",
    "f10.g.detail": "Texturas y detalle",
    "f10.g.rt": "Ray tracing",
    "f10.g.effects": "Efectos de imagen",
    "f10.g.game": "Juego",
    "f10.g.other": "Otros",
    "f10.g.controller": "Mando DualSense",
    "f10.k.resolution": "Resolución",
    "f10.k.display_mode": "Ventana",
    "f10.k.vsync": "V-Sync",
    "f10.k.frame_rate": "Límite de FPS",
    "f10.k.exposure": "Exposición (EV)",
    "f10.k.gamma": "Gamma (15 = la del juego)",
    "f10.k.upscaler": "Escalador",
    "f10.k.upscaler_mode": "Modo del escalador",
    "f10.k.upscaler_sharpening": "Nitidez del escalador",
    "f10.k.fsr_version": "Versión de AMD FSR",
    "f10.k.upscaler_sharpener": "Filtro de nitidez con DLSS",
    "f10.k.ray_reconstruction": "Ray Reconstruction",
    "f10.k.dlss_preset": "Preset de DLSS",
    "f10.k.antilag2": "AMD Anti-Lag 2",
    "f10.k.antilag2_max_fps": "Límite de FPS de Anti-Lag 2",
    "f10.k.reflex": "NVIDIA Reflex",
    "f10.k.fps_mode": "Modo FPS",
    "f10.k.crowd_density": "Cantidad de gente",
    "f10.k.traffic_density": "Cantidad de tráfico",
    "f10.k.draw_scale": "Distancia de dibujado",
    "f10.k.texture_detail": "Detalle de texturas",
    "f10.k.anisotropy": "Filtrado anisotrópico",
    "f10.k.lod_scale": "Distancia del detalle de objetos",
    "f10.k.ray_tracing": "Nivel de ray tracing",
    "f10.k.rt_directional_shadows": "Sombras del sol con RT",
    "f10.k.rt_local_shadows": "Sombras de luces con RT",
    "f10.k.motion_blur": "Desenfoque de movimiento",
    "f10.k.depth_of_field": "Profundidad de campo",
    "f10.k.vignette": "Viñeta",
    "f10.k.aim_vignette": "Viñeta al apuntar o ir rápido",
    "f10.k.dark_edges": "Bordes oscuros",
    "f10.k.heat_haze": "Calima",
    "f10.k.first_person": "Primera persona",
    "f10.k.first_person_fov": "Campo de visión en primera persona",
    "f10.k.weather_fix": "Arreglo del clima dinámico",
    "f10.k.language": "Idioma del menú F10",
    "f10.k.discord_presence": "Presencia en Discord",
    "f10.k.panel_scale": "Tamaño del panel F9",
    "f10.k.ds_triggers": "Gatillos adaptativos",
    "f10.k.ds_haptics": "Vibración háptica",
    "f10.k.ds_lightbar": "Barra de luz",
    "f10.k.ds_strength_left": "Fuerza del gatillo izquierdo",
    "f10.k.ds_strength_right": "Fuerza del gatillo derecho",
    "f10.n.resolution": "Manda sobre «Imagen». Al cambiarla se preparan los pipelines otra vez.",
    "f10.n.upscaler_mode": "Sustituye a «Calidad de imagen».",
    "f10.n.antilag2": "En las pruebas (V1.4) costó algo de FPS.",
    "f10.n.fps_mode": "Activado: 60 % de gente y coches y efectos más baratos. Máximo: cerca del 40 %.",
    "f10.n.dark_edges": "Experimental: si salen cuadrados, vuelve a activarlo.",
    "f10.n.first_person": "F7 también la cambia. Solo con el juego 1.0.2.1.",
    "f10.v.off": "Apagado",
    "f10.v.on": "Activado",
    "f10.v.borderless": "Sin bordes (pantalla completa)",
    "f10.v.windowed": "En ventana",
    "f10.v.unlimited": "Sin límite",
    "f10.v.fsr": "AMD FSR",
    "f10.v.xess": "Intel XeSS",
    "f10.v.dlss": "NVIDIA DLSS",
    "f10.v.upscaler.off": "El del juego (TAAU)",
    "f10.v.native": "Nativo",
    "f10.v.ultra quality": "Ultra calidad",
    "f10.v.quality": "Calidad",
    "f10.v.balanced": "Equilibrado",
    "f10.v.performance": "Rendimiento",
    "f10.v.ultra performance": "Ultra rendimiento",
    "f10.v.rcas": "AMD RCAS",
    "f10.v.cas": "AMD CAS",
    "f10.v.boost": "Activado + Boost",
    "f10.v.max": "Máximo",
    "f10.v.full": "Completo",
    "f10.v.lite": "Ligero",
    "f10.v.1 level down": "1 nivel menos",
    "f10.v.2 levels down": "2 niveles menos",
    "f10.v.low": "Bajo",
    "f10.v.medium": "Medio",
    "f10.v.high": "Alto",
    "f10.v.ultra": "Ultra",
    "f10.v.auto": "Automático",
    "f10.v.strong": "Fuerte",
    "f10.v.weak": "Suave",
    "f10.v.blue": "Azul",
    "f10.v.red": "Rojo",
    "f10.v.amber": "Ámbar",
    "f10.v.magenta": "Magenta",
    "f10.v.white": "Blanco",
    "f10.v.en": "English",
    "f10.v.es": "Español",
    "profile.label": "Perfil",
    "profile.apply": "Aplicar",
    "profile.save": "Guardar actual…",
    "profile.ok": "Guardar",
    "profile.delete": "Borrar",
    "profile.ask": "Nombre del perfil (guarda imagen, FSR, generación, filtrado, texturas, ray tracing, calidad de imagen y HDR):",
    "profile.applied": "Perfil aplicado",
    "profile.builtin": "Los perfiles del launcher no se borran.",
    "profile.own": "En esta versión los perfiles no cambian nada: todo se elige en el menú del propio juego (F1).",
    "prof.quality": "Calidad",
    "prof.performance": "Rendimiento",
    "prof.rt-pretty": "RT bonito",
  },
  en: {
    "f10.title": "More game menu options (F10)",
    "f10.count": "{n} chosen",
    "f10.reset": "Everything as in the game menu",
    "f10.note": "What you leave “as in the game menu” is not touched. What you choose here is applied at every start; in the game F10 can change it for that session.",
    "f10.g.picture": "Display",
    "f10.g.upscaling": "Upscaling",
    "f10.g.latency": "Latency",
    "f10.g.performance": "Performance",
    "f10.g.detail": "Textures and detail",
    "f10.g.rt": "Ray tracing",
    "f10.g.effects": "Picture effects",
    "f10.g.game": "Game",
    "f10.g.other": "Other",
    "f10.g.controller": "DualSense controller",
    "f10.k.resolution": "Resolution",
    "f10.k.display_mode": "Window mode",
    "f10.k.vsync": "V-Sync",
    "f10.k.frame_rate": "Frame-rate cap",
    "f10.k.exposure": "Exposure (EV)",
    "f10.k.gamma": "Gamma (15 = the game’s)",
    "f10.k.upscaler": "Upscaler",
    "f10.k.upscaler_mode": "Upscaler mode",
    "f10.k.upscaler_sharpening": "Upscaler sharpening",
    "f10.k.fsr_version": "AMD FSR version",
    "f10.k.upscaler_sharpener": "DLSS sharpener",
    "f10.k.ray_reconstruction": "Ray Reconstruction",
    "f10.k.dlss_preset": "DLSS preset",
    "f10.k.antilag2": "AMD Anti-Lag 2",
    "f10.k.antilag2_max_fps": "Anti-Lag 2 frame limit",
    "f10.k.reflex": "NVIDIA Reflex",
    "f10.k.fps_mode": "FPS mode",
    "f10.k.crowd_density": "Crowd density",
    "f10.k.traffic_density": "Traffic density",
    "f10.k.draw_scale": "Draw distance",
    "f10.k.texture_detail": "Texture detail",
    "f10.k.anisotropy": "Anisotropic filtering",
    "f10.k.lod_scale": "Object detail distance",
    "f10.k.ray_tracing": "Ray tracing level",
    "f10.k.rt_directional_shadows": "Ray-traced sun shadows",
    "f10.k.rt_local_shadows": "Ray-traced local shadows",
    "f10.k.motion_blur": "Motion blur",
    "f10.k.depth_of_field": "Depth of field",
    "f10.k.vignette": "Vignette",
    "f10.k.aim_vignette": "Aim and speed vignette",
    "f10.k.dark_edges": "Dark screen edges",
    "f10.k.heat_haze": "Heat haze",
    "f10.k.first_person": "First-person view",
    "f10.k.first_person_fov": "First-person field of view",
    "f10.k.weather_fix": "Dynamic weather fix",
    "f10.k.language": "F10 menu language",
    "f10.k.discord_presence": "Discord presence",
    "f10.k.panel_scale": "F9 overlay size",
    "f10.k.ds_triggers": "Adaptive triggers",
    "f10.k.ds_haptics": "Haptics",
    "f10.k.ds_lightbar": "Lightbar",
    "f10.k.ds_strength_left": "Left trigger strength",
    "f10.k.ds_strength_right": "Right trigger strength",
    "f10.n.resolution": "Wins over “Picture”. Changing it prepares pipelines again.",
    "f10.n.upscaler_mode": "Takes the place of “Image quality”.",
    "f10.n.antilag2": "It cost some FPS in testing (V1.4).",
    "f10.n.fps_mode": "On: 60% of people and cars and cheaper effects. Max: about 40%.",
    "f10.n.dark_edges": "Experimental: if square blocks show, turn it back on.",
    "f10.n.first_person": "F7 also toggles it. Game 1.0.2.1 only.",
    "f10.v.off": "Off",
    "f10.v.on": "On",
    "f10.v.borderless": "Borderless (full screen)",
    "f10.v.windowed": "Windowed",
    "f10.v.unlimited": "Unlimited",
    "f10.v.fsr": "AMD FSR",
    "f10.v.xess": "Intel XeSS",
    "f10.v.dlss": "NVIDIA DLSS",
    "f10.v.upscaler.off": "The game’s (TAAU)",
    "f10.v.native": "Native",
    "f10.v.ultra quality": "Ultra quality",
    "f10.v.quality": "Quality",
    "f10.v.balanced": "Balanced",
    "f10.v.performance": "Performance",
    "f10.v.ultra performance": "Ultra performance",
    "f10.v.rcas": "AMD RCAS",
    "f10.v.cas": "AMD CAS",
    "f10.v.boost": "On + Boost",
    "f10.v.max": "Max",
    "f10.v.full": "Full",
    "f10.v.lite": "Lite",
    "f10.v.1 level down": "1 level down",
    "f10.v.2 levels down": "2 levels down",
    "f10.v.low": "Low",
    "f10.v.medium": "Medium",
    "f10.v.high": "High",
    "f10.v.ultra": "Ultra",
    "f10.v.auto": "Automatic",
    "f10.v.strong": "Strong",
    "f10.v.weak": "Weak",
    "f10.v.blue": "Blue",
    "f10.v.red": "Red",
    "f10.v.amber": "Amber",
    "f10.v.magenta": "Magenta",
    "f10.v.white": "White",
    "f10.v.en": "English",
    "f10.v.es": "Español",
    "profile.label": "Profile",
    "profile.apply": "Apply",
    "profile.save": "Save current…",
    "profile.ok": "Save",
    "profile.delete": "Delete",
    "profile.ask": "Profile name (keeps picture, FSR, frame generation, filtering, textures, ray tracing, image quality and HDR):",
    "profile.applied": "Profile applied",
    "profile.builtin": "The launcher's own profiles cannot be deleted.",
    "profile.own": "In this version profiles change nothing: everything is chosen in the game's own menu (F1).",
    "prof.quality": "Quality",
    "prof.performance": "Performance",
    "prof.rt-pretty": "Pretty RT",
  },
};
