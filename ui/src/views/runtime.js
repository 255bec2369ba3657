// The runtime components of the play panel: the NVIDIA panel (DLSS with its install, frame
// generation, the unlock switch, the driver profile), drawn when the graphics card view shows
// it while the NVIDIA card is chosen.
import { invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { byId, el, setShown, setText } from '../core/dom.js';
import { shownVersion } from '../core/shown.js';
import { cfg, renderChecks, renderSettings, saveConfig, state, takeState } from '../core/state.js';
import { isV22 } from '../core/tags.js';
import { errText, fill, t } from '../core/texts.js';

// A DLSS install started from the panel runs: progress is shown, the button stays disabled and
// re-renders leave the status the install wrote.
let dlssBusy = false;

function isRtx(g) {
  return g.nv_generation !== 'other';
}

function renderDlss(g) {
  const status = byId('nv-dlss-status');
  const get = byId('nv-dlss-get');
  if (!dlssBusy) {
    if (status) {
      status.textContent = fill(t('nv.dlss.' + g.dlss), { v: g.dlss_version });
      status.className = 'nv-status ' + (g.dlss === 'ok' ? 'ok' : 'bad');
    }
    if (get) get.textContent = t(g.dlss === 'ok' ? 'nv.dlss.again' : 'nv.dlss.get');
  }
  if (get) {
    get.hidden = !(isRtx(g) && isV22(cfg().selected));
    get.disabled = dlssBusy;
  }
}

function renderFrameGeneration(g) {
  const select = byId('nv-fg');
  if (!select) return;
  const choices = Array.isArray(g.nv_fg_choices) ? g.nv_fg_choices.map(String) : [''];
  select.replaceChildren();
  for (const choice of choices) {
    const option = el('option', '', t('nv.fg.' + choice));
    option.value = choice;
    select.appendChild(option);
  }
  const stored = cfg().nv_frame_generation;
  // A stored choice the card does not offer is shown as the empty one, and not written.
  select.value = choices.includes(stored) ? stored : '';
  let note = t('nv.fg.note.' + select.value);
  if (select.value === 'fsr' && g.frame_generator_key !== true) note += t('nv.fg.note.nogen');
  setText('nv-fg-note', note);
}

function renderUnlock(g) {
  const shown = g.mfg_unlocker_supported === true &&
    (g.nv_generation === 'rtx20' || g.nv_generation === 'rtx30');
  setShown('nv-unlock', shown);
  if (!shown) return;
  const file = g.mfg_unlocker_file === true;
  const box = byId('nv-unlock-on');
  if (box) {
    box.disabled = !file;
    box.checked = cfg().mfg_unlocker === true && file;
  }
  setText('nv-unlock-note', t('nv.unlock.note') + ' ' + t(file ? 'nv.unlock.ready' : 'nv.unlock.missing'));
}

// The NVIDIA panel's content, drawn while the NVIDIA card is chosen.
export function renderNvPanel() {
  if (!state || !state.gpu) return;
  const g = state.gpu;
  setText('nv-card', g.nvidia_name ? String(g.nvidia_name) : '');
  setText('nv-upscaler-note', t(isRtx(g) ? 'nv.upscaler.note' : 'nv.upscaler.nodlss'));
  renderDlss(g);
  renderFrameGeneration(g);
  renderUnlock(g);
  setShown('nv-heap', g.nv_profile === true);
}

function showDlssBar(percent) {
  const bar = byId('nv-dlss-bar');
  if (!bar) return;
  bar.hidden = false;
  const filled = bar.firstElementChild;
  if (filled) filled.style.width = percent + '%';
}

async function installDlss() {
  const tag = shownVersion();
  if (!tag || dlssBusy || !state || !state.gpu) return;
  // Nothing is fetched without a yes to the licence question.
  if (!(await ask(fill(t('nv.dlss.ask'), { v: state.gpu.dlss_version })))) return;
  if (dlssBusy) return;
  dlssBusy = true;
  renderNvPanel();
  showDlssBar(0);
  setText('nv-dlss-status', t('nv.dlss.down'));
  try {
    takeState(await invoke('install_dlss', { tag }));
    toast(t('nv.dlss.done'), 'ok');
  } catch (e) {
    toast(t('nv.dlss.fail') + errText(e), 'err');
  } finally {
    dlssBusy = false;
    setShown('nv-dlss-bar', false);
    renderSettings();
    renderChecks();
  }
}

function dlssProgress(payload) {
  if (!dlssBusy || !payload || typeof payload !== 'object') return;
  const done = Number(payload.done);
  const total = Number(payload.total);
  const percent = total > 0 && Number.isFinite(done) ? Math.min(100, (done / total) * 100) : 0;
  if (payload.stage === 'verify') {
    showDlssBar(percent);
    setText('nv-dlss-status', t('nv.dlss.down'));
  } else {
    showDlssBar(100);
    setText('nv-dlss-status', t('nv.dlss.install'));
  }
}

async function driverProfile(action, button) {
  const tag = shownVersion();
  if (!tag) return;
  button.disabled = true;
  try {
    await invoke('nv_profile', { tag, action });
    toast(t(action === 'install' ? 'nv.heap.done' : 'nv.heap.removed'), 'ok');
  } catch (e) {
    if (String(e) === 'cancelled') toast(t('nv.heap.cancelled'), 'err');
    else toast(t('nv.heap.fail') + errText(e), 'err');
  } finally {
    button.disabled = false;
  }
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const events = { 'dlss-progress': dlssProgress };

export const actions = { renderNvPanel };

export function wire() {
  const get = byId('nv-dlss-get');
  if (get) get.addEventListener('click', () => installDlss());
  for (const [id, action] of [['nv-heap-on', 'install'], ['nv-heap-off', 'remove']]) {
    const button = byId(id);
    if (button) button.addEventListener('click', () => driverProfile(action, button));
  }
  const fg = byId('nv-fg');
  if (fg) fg.addEventListener('change', () => saveConfig({ nv_frame_generation: fg.value }));
  const unlock = byId('nv-unlock-on');
  if (unlock) unlock.addEventListener('change', () => saveConfig({ mfg_unlocker: unlock.checked }));
}

// Fragments of the runtime commands' errors, in Spanish. PowerShell 7's refusal reaches the
// page from every road that needs it (start-up, an install, a start).
export const errors = [
  ["PowerShell 7 cannot be downloaded yet: this launcher does not carry the sizes and SHA-256 digests of its parts",
    "PowerShell 7 no se puede descargar todavía: este launcher no lleva los tamaños ni los SHA-256 de sus partes"],
];

export const texts = {
  es: {
    "nv.upscaler": "Escalado: DLSS de NVIDIA",
    "nv.upscaler.note": "Tu RTX puede usar DLSS en lugar de FSR: se elige en el menú F10 del juego («Escalador»). Necesita los archivos de DLSS en la carpeta de la versión.",
    "nv.upscaler.nodlss": "Esta gráfica no es una RTX: DLSS no está disponible y el juego usa AMD FSR.",
    "nv.dlss.ok": "DLSS {v} instalado y comprobado.",
    "nv.dlss.partial": "DLSS está incompleto (falta la generación de fotogramas o Streamline): pulsa «Instalar DLSS» (o JUGAR y se descarga solo).",
    "nv.dlss.missing": "DLSS no está instalado: el juego usará FSR.",
    "nv.dlss.get": "Instalar DLSS",
    "nv.dlss.again": "Instalar DLSS otra vez",
    "nv.license": "DLSS y Streamline son de NVIDIA y se usan con su licencia; los archivos vienen firmados por NVIDIA.",
    "nv.dlss.ask": "El launcher descargará DLSS y Streamline {v} (archivos oficiales firmados por NVIDIA, unos 58 MB) desde la web del proyecto y comprobará cada archivo por SHA-256. ¿Aceptas la licencia de NVIDIA y quieres instalarlos?",
    "nv.dlss.down": "Descargando y verificando DLSS de NVIDIA…",
    "nv.dlss.install": "Comprobado; colocando los archivos…",
    "nv.dlss.done": "DLSS instalado y comprobado.",
    "nv.dlss.fail": "No se pudo instalar DLSS: ",
    "nv.fg.": "La del menú F1 (recomendado)",
    "nv.fg.off": "Apagada",
    "nv.fg.dlss": "DLSS Frame Generation 2X",
    "nv.fg.mfg": "DLSS Multi Frame Generation (RTX 50)",
    "nv.fg.fsr": "AMD FSR 2X",
    "nv.fg.note.": "El juego usa lo elegido en su menú F1.",
    "nv.fg.note.off": "Sin generación de fotogramas: solo los FPS reales.",
    "nv.fg.note.dlss": "DLSS dobla los fotogramas en tu RTX 40 o 50. Necesita DLSS instalado.",
    "nv.fg.note.mfg": "Multi Frame Generation genera hasta 3 fotogramas por cada uno real en tu RTX 50. Necesita DLSS instalado.",
    "nv.fg.note.fsr": "La generación de fotogramas de AMD FSR también funciona en NVIDIA.",
    "nv.fg.note.nogen": " Esta versión no deja elegir el generador desde aquí: si en F1 hay otro, se usa ese.",
    "nv.unlock": "Desbloquear la generación de fotogramas",
    "nv.unlock.note": "Usa el archivo mfg\\winmm.dll de la carpeta de la versión para abrir la generación de fotogramas de NVIDIA.",
    "nv.unlock.missing": "No se encuentra mfg\\winmm.dll en la carpeta de esta versión: el interruptor sigue desactivado.",
    "nv.unlock.ready": "Archivo mfg\\winmm.dll encontrado.",
    "nv.reflex": "NVIDIA Reflex",
    "nv.reflex.note": "Reflex baja la latencia; se activa en el menú F10 del juego («NVIDIA Reflex»).",
    "nv.heap": "Perfil del driver NVIDIA",
    "nv.heap.note": "Sube el shader heap del driver a 2048 MiB solo para este juego; evita tirones al compilar. Windows pide permiso de administrador.",
    "nv.heap.on": "Optimizar el driver",
    "nv.heap.off": "Quitar el perfil",
    "nv.heap.done": "Driver NVIDIA optimizado: shader heap a 2048 MiB para este juego.",
    "nv.heap.removed": "Perfil del driver NVIDIA quitado.",
    "nv.heap.cancelled": "Cancelado: Windows no dio permiso de administrador.",
    "nv.heap.fail": "No se pudo cambiar el driver: ",
  },
  en: {
    "nv.upscaler": "Upscaling: NVIDIA DLSS",
    "nv.upscaler.note": "Your RTX can use DLSS instead of FSR: pick it in the game's F10 menu (“Upscaler”). It needs the DLSS files in the version's folder.",
    "nv.upscaler.nodlss": "This card is not an RTX: DLSS is not available and the game uses AMD FSR.",
    "nv.dlss.ok": "DLSS {v} installed and checked.",
    "nv.dlss.partial": "DLSS is incomplete (frame generation or Streamline missing): press “Install DLSS” (or PLAY and it downloads by itself).",
    "nv.dlss.missing": "DLSS is not installed: the game will use FSR.",
    "nv.dlss.get": "Install DLSS",
    "nv.dlss.again": "Install DLSS again",
    "nv.license": "DLSS and Streamline belong to NVIDIA and are used under its licence; the files come signed by NVIDIA.",
    "nv.dlss.ask": "The launcher will download DLSS and Streamline {v} (official files signed by NVIDIA, about 58 MB) from the project web and check every file with SHA-256. Do you accept the NVIDIA licence and want to install them?",
    "nv.dlss.down": "Downloading and checking NVIDIA DLSS…",
    "nv.dlss.install": "Checked; putting the files in place…",
    "nv.dlss.done": "DLSS installed and checked.",
    "nv.dlss.fail": "DLSS could not be installed: ",
    "nv.fg.": "The F1 menu’s (recommended)",
    "nv.fg.off": "Off",
    "nv.fg.dlss": "DLSS Frame Generation 2X",
    "nv.fg.mfg": "DLSS Multi Frame Generation (RTX 50)",
    "nv.fg.fsr": "AMD FSR 2X",
    "nv.fg.note.": "The game uses what its F1 menu says.",
    "nv.fg.note.off": "No frame generation: real FPS only.",
    "nv.fg.note.dlss": "DLSS doubles the frames on your RTX 40 or 50. It needs DLSS installed.",
    "nv.fg.note.mfg": "Multi Frame Generation makes up to 3 frames for each real one on your RTX 50. It needs DLSS installed.",
    "nv.fg.note.fsr": "AMD FSR frame generation works on NVIDIA too.",
    "nv.fg.note.nogen": " This version does not let the launcher pick the generator: if F1 has another one, that one is used.",
    "nv.unlock": "Unlock frame generation",
    "nv.unlock.note": "Uses the mfg\\winmm.dll file of the version's folder to open NVIDIA frame generation.",
    "nv.unlock.missing": "mfg\\winmm.dll is not in this version's folder: the switch stays disabled.",
    "nv.unlock.ready": "mfg\\winmm.dll found.",
    "nv.reflex": "NVIDIA Reflex",
    "nv.reflex.note": "Reflex lowers latency; turn it on in the game's F10 menu (“NVIDIA Reflex”).",
    "nv.heap": "NVIDIA driver profile",
    "nv.heap.note": "Raises the driver's shader heap to 2048 MiB for this game only; it avoids stutters while compiling. Windows asks for administrator permission.",
    "nv.heap.on": "Optimise the driver",
    "nv.heap.off": "Remove the profile",
    "nv.heap.done": "NVIDIA driver optimised: 2048 MiB shader heap for this game.",
    "nv.heap.removed": "NVIDIA driver profile removed.",
    "nv.heap.cancelled": "Cancelled: Windows did not get administrator permission.",
    "nv.heap.fail": "The driver could not be changed: ",
  },
};
