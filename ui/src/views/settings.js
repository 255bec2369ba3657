// The settings view: the folders, the launcher's own switches, the texture budgets, the
// texture tables search and the reset to the recommended values.
import { T, invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { $$, byId, setShown, setText } from '../core/dom.js';
import { setKey } from '../core/lang.js';
import { act } from '../core/registry.js';
import {
  allowedOf, cfg, renderChecks, renderSettings, saveConfig, state, takeState,
} from '../core/state.js';
import { versionLabel } from '../core/tags.js';
import { errText, t } from '../core/texts.js';

const RECOMMENDED = [
  ['PELLMAR_MENU_PICTURE', 'series-s-fsr'], ['PELLMAR_MENU_FSR_QUALITY', 'quality'],
  ['PELLMAR_FSR_VERSION', ''], ['PELLMAR_MENU_FRAMEGEN', '2'], ['PELLMAR_ANISOTROPY', '16'],
  ['PELLMAR_FPS_LINE', '1'], ['PELLMAR_PANEL', '0'], ['PELLMAR_AMBIENT_FLOOR', '0'],
  ['PELLMAR_FULLSCREEN', ''], ['PELLMAR_MOUSE_CAPTURE', ''], ['PELLMAR_IME_ENGLISH', ''],
  ['PELLMAR_MOUSE_SENSITIVITY', '1'], ['PELLMAR_MOUSE_INVERT_Y', '0'], ['PELLMAR_FPS_CAP', ''],
  ['PELLMAR_DISCORD_PRESENCE', ''], ['PELLMAR_KEY_A', ''], ['PELLMAR_KEY_B', ''],
  ['PELLMAR_KEY_X', ''], ['PELLMAR_KEY_Y', ''], ['PELLMAR_PAD_A', ''], ['PELLMAR_PAD_B', ''],
  ['PELLMAR_PAD_X', ''], ['PELLMAR_PAD_Y', ''],
];

const RESET_FIELDS = {
  texture_room: 80, texture_reserve_mb: 3072, skip_preparation: false, ray_tracing: false,
  rt_chosen: false, frame_generator: '', hdr_off: false, hdr_on: false, f10: {}, ultrawide: '',
  quality: '',
};

function renderSettingsFolders() {
  const c = cfg();
  const ver = byId('settings-version');
  if (ver) {
    ver.hidden = !c.selected;
    if (c.selected) ver.textContent = t('settings.version') + versionLabel(c.selected);
  }
  const put = (id, v) => { const n = byId(id); if (n) n.value = v == null ? '' : String(v); };
  put('game-dir', c.game_dir);
  put('install-dir', state.versions_path);
  put('tables-path', c.tables_path);
  const check = (id, v) => { const n = byId(id); if (n) n.checked = v; };
  check('skip-prep', c.skip_preparation === true);
  check('skip-intro', c.skip_intro === true);
  check('auto-update', c.auto_update_off !== true);
  put('cpu-build', c.cpu_build || '');
}

function renderSettingsNotes() {
  const own = state.self_contained === true;
  setShown('cap-field', !own);
  setShown('cap-own', own);
  setKey(byId('f1-own'), state.launcher_switches === true ? 'f1.own.switches' : 'f1.own');
}

function renderSettingsPanels() {
  const inGame = state.settings_in_game === true;
  setShown('f1-own', inGame);
  if (inGame) {
    setShown('input-panel', false);
    setShown('settings-note', false);
  } else {
    setShown('input-panel', true);
    setShown('settings-note', true);
  }
  setShown('texture-room-field', state.texture_room_unused !== true);
  setShown('texture-reserve-field', state.texture_reserve_unused !== true);
}

function renderTextureValues() {
  const c = cfg();
  const room = byId('texture-room');
  if (room) room.value = String(c.texture_room);
  setText('texture-room-v', c.texture_room + ' %');
  const reserve = byId('texture-reserve');
  if (reserve) reserve.value = String(c.texture_reserve_mb);
  setText('texture-reserve-v', c.texture_reserve_mb + ' MiB');
}

async function pickFolder(title) {
  const picked = await T.dialog.open({ title, directory: true, multiple: false });
  return typeof picked === 'string' && picked ? picked : null;
}

async function pickGame() {
  let dir;
  try {
    dir = await pickFolder(t('settings.game'));
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  if (!dir) return;
  if (!(await saveConfig({ game_dir: dir }))) return;
  if (state.game_ok === false) toast('game_scarlett_master.exe \u2717', 'err');
  else toast(t('saved'), 'ok');
}

async function setInstallDir(dir) {
  try {
    takeState(await invoke('set_install_dir', { dir }));
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  renderSettings();
  toast(t('install.saved'), 'ok');
}

async function pickInstall() {
  let dir;
  try {
    dir = await pickFolder(t('install.label'));
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  if (dir) await setInstallDir(dir);
}

async function pickTables() {
  let file;
  try {
    file = await T.dialog.open({
      title: t('settings.tables'), directory: false, multiple: false,
      filters: [{ name: 'BCPack', extensions: ['bin'] }],
    });
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  if (typeof file !== 'string' || !file) return;
  if (!(await saveConfig({ tables_path: file }))) return;
  if (cfg().tables_path !== file) toast(t('tables.invalid'), 'err');
  else await findTables(true);
}

// The texture tables search; a quiet one (`loud` false) says nothing when all is well.
async function findTables(loud) {
  let answer;
  try {
    answer = await invoke('detect_tables');
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  takeState(answer && answer.state);
  renderSettings();
  renderChecks();
  const status = answer ? answer.status : '';
  if (status === 'copied') toast(t('tables.copied') + String(answer.path || ''), 'ok');
  else if (status === 'invalid') toast(t('tables.invalid'), 'err');
  else if (status === 'missing') toast(t('tables.missing'), 'err');
  else if (loud) toast(t('tables.ok'), 'ok');
}

async function resetSettings() {
  if (!(await ask(t('reset.ask')))) return;
  const map = {};
  for (const [key, value] of RECOMMENDED) if (allowedOf(key).includes(value)) map[key] = value;
  try {
    takeState(await invoke('save_settings', { settings: map }));
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return;
  }
  const saved = await saveConfig(Object.assign({}, RESET_FIELDS, { f10: {} }));
  renderSettings();
  if (saved) toast(t('saved'), 'ok');
}

async function cpuBuildChanged(value) {
  if (await saveConfig({ cpu_build: value })) toast(t('build.again'), 'ok');
  act('loadReleases');
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export async function beforeFirstDraw() {
  if (state.tables_needed === true && state.tables_ok !== true) await findTables(false);
}

export function renderState() {
  renderSettingsFolders();
  renderSettingsNotes();
  renderSettingsPanels();
  renderTextureValues();
}

export function wire() {
  const on2 = (id, ev, fn) => {
    const node = byId(id);
    if (node) node.addEventListener(ev, () => fn(node));
  };
  on2('experiment', 'change', (n) => saveConfig({ experiment: n.value }));
  on2('cpu-build', 'change', (n) => cpuBuildChanged(n.value));
  on2('skip-prep', 'change', (n) => saveConfig({ skip_preparation: n.checked }));
  on2('skip-intro', 'change', (n) => saveConfig({ skip_intro: n.checked }));
  on2('auto-update', 'change', (n) => saveConfig({ auto_update_off: !n.checked }));
  on2('ray-tracing', 'change', (n) => saveConfig({ ray_tracing: n.checked, rt_chosen: true }));
  on2('texture-room', 'input', (n) => setText('texture-room-v', n.value + ' %'));
  on2('texture-room', 'change', (n) => saveConfig({ texture_room: Number(n.value) }));
  on2('texture-reserve', 'input', (n) => setText('texture-reserve-v', n.value + ' MiB'));
  on2('texture-reserve', 'change', (n) => saveConfig({ texture_reserve_mb: Number(n.value) }));
  on2('pick-game', 'click', pickGame);
  on2('pick-install', 'click', pickInstall);
  on2('reset-install', 'click', () => setInstallDir(''));
  on2('pick-tables', 'click', pickTables);
  on2('find-tables', 'click', () => findTables(true));
  on2('btn-reset', 'click', resetSettings);
  for (const b of $$('[data-folder]')) {
    b.addEventListener('click', () => {
      invoke('open_folder', { which: b.getAttribute('data-folder') })
        .catch((e) => toast(errText(e, { asSent: true }), 'err'));
    });
  }
}

export const texts = {
  es: {
    "s.rt": "Ray tracing",
    "s.fps": "Contador de FPS",
    "s.panel": "Panel de rendimiento (F9)",
    "s.full": "Pantalla completa exclusiva",
    "s.mouse": "Capturar el ratón",
    "s.ime": "Teclado en inglés dentro del juego",
    "s.discord": "Presencia en Discord",
    "s.build": "Compilación para el procesador",
    "s.skip": "No preparar shaders antes de jugar",
    "s.autoupd": "Actualizar el launcher solo",
    "s.autoupdnote": "Al abrirse busca un launcher nuevo en la web del proyecto y se actualiza sin preguntar.",
    "s.cap": "Límite de FPS",
    "s.interior": "Luz de interiores",
    "s.fsrver": "Versión de AMD FSR",
    "s.sens": "Velocidad de la cámara con el ratón",
    "s.invert": "Invertir el eje Y",
    "s.skipnote": "El juego arranca antes pero compila mientras juegas: habrá más tirones al principio.",
    "s.intro": "Saltar los vídeos de inicio",
    "s.intronote": "El juego va directo al menú principal.",
    "settings.rtnote": "Más calidad de luz, sombras y reflejos; cuesta unos 5 FPS. La primera vez prepara sus shaders.",
    "settings.rtwins": "El ray tracing está activado: el modo de prueba no se usa.",
    "settings.rtmissing": "La versión elegida no tiene ningún interruptor de ray tracing que el launcher pueda activar.",
    "settings.title": "Ajustes",
    "settings.folders": "Carpetas",
    "settings.game": "Carpeta del juego (la que tiene game_scarlett_master.exe)",
    "settings.tables": "Tablas de texturas (bcpack-tables.bin)",
    "settings.picture": "Imagen",
    "settings.fsrq": "Calidad de AMD FSR",
    "settings.fg": "Generación de fotogramas",
    "settings.aniso": "Filtrado de texturas",
    "settings.room": "Espacio para texturas (VRAM)",
    "settings.reserve": "Reserva de VRAM para el resto",
    "settings.game.h": "Ajustes del juego",
    "settings.note": "Son los mismos ajustes que el menú F1 del juego y el mismo archivo: lo que cambies aquí aparece en F1 y lo que cambies en F1 aparece aquí. Casi todos se aplican en el siguiente arranque.",
    "settings.exp": "Modo de prueba",
    "settings.expnote": "Solo para probar cosas nuevas de la versión; déjalo en «Ninguno» para jugar normal.",
    "settings.version": "Se muestran los ajustes que acepta la versión elegida: ",
    "key.a": "Tecla de aceptar",
    "key.b": "Tecla de volver",
    "key.x": "Tecla de acción X",
    "key.y": "Tecla de acción Y",
    "key.enter": "Intro (la del juego)",
    "key.space": "Espacio",
    "key.back": "Retroceso (la del juego)",
    "key.xdef": "La del juego",
    "key.ydef": "La del juego",
    "pad.a": "Botón A del mando",
    "pad.b": "Botón B del mando",
    "pad.x": "Botón X del mando",
    "pad.y": "Botón Y del mando",
    "pad.adef": "A (el del juego)",
    "pad.bdef": "B (el del juego)",
    "pad.xdef": "X (el del juego)",
    "pad.ydef": "Y (el del juego)",
    "sens.05": "Lenta (0.5)",
    "sens.1": "Normal (1)",
    "sens.15": "Rápida (1.5)",
    "sens.2": "Muy rápida (2)",
    "sens.3": "Máxima (3)",
    "build.auto": "Automática (según tu procesador)",
    "build.zen2": "AMD Zen 2 o superior",
    "build.generic": "Genérica (cualquier procesador)",
    "build.again": "Guardado. Para aplicarlo, quita e instala otra vez la versión.",
    "g.picture": "Imagen",
    "g.perf": "Rendimiento",
    "g.input": "Ratón, teclado y mando",
    "g.other": "Otros",
    "install.label": "Carpeta de instalación de las versiones",
    "install.default": "Usar la predeterminada",
    "install.note": "Solo las versiones que instales a partir de ahora van a la nueva carpeta; las ya instaladas se quedan donde están.",
    "install.saved": "Carpeta de instalación guardada",
    "interior.game": "Como el juego",
    "interior.low": "Un poco más clara",
    "interior.medium": "Más clara",
    "interior.high": "Mucho más clara",
    "tables.copied": "Tablas BCPack encontradas y colocadas: ",
    "tables.ok": "Tablas BCPack correctas.",
    "tables.invalid": "Ese archivo no es una tabla BCPack válida (tamaño o contenido). Elige tu archivo bcpack-tables.bin.",
    "tables.missing": "No se encontraron tus tablas BCPack. No vienen con el proyecto (no se pueden redistribuir): necesitas tu propio archivo bcpack-tables.bin. Déjalo en Descargas, el Escritorio, Documentos o la carpeta del juego y pulsa «Buscar», o elígelo con «Elegir…».",
    "fsrver.auto": "La de la versión",
    "fsrver.31": "AMD FSR 3.1",
    "fsrver.4": "AMD FSR 4 (RX 9000)",
    "open.game": "Abrir carpeta del juego",
    "open.versions": "Abrir carpeta de versiones",
    "open.logs": "Abrir registros",
    "aniso.game": "La del juego",
    "aniso.16": "Anisotrópico 16x",
    "cap.none": "Sin límite",
    "cap.own": "Límite de FPS: en esta versión se elige en el menú del propio juego (F1).",
    "f1.own": "En esta versión la imagen, AMD FSR, la generación de fotogramas, el filtrado, el ratón, el teclado, el mando y Discord se eligen en el menú del propio juego (F1) y se guardan junto a tus partidas.",
    "f1.own.switches": "En esta versión la imagen, AMD FSR, el filtrado, el ratón, el teclado, el mando y Discord se eligen en el menú del propio juego (F1) y se guardan junto a tus partidas, salvo la generación de fotogramas, el HDR y la calidad de imagen de la página Jugar, que mandan sobre el F1.",
    "reset.ask": "¿Poner TODOS los ajustes en lo recomendado? También los del ratón, las teclas y el mando elegidos en el menú F1.",
  },
  en: {
    "s.rt": "Ray tracing",
    "s.fps": "FPS counter",
    "s.panel": "Performance overlay (F9)",
    "s.full": "Exclusive full screen",
    "s.mouse": "Capture the mouse",
    "s.ime": "English keyboard in the game",
    "s.discord": "Discord presence",
    "s.build": "Processor build",
    "s.skip": "Do not prepare shaders before playing",
    "s.autoupd": "Update the launcher by itself",
    "s.autoupdnote": "When it opens it looks for a new launcher on the project web and updates without asking.",
    "s.cap": "FPS cap",
    "s.interior": "Interior light",
    "s.fsrver": "AMD FSR version",
    "s.sens": "Mouse camera speed",
    "s.invert": "Invert the Y axis",
    "s.skipnote": "The game starts sooner but compiles while you play: expect more stutters at first.",
    "s.intro": "Skip the intro videos",
    "s.intronote": "The game goes straight to the main menu.",
    "settings.rtnote": "Better light, shadows and reflections; costs about 5 FPS. The first time it prepares its shaders.",
    "settings.rtwins": "Ray tracing is on: the test mode is not used.",
    "settings.rtmissing": "The chosen version has no ray tracing switch the launcher could turn on.",
    "settings.title": "Settings",
    "settings.folders": "Folders",
    "settings.game": "Game folder (the one with game_scarlett_master.exe)",
    "settings.tables": "Texture tables (bcpack-tables.bin)",
    "settings.picture": "Picture",
    "settings.fsrq": "AMD FSR quality",
    "settings.fg": "Frame generation",
    "settings.aniso": "Texture filtering",
    "settings.room": "Room for textures (VRAM)",
    "settings.reserve": "VRAM kept for the rest",
    "settings.game.h": "Game settings",
    "settings.note": "These are the game's F1 menu settings and the same file: what you change here shows in F1 and what you change in F1 shows here. Most apply at the next start.",
    "settings.exp": "Test mode",
    "settings.expnote": "Only to try new things of the version; leave it on None to play normally.",
    "settings.version": "Showing the settings the chosen version takes: ",
    "key.a": "Accept key",
    "key.b": "Back key",
    "key.x": "X action key",
    "key.y": "Y action key",
    "key.enter": "Enter (the game's)",
    "key.space": "Space",
    "key.back": "Backspace (the game's)",
    "key.xdef": "The game's",
    "key.ydef": "The game's",
    "pad.a": "Gamepad A button",
    "pad.b": "Gamepad B button",
    "pad.x": "Gamepad X button",
    "pad.y": "Gamepad Y button",
    "pad.adef": "A (the game's)",
    "pad.bdef": "B (the game's)",
    "pad.xdef": "X (the game's)",
    "pad.ydef": "Y (the game's)",
    "sens.05": "Slow (0.5)",
    "sens.1": "Normal (1)",
    "sens.15": "Fast (1.5)",
    "sens.2": "Very fast (2)",
    "sens.3": "Highest (3)",
    "build.auto": "Automatic (by your processor)",
    "build.zen2": "AMD Zen 2 or later",
    "build.generic": "Generic (any processor)",
    "build.again": "Saved. To apply it, remove the version and install it again.",
    "g.picture": "Picture",
    "g.perf": "Performance",
    "g.input": "Mouse, keyboard and gamepad",
    "g.other": "Other",
    "install.label": "Install folder of the versions",
    "install.default": "Use the default",
    "install.note": "Only versions you install from now on go to the new folder; those already installed stay where they are.",
    "install.saved": "Install folder saved",
    "interior.game": "As the game",
    "interior.low": "A little brighter",
    "interior.medium": "Brighter",
    "interior.high": "Much brighter",
    "tables.copied": "BCPack tables found and put in place: ",
    "tables.ok": "BCPack tables are fine.",
    "tables.invalid": "That file is not a valid BCPack table file (size or content). Choose your bcpack-tables.bin.",
    "tables.missing": "Your BCPack tables were not found. They do not come with the project (they cannot be redistributed): you need your own bcpack-tables.bin. Leave it in Downloads, Desktop, Documents or the game folder and press Find, or pick it with Choose….",
    "fsrver.auto": "The version's",
    "fsrver.31": "AMD FSR 3.1",
    "fsrver.4": "AMD FSR 4 (RX 9000)",
    "open.game": "Open game folder",
    "open.versions": "Open versions folder",
    "open.logs": "Open logs",
    "aniso.game": "The game's",
    "aniso.16": "Anisotropic 16x",
    "cap.none": "No cap",
    "cap.own": "FPS cap: in this version it is set in the game's own menu (F1).",
    "f1.own": "In this version the picture, AMD FSR, frame generation, texture filtering, mouse, keyboard, gamepad and Discord are chosen in the game's own menu (F1) and kept beside your saved games.",
    "f1.own.switches": "In this version the picture, AMD FSR, texture filtering, mouse, keyboard, gamepad and Discord are chosen in the game's own menu (F1) and kept beside your saved games, except the Play page's frame generation, HDR and image quality, which override the F1 menu.",
    "reset.ask": "Set ALL settings to the recommended ones? Also the mouse, key and gamepad choices made in the F1 menu.",
  },
};
