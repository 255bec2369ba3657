// The PC analysis view: the facts of this PC as the back end reads them, what is recommended
// for it (three quality levels for a version whose F10 options the launcher writes, otherwise
// the recommended settings with their reasons, or a note for a version that keeps them in its
// own F1 menu), and a system check with a hint for each failed item. The view decides nothing
// about the PC: it turns the back end's answers into text.
import { invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { byId, click, el, setShown } from '../core/dom.js';
import { f10Label, f10Value } from '../core/f10.js';
import { setKey } from '../core/lang.js';
import { noRtSwitch } from '../core/shown.js';
import { cfg, renderChecks, renderSettings, saveConfig, state, takeState } from '../core/state.js';
import { errText, fill, keyed, t } from '../core/texts.js';

// The last successful analysis; null until one has succeeded.
let analysis = null;
// What the recommendation box shows now: "levels", "f1" or "picks". A levels answer that
// arrives after the box has turned to another mode is dropped.
let recMode = '';

export const PICTURE_KEYS = {
  'series-s-fsr': 'pic.fsr',
  '1080p-to-1440p': 'pic.1440',
  'native-1440p': 'pic.native',
  '1080p-fsr': 'pic.1080fsr',
  'series-s': 'pic.s',
  'series-x': 'pic.x',
};

function mutedLine(key) {
  const p = el('p', 'muted', t(key));
  p.setAttribute('data-i18n', key);
  return p;
}

function panel(titleKey, ...children) {
  const box = el('div', 'panel');
  box.append(keyed('h3', '', titleKey), ...children);
  return box;
}

// The view's markup, made once when the page is wired.
function buildView() {
  const body = byId('pc-body');
  if (!body || byId('pc-facts')) return;
  const facts = el('dl', 'facts');
  facts.id = 'pc-facts';
  facts.append(keyed('dd', 'muted', 'pc.none'));

  const tier = el('p', 'small');
  tier.id = 'pc-tier';
  tier.hidden = true;
  const rec = el('div', 'rec');
  rec.id = 'pc-rec';
  rec.append(mutedLine('pc.none'));
  const shadows = el('div');
  shadows.id = 'local-shadows-box';
  shadows.hidden = true;
  const sw = el('label', 'switch');
  const box = el('input');
  box.type = 'checkbox';
  box.id = 'clean-local-shadows';
  sw.append(box, el('span'), keyed('b', '', 'lvl.shadows'));
  shadows.append(sw, keyed('p', 'small muted', 'lvl.shadowsnote'));
  const buttons = el('div', 'row-buttons');
  const apply = keyed('button', 'ghost', 'pc.apply');
  apply.type = 'button';
  apply.id = 'btn-apply-rec';
  apply.disabled = true;
  buttons.append(apply);
  const unmeasured = keyed('p', 'small muted', 'pc.unmeasured');
  unmeasured.id = 'pc-unmeasured';

  const checks = el('div', 'rec');
  checks.id = 'pc-checks';
  checks.append(mutedLine('pc.none'));

  const grid = el('div', 'settings-grid');
  grid.append(
    panel('pc.hw', facts),
    panel('pc.rec', tier, rec, shadows, buttons, unmeasured),
    panel('pc.check', checks),
  );
  body.replaceChildren(grid);
}

async function analyse() {
  const rec = byId('pc-rec');
  if (rec) rec.replaceChildren(el('p', 'muted', t('pc.analysing')));
  recMode = '';
  try {
    const answer = await invoke('analyse_pc');
    if (answer && typeof answer === 'object') analysis = answer;
    renderAnalysis();
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
  }
}

export function pcVars() {
  const pc = (analysis && analysis.pc) || {};
  return {
    vram: Math.round(Number(pc.vram_mb || 0) / 1024),
    cores: Number(pc.cores || 0),
    ram: Math.round(Number(pc.ram_mb || 0) / 1024),
  };
}

export function pickValue(item, value) {
  const v = String(value);
  if (item === 'picture') {
    if (v === 'series-s-fsr') return t('pic.fsr');
    if (v === '1080p-fsr') return t('pic.1080fsr');
    return t(v);
  }
  if (item === 'fsr') return t('q.' + v);
  if (item === 'framegen') return v === '2' ? '2X' : t('off');
  if (item === 'rt') return t('rt.off');
  if (item === 'room') return v + ' %';
  return v;
}

function known(text) {
  return text ? String(text) : t('unknown');
}

function yesNo(v) {
  if (v === true) return t('yes');
  if (v === false) return t('no');
  return t('unknown');
}

function factRows(pc, vars) {
  const screen = Number(pc.width || 0) !== 0
    ? pc.width + '\u00d7' + pc.height + ' @ ' + pc.refresh + ' Hz'
    : t('unknown');
  return [
    ['f.cpu', known(pc.cpu) + ' (' + Number(pc.cores || 0) + '/' + Number(pc.threads || 0) + ')'],
    ['f.gpu', known(pc.gpu) + ' \u00b7 ' + vars.vram + ' GB VRAM'],
    ['f.driver', known(pc.driver)],
    ['f.ram', vars.ram + ' GB'],
    ['f.screen', screen],
    ['f.rebar', yesNo(pc.rebar)],
    ['f.hags', yesNo(pc.hags)],
    ['f.gamemode', yesNo(pc.game_mode)],
    ['f.disk', pc.free_disk_gb === null || pc.free_disk_gb === undefined
      ? t('unknown') : pc.free_disk_gb + ' GB'],
    ['f.win', known(pc.windows_build)],
  ];
}

function renderFacts(pc, vars) {
  const facts = byId('pc-facts');
  if (!facts) return;
  facts.replaceChildren();
  for (const [label, value] of factRows(pc, vars)) {
    facts.append(el('dt', '', t(label)), el('dd', '', value));
  }
}

function renderPicks(box, apply, vars) {
  const r = (analysis && analysis.recommendation) || {};
  const tier = byId('pc-tier');
  if (tier) {
    tier.textContent = fill(t('tier.' + r.tier), vars);
    tier.hidden = false;
  }
  const noRt = noRtSwitch();
  for (const p of Array.isArray(r.picks) ? r.picks : []) {
    if (p.item === 'rt' && noRt) continue;
    const item = el('div', 'item');
    item.append(el('b', '', t('item.' + p.item) + ': ' + pickValue(p.item, p.value)),
      el('p', '', fill(t(p.why), vars)));
    box.append(item);
  }
  for (const note of Array.isArray(r.notes) ? r.notes : []) {
    const item = el('div', 'item warn');
    item.append(el('b', '', '\u26a0'), el('p', '', fill(t(note), vars)));
    box.append(item);
  }
  if (apply) apply.disabled = false;
}

function renderCheckList() {
  const box = byId('pc-checks');
  if (!box) return;
  box.replaceChildren();
  for (const c of Array.isArray(analysis.checks) ? analysis.checks : []) {
    const ok = c.ok === true;
    const mark = !ok ? '\u26a0' : (c.known === false ? '?' : '\u2713');
    const item = el('div', ok ? 'item ok' : 'item warn');
    item.append(el('b', '', mark + ' ' + t('chk2.' + c.code)));
    if (!ok) item.append(el('p', '', t(c.fix)));
    else if (c.known === false) item.append(el('p', '', t('unknown')));
    box.append(item);
  }
}

// Draws the last analysis; returns at once while there is none.
export function renderAnalysis() {
  if (!analysis) return;
  const vars = pcVars();
  renderFacts(analysis.pc || {}, vars);
  const box = byId('pc-rec');
  const apply = byId('btn-apply-rec');
  if (box) {
    box.replaceChildren();
    const levels = !!(state && Array.isArray(state.f10) && state.f10.length > 0);
    if (apply) apply.hidden = levels;
    setKey(byId('pc-unmeasured'), levels ? 'lvl.note' : 'pc.unmeasured');
    if (levels) {
      recMode = 'levels';
      setShown('pc-tier', false);
      renderLevels(box);
    } else if (state && state.settings_in_game === true) {
      recMode = 'f1';
      setShown('pc-tier', false);
      if (apply) apply.disabled = true;
      const note = state.launcher_switches === true ? 'f1.own.switches' : 'f1.own';
      box.append(el('p', 'muted', t(note)));
    } else {
      recMode = 'picks';
      renderPicks(box, apply, vars);
    }
  }
  renderCheckList();
}

function changeList(row) {
  const parts = [
    t('play.picture') + ': ' + t(PICTURE_KEYS[row.picture] || String(row.picture)),
    t('s.rt') + ': ' + t(row.ray_tracing === true ? 'f10.v.on' : 'f10.v.off'),
  ];
  for (const pair of Array.isArray(row.options) ? row.options : []) {
    if (!Array.isArray(pair) || pair.length < 2) continue;
    parts.push(f10Label(pair[0]) + ': ' + f10Value(pair[0], pair[1]));
  }
  return parts.join(' \u00b7 ');
}

async function applyLevel(level, changes) {
  const yes = await ask(fill(t('lvl.ask'), { level: t('lvl.' + level), changes }));
  if (!yes) return;
  try {
    takeState(await invoke('apply_level', { level }));
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  renderSettings();
  renderChecks();
  toast(t('saved'), 'ok');
}

export async function renderLevels(box) {
  let rows = [];
  try {
    const answer = await invoke('preset_levels');
    rows = Array.isArray(answer) ? answer : [];
  } catch (e) {
    toast(errText(e), 'err');
  }
  if (recMode !== 'levels') return;
  box.replaceChildren();
  for (const row of rows) {
    const level = String(row.level);
    const changes = changeList(row);
    const item = el('div', 'item');
    const cls = row.recommended === true ? 'primary-lvl ghost' : 'ghost';
    const button = el('button', cls, t('lvl.' + level));
    button.type = 'button';
    button.dataset.level = level;
    button.addEventListener('click', () => applyLevel(level, changes));
    item.append(button);
    if (row.recommended === true) item.append(el('b', 'small', ' ' + t('lvl.recommended')));
    item.append(el('p', '', changes));
    box.append(item);
  }
}

async function applyRecommendation() {
  if (!analysis) return;
  try {
    takeState(await invoke('apply_recommendation'));
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  renderSettings();
  renderChecks();
  toast(t('pc.applied'), 'ok');
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'pc';

// The first visit analyses by itself; later visits show the kept analysis.
export function load() {
  if (analysis === null) analyse();
}

// The clean-local-shadows switch, drawn with the settings view's switches.
export function renderState() {
  if (!state) return;
  setShown('local-shadows-box', state.local_shadows_switch === true);
  const box = byId('clean-local-shadows');
  if (box) box.checked = cfg().clean_local_shadows_off !== true;
}

export function render() {
  renderAnalysis();
}

export function wire() {
  buildView();
  click('btn-analyse', () => analyse());
  click('btn-apply-rec', () => applyRecommendation());
  const box = byId('clean-local-shadows');
  if (box) {
    box.addEventListener('change', () => saveConfig({ clean_local_shadows_off: !box.checked }));
  }
}

export const texts = {
  es: {
    "why.picture.s": "Series S + FSR es lo que mejor va medido en el PC de pruebas (6 núcleos): el procesador manda, y la escena de Series S le pide menos.",
    "why.picture.x": "Series X da más detalle, pero pide más al procesador.",
    "why.fsr.quality": "Con {vram} GB de VRAM «Calidad» se ve mejor y apenas cuesta: el límite es el procesador.",
    "why.fsr.balanced": "Con {vram} GB de VRAM, «Equilibrado» deja más memoria para las texturas.",
    "why.fg.on": "La generación x2 dobla los fotogramas que ves; medido en el PC de pruebas, es lo recomendado.",
    "why.fg.cpu": "Con {cores} núcleos el procesador es el límite: la generación x2 ayuda mucho a que se vea fluido.",
    "why.fg.vram": "Con {vram} GB de VRAM la generación de fotogramas quitaría memoria a las texturas: mejor apagada.",
    "why.rt.optional": "Opcional: con {vram} GB puedes activarlo en Ajustes para mejor luz y reflejos, cuesta unos 5 FPS.",
    "why.rt.tight": "Con {vram} GB va justo: pruébalo solo si te sobra rendimiento.",
    "why.rt.no": "Con menos de 8 GB de VRAM el ray tracing no cabe junto a las texturas: déjalo apagado.",
    "why.room.full": "80 % de la VRAM para texturas, el valor por defecto (medido con 16 GB).",
    "why.room.low": "Con {vram} GB se deja más VRAM libre para el resto (menos tirones y cierres).",
    "pc.title": "Analizar mi PC",
    "pc.analyse": "Analizar",
    "pc.note": "Se lee con las herramientas de Windows (DXGI, D3D12, registro). Nada sale de tu PC.",
    "pc.hw": "Tu equipo",
    "pc.rec": "Recomendado para tu PC",
    "pc.check": "Comprobación del sistema",
    "pc.none": "Pulsa «Analizar».",
    "pc.apply": "Aplicar este perfil",
    "pc.analysing": "Analizando…",
    "pc.applied": "Recomendación aplicada (el ray tracing queda como lo tenías).",
    "pc.unmeasured": "Es una recomendación, no una medida: el port solo se ha probado en un Ryzen 5 3600X con RX 9060 XT de 16 GB y 48 GB de RAM. En otras gráficas no hay cifras todavía; si algo va peor, vuelve a «Recomendado» en Ajustes. Solo cambia la imagen, FSR, generación de fotogramas, filtrado y el espacio para texturas.",
    "f.cpu": "Procesador",
    "f.gpu": "Gráfica",
    "f.driver": "Driver",
    "f.ram": "RAM",
    "f.screen": "Pantalla",
    "f.rebar": "Resizable BAR / SAM",
    "f.hags": "Programación de GPU acelerada por hardware",
    "f.gamemode": "Modo Juego",
    "f.disk": "Espacio libre (versiones y cachés)",
    "f.win": "Windows",
    "lvl.low": "Bajo",
    "lvl.medium": "Medio",
    "lvl.high": "Alto",
    "lvl.recommended": "Recomendado para tu PC",
    "lvl.note": "Un punto de partida según la memoria de tu PC y de tu gráfica, no una medición. Solo cambia lo que se indica y solo cuando pulsas; lo demás se queda como está.",
    "lvl.shadows": "Sombras de luces locales limpias (RX 9000)",
    "lvl.shadowsnote": "Evita sombras en bloques en interiores; las sombras de lámparas tendrán menos detalle. Solo se aplica al poner el nivel Medio o Alto; apagada, esos niveles no tocan esa opción.",
    "lvl.ask": "¿Poner el nivel {level}? Cambia: {changes}. Si cambia la imagen, habrá que preparar los pipelines otra vez.",
    "chk2.driver": "Driver de la gráfica",
    "chk2.rebar": "Resizable BAR / SAM",
    "chk2.hags": "Programación de GPU acelerada por hardware",
    "chk2.gamemode": "Modo Juego de Windows",
    "chk2.disk": "Espacio en disco (30 GB o más)",
    "chk2.tables": "Tablas BCPack",
    "fix.driver": "Tu driver es anterior a 2025: instala el último, AMD Software: Adrenalin Edition (www.amd.com/support) o el driver de NVIDIA.",
    "fix.rebar": "Parece desactivado (o Windows no lo informa). Actívalo en la BIOS: «Above 4G Decoding» y «Re-Size BAR Support» (en AMD: Smart Access Memory).",
    "fix.hags": "Actívalo en Configuración → Sistema → Pantalla → Gráficos → Cambiar configuración de gráficos predeterminada, y reinicia.",
    "fix.gamemode": "Actívalo en Configuración → Juegos → Modo de juego.",
    "fix.disk": "Libera espacio (abajo en Ajustes → Liberar espacio, o en Windows): las versiones y la caché de shaders necesitan sitio.",
    "fix.tables": "Falta tu archivo bcpack-tables.bin: en Ajustes pulsa «Buscar» o «Elegir…». No viene con el proyecto.",
    "note.cpu.limit": "Tu procesador tiene {cores} núcleos: el juego estará limitado por la CPU (menos FPS reales). Cierra otros programas mientras juegas.",
    "note.ram.low": "Tienes poca RAM ({ram} GB): el juego reserva entre 9 y 12 GB y puede cerrarse. Cierra todo lo demás antes de jugar.",
    "note.vram.unknown": "No se pudo leer tu VRAM: la recomendación es prudente.",
    "note.ram.16": "Tienes {ram} GB de RAM: el juego reserva entre 9 y 12 GB. Con 16 GB o menos cierra el navegador y otros programas antes de jugar, y deja que Windows gestione el archivo de paginación; puede haber tirones y cierres.",
    "note.ram.32": "Tienes {ram} GB de RAM: suficiente, pero el juego reserva entre 9 y 12 GB. Si tienes el navegador con muchas pestañas u otros programas grandes, ciérralos. (El PC de pruebas tiene 48 GB.)",
    "note.try.x": "Tienes {cores} núcleos y {vram} GB de VRAM, más que el PC de pruebas: puedes probar la imagen «1440p (escena 1080p) + AMD FSR» en Jugar. No está medido en tu PC; si va peor, vuelve a Series S + FSR.",
    "item.picture": "Imagen",
    "item.fsr": "Calidad AMD FSR",
    "item.framegen": "Generación de fotogramas",
    "item.rt": "Ray tracing",
    "item.room": "Espacio para texturas",
    "tier.16": "Perfil recomendado: gráfica de 16 GB o más ({vram} GB). Es la clase del PC de pruebas: los ajustes por defecto.",
    "tier.12": "Perfil recomendado: gráfica de 12 GB ({vram} GB). La misma imagen que por defecto.",
    "tier.8": "Perfil recomendado: gráfica de 8 GB ({vram} GB). La misma imagen, con más VRAM libre para que no haya tirones.",
    "tier.low": "Perfil recomendado: gráfica de menos de 8 GB ({vram} GB). FSR más ligero y menos espacio para texturas; no es el tamaño para el que está hecho el port.",
    "rt.off": "Apagado",
  },
  en: {
    "why.picture.s": "Series S + FSR measured best on the test PC (6 cores): the processor is the limit, and the Series S scene asks less of it.",
    "why.picture.x": "Series X gives more detail but asks more of the processor.",
    "why.fsr.quality": "With {vram} GB of VRAM, Quality looks better and costs little: the processor is the limit.",
    "why.fsr.balanced": "With {vram} GB of VRAM, Balanced leaves more memory for textures.",
    "why.fg.on": "Frame generation x2 doubles the frames you see; measured on the test PC, it is the recommended choice.",
    "why.fg.cpu": "With {cores} cores the processor is the limit: frame generation x2 helps a lot to make it look smooth.",
    "why.fg.vram": "With {vram} GB of VRAM frame generation would take memory from textures: better off.",
    "why.rt.optional": "Optional: with {vram} GB you can turn it on in Settings for better light and reflections, for about 5 FPS.",
    "why.rt.tight": "With {vram} GB it is tight: try it only if you have performance to spare.",
    "why.rt.no": "With less than 8 GB of VRAM ray tracing does not fit next to the textures: leave it off.",
    "why.room.full": "80 % of the VRAM for textures, the default (measured with 16 GB).",
    "why.room.low": "With {vram} GB more VRAM is left free for the rest (fewer stutters and crashes).",
    "pc.title": "Analyse my PC",
    "pc.analyse": "Analyse",
    "pc.note": "Read with Windows' own tools (DXGI, D3D12, registry). Nothing leaves your PC.",
    "pc.hw": "Your PC",
    "pc.rec": "Recommended for your PC",
    "pc.check": "System check",
    "pc.none": "Press Analyse.",
    "pc.apply": "Apply this profile",
    "pc.analysing": "Analysing…",
    "pc.applied": "Recommendation applied (ray tracing stays as you had it).",
    "pc.unmeasured": "This is a recommendation, not a measurement: the port has only been tested on a Ryzen 5 3600X with a 16 GB RX 9060 XT and 48 GB of RAM. There are no figures for other cards yet; if something runs worse, go back to Recommended in Settings. It only changes the picture, FSR, frame generation, filtering and the room for textures.",
    "f.cpu": "Processor",
    "f.gpu": "Graphics card",
    "f.driver": "Driver",
    "f.ram": "RAM",
    "f.screen": "Display",
    "f.rebar": "Resizable BAR / SAM",
    "f.hags": "Hardware-accelerated GPU scheduling",
    "f.gamemode": "Game Mode",
    "f.disk": "Free space (versions and caches)",
    "f.win": "Windows",
    "lvl.low": "Low",
    "lvl.medium": "Medium",
    "lvl.high": "High",
    "lvl.recommended": "Recommended for your PC",
    "lvl.note": "A starting point by your PC’s and card’s memory, not a measurement. It changes only what is listed and only when you press; the rest stays as it is.",
    "lvl.shadows": "Clean local shadows (RX 9000)",
    "lvl.shadowsnote": "Avoids blocky shadows indoors; lamp shadows will have less detail. It applies only when you set the Medium or High level; turned off, those levels leave that option alone.",
    "lvl.ask": "Set the {level} level? It changes: {changes}. If the picture changes, pipelines have to be prepared again.",
    "chk2.driver": "Graphics driver",
    "chk2.rebar": "Resizable BAR / SAM",
    "chk2.hags": "Hardware-accelerated GPU scheduling",
    "chk2.gamemode": "Windows Game Mode",
    "chk2.disk": "Disk space (30 GB or more)",
    "chk2.tables": "BCPack tables",
    "fix.driver": "Your driver is from before 2025: install the latest one, AMD Software: Adrenalin Edition (www.amd.com/support) or the NVIDIA driver.",
    "fix.rebar": "It looks off (or Windows does not report it). Turn it on in the BIOS: \"Above 4G Decoding\" and \"Re-Size BAR Support\" (on AMD: Smart Access Memory).",
    "fix.hags": "Turn it on in Settings → System → Display → Graphics → Change default graphics settings, then restart.",
    "fix.gamemode": "Turn it on in Settings → Gaming → Game Mode.",
    "fix.disk": "Free some space (Settings → Free space below, or in Windows): versions and the shader cache need room.",
    "fix.tables": "Your bcpack-tables.bin is missing: in Settings press Find or Choose…. It does not come with the project.",
    "note.cpu.limit": "Your processor has {cores} cores: the game will be CPU-limited (fewer real FPS). Close other programs while playing.",
    "note.ram.low": "You have little RAM ({ram} GB): the game reserves 9 to 12 GB and may close. Close everything else before playing.",
    "note.vram.unknown": "Your VRAM could not be read: the recommendation is cautious.",
    "note.ram.16": "You have {ram} GB of RAM: the game commits 9 to 12 GB. With 16 GB or less close the browser and other programs before playing, and let Windows manage the page file; there can be stutters and crashes.",
    "note.ram.32": "You have {ram} GB of RAM: enough, but the game commits 9 to 12 GB. Close a browser with many tabs or other big programs. (The test PC has 48 GB.)",
    "note.try.x": "You have {cores} cores and {vram} GB of VRAM, more than the test PC: you can try the “1440p (1080p scene) + AMD FSR” picture in Play. It is not measured on your PC; if it runs worse, go back to Series S + FSR.",
    "item.picture": "Picture",
    "item.fsr": "AMD FSR quality",
    "item.framegen": "Frame generation",
    "item.rt": "Ray tracing",
    "item.room": "Room for textures",
    "tier.16": "Recommended profile: a card of 16 GB or more ({vram} GB). The test PC's class: the default settings.",
    "tier.12": "Recommended profile: a 12 GB card ({vram} GB). The same picture as the defaults.",
    "tier.8": "Recommended profile: an 8 GB card ({vram} GB). The same picture, with more VRAM left free against stutters.",
    "tier.low": "Recommended profile: a card under 8 GB ({vram} GB). A lighter FSR and less room for textures; the port is not made for this size.",
    "rt.off": "Off",
  },
};
