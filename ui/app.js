'use strict';
// The launcher's page. It reaches the back end only through the bridge the host injects
// (window.__LAUNCHER__); everything that comes back is shown as text, never as markup.

// ---------------------------------------------------------------------------------------------
// Page-wide bindings and helpers
// ---------------------------------------------------------------------------------------------

const T = window.__LAUNCHER__;
const invoke = (name, args) => (args === undefined ? T.invoke(name) : T.invoke(name, args));
const $ = (sel) => document.querySelector(sel);
const $$ = (sel) => Array.from(document.querySelectorAll(sel));
// Ids made from back-end values (option keys, tags) are looked up by id, never via a selector.
const byId = (id) => document.getElementById(String(id));
const hasOwn = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key);

let state = null;
let releases = [];
let filter = 'all';
const busy = new Set();
let lang = 'es';
let analysis = null;

function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

function fps(v) {
  return v === null || v === undefined ? '\u2013' : Number(v).toFixed(1);
}

function fill(text, vars) {
  return String(text).replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) => {
    if (!hasOwn(vars, name)) return whole;
    const v = vars[name];
    return v === null || v === undefined ? whole : String(v);
  });
}

let toastTimer = 0;
function toast(msg, kind = '', ms = 4500) {
  const box = byId('toast');
  if (!box) return;
  box.textContent = String(msg);
  box.className = 'toast' + (kind ? ' ' + kind : '');
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { box.hidden = true; }, ms);
}

async function ask(message) {
  try {
    const yes = await T.dialog.ask(String(message), {
      title: 'PEllmar Morva', kind: 'warning', okLabel: t('yes'), cancelLabel: t('no'),
    });
    return yes === true;
  } catch (e) {
    toast(String(e), 'err');
    return false;
  }
}

function askText(label) {
  return new Promise((resolve) => {
    const dlg = byId('text-dialog');
    const input = byId('text-dialog-input');
    try {
      byId('text-dialog-label').textContent = String(label);
      input.value = '';
      dlg.onclose = () => {
        dlg.onclose = null;
        resolve(dlg.returnValue === 'ok' ? input.value : null);
      };
      dlg.returnValue = '';
      dlg.showModal();
      input.focus();
    } catch (e) {
      dlg.onclose = null;
      resolve(null);
    }
  });
}

// Enter in the name field would press the form's first button, which is Cancel: it confirms.
(function confirmTextDialogOnEnter() {
  const input = byId('text-dialog-input');
  if (!input) return;
  input.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    const dlg = byId('text-dialog');
    if (dlg && dlg.open) dlg.close('ok');
  });
})();

// Which loader a view runs when it is shown; Versions and My PC only while nothing is held.
const VIEW_LOADERS = {
  saves: () => loadSaves(),
  storage: () => loadStorage(),
  versions: () => { if (!releases.length) loadReleases(); },
  pc: () => { if (analysis === null) analyse(); },
  perf: () => loadPerf(),
  mods: () => loadMods(),
  mobile: () => loadMobile(),
  news: () => loadNews(),
};

function show(view) {
  for (const b of $$('.nav[data-view]')) {
    if (b.dataset.view === view) {
      b.classList.add('active');
      b.setAttribute('aria-current', 'page');
    } else {
      b.classList.remove('active');
      b.removeAttribute('aria-current');
    }
  }
  const main = $('main');
  if (main) main.scrollTop = 0;
  for (const v of $$('.view')) v.classList.toggle('active', v.id === 'view-' + view);
  if (hasOwn(VIEW_LOADERS, view)) VIEW_LOADERS[view]();
}

// Calls whose answer nobody waits for: a failure is not shown.
function quiet(promise) {
  if (promise && typeof promise.catch === 'function') promise.catch(() => {});
}

// Event listening is registered once while the script loads and never removed.
function on(event, handler) {
  try {
    quiet(T.listen(event, handler));
  } catch (e) { /* a host without events leaves the page working without them */ }
}

function setText(id, text) {
  const node = byId(id);
  if (node) node.textContent = text;
}

function setShown(id, shown) {
  const node = byId(id);
  if (node) node.hidden = !shown;
}

// Texts in both languages: one base block per language; later blocks merge their own.
const STRINGS = Object.create(null);
STRINGS.es = Object.assign(Object.create(null), {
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
  "st.askDelete": "¿Borrar «{what}» ({size})?\n\nEl siguiente arranque vuelve a preparar los shaders (puede tardar). Tus partidas y ajustes no se tocan.",
  "st.deleted": "Caché borrada: {size} liberados. El siguiente arranque prepara los shaders otra vez.",
  "st.backedup": "Copia guardada: {path}",
  "st.askRestore": "¿Restaurar las partidas de «{file}»?\n\nAntes se hace una copia de las partidas actuales y se apartan; no se borra nada.",
  "st.restored": "Partidas restauradas. Copia de las anteriores: {path}",
  "st.restoredNone": "Partidas restauradas.",
  "st.pickzip": "Elige una copia de partidas (.zip)",
  "m.title": "Jugar en el móvil",
  "m.check": "Comprobar",
  "m.intro": "El juego sigue funcionando en este PC y tú lo ves y lo controlas desde el móvil. Se prepara una sola vez, siguiendo estos pasos. Los que ya están hechos se marcan en verde.",
  "m.sun.h": "Instala Sunshine en este PC",
  "m.sun.p": "Es gratis y envía la imagen al móvil. Al abrirlo la primera vez te pide crear un usuario y una contraseña: apúntalos, los usarás en el paso 3.",
  "m.sun.b": "Descargar Sunshine",
  "m.pad.h": "Instala el driver de mando",
  "m.pad.p": "Para que los botones del móvil lleguen al juego, Sunshine necesita un driver de mando: ViGEmBus (gratis) o el de Sunshine. Es un driver de Windows: lo instalas tú si quieres. Sin él se ve la imagen, pero el juego no recibe el mando.",
  "m.pad.b": "Cómo instalarlo",
  "m.add.h": "Añade el juego a Sunshine",
  "m.add.p": "Escribe el usuario y la contraseña de Sunshine y pulsa «Añadir». No se guardan en ningún sitio.",
  "m.add.b": "Añadir",
  "m.user": "Usuario de Sunshine",
  "m.pass": "Contraseña de Sunshine",
  "m.moon.h": "Instala Moonlight en el móvil",
  "m.moon.p": "Moonlight es gratis para Android e iPhone: es la app que recibe la imagen y manda los botones.",
  "m.moon.b": "Ver Moonlight",
  "m.pin.h": "Empareja el móvil",
  "m.pin.p": "Con el móvil en la misma wifi, abre Moonlight y toca tu PC: te dará un PIN de 4 cifras. Pulsa «Poner el PIN» y escríbelo en la pestaña «PIN» de la página de Sunshine (si el navegador avisa del certificado, es normal: es tu propio PC).",
  "m.pin.b": "Poner el PIN",
  "m.go.h": "Juega",
  "m.go.p": "En Moonlight toca «BY MORVA AMD PORT PC EDITION». El juego se abre solo en el PC, con la versión y los ajustes de «Jugar». Al cerrar el juego, la conexión se corta. Antes, juega una vez en el PC con esa versión para que prepare sus shaders.",
  "m.fps.h": "Fluidez",
  "m.fps.p": "En Moonlight elige 60 FPS y la resolución de tu móvil; con wifi de 5 GHz va mucho mejor.",
  "m.touch.h": "Controles",
  "m.touch.p": "Moonlight pone un mando táctil en pantalla; un mando Bluetooth conectado al móvil también sirve.",
  "m.away.h": "Fuera de casa",
  "m.away.p": "Fuera de tu wifi hace falta abrir puertos o una VPN; mira la ayuda de Sunshine.",
  "m.added": "Listo: «BY MORVA AMD PORT PC EDITION» ya está en Sunshine.",
  "pp.title": "Antes de jugar",
  "pp.allok": "Todo listo para jugar.",
  "pp.running": "Juego cerrado",
  "pp.running.block": "El juego (o una preparación) ya está abierto: ciérralo antes de arrancarlo otra vez.",
  "pp.folder": "Carpeta del juego",
  "pp.folder.warn": "La carpeta del juego ya no tiene game_scarlett_master.exe: elígela otra vez en Ajustes.",
  "pp.ttpf": "Archivos gráficos del juego",
  "pp.ttpf.warn": "data\\ttdb\\graphics\\ttdb_graphics.ttpf falta o no mide 34.411.776 bytes (bytes: {n}): no es la versión 1.0.2.1 del juego o está incompleta; el juego puede cerrarse o verse mal.",
  "pp.appdata0": "appdata0.rpf",
  "pp.appdata0.warn": "Falta appdata0.rpf junto a game_scarlett_master.exe: la carpeta del juego está incompleta y el juego puede cerrarse al arrancar.",
  "pp.disk": "Disco libre: {n} GB",
  "pp.disk.warn": "Quedan {n} GB libres en el disco de las cachés (menos de 10): la preparación de shaders y la memoria virtual de Windows necesitan sitio. Libera espacio.",
  "pp.ram": "RAM libre: {n} GB",
  "pp.ram.warn": "Solo hay {n} GB de RAM libres (menos de 6): el juego reserva entre 9 y 12 GB. Cierra el navegador y otros programas antes de jugar.",
  "pp.commit": "Memoria virtual libre: {n} GB",
  "pp.commit.warn": "Windows solo puede reservar {n} GB más (menos de 8) y el juego reserva entre 9 y 12 GB: puede cerrarse por falta de memoria. Cierra programas o deja que Windows gestione el archivo de paginación.",
  "pp.prepared": "Shaders preparados",
  "pp.prepared.info": "Esta versión aún no está preparada en este modo: el arranque prepara primero los shaders y tarda unos minutos (se hace una vez y se guarda).",
  "pp.driver": "Driver de la gráfica",
  "pp.driver.warn": "Windows no encuentra una gráfica con su driver (solo el adaptador básico): instala el driver de tu gráfica (AMD Software: Adrenalin Edition, o el de NVIDIA o Intel).",
  "pp.unknown": "no se pudo comprobar",
  "pp.firststart": "Pipelines del juego",
  "pp.firststart.info": "La primera partida con esta versión crea todos los pipelines antes de que el juego responda: espera a que termine la cuenta de arriba (unos minutos, una sola vez).",
  "pp.dlls": "DLL de la versión",
  "pp.dlls.warn": "Faltan DLL de esta versión: {files}. El juego puede no arrancar: desinstálala e instálala de nuevo (y revisa si el antivirus las ha apartado).",
  "pp.dlls.ask": "Faltan DLL: {files}. Lo normal es que el juego no arranque; reinstala la versión. ¿Intentar jugar igualmente?",
  "pp.gpu": "Gráfica compatible",
  "pp.gpu.warn": "Tu GPU no es compatible: mínimo RX 6000 (RDNA2). Las RX 5000 (RDNA1) y las tarjetas sin mesh shaders no pueden mover este motor; el juego puede no arrancar o cerrarse.",
  "pp.gpu.ask": "Tu GPU no es compatible: mínimo RX 6000 (RDNA2). El juego puede no arrancar o cerrarse. ¿Jugar de todos modos?",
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
  "rep.offer": "Informe creado. ¿Abrir ahora la incidencia en la web del proyecto?",
  "rep.opened": "Se abrió la web del proyecto: revisa el texto y envíalo tú si quieres.",
  "rep.nozip": "Aún no hay informe: pulsa el paso 1.",
  "rep.copied": "Ruta copiada.",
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
  "last.button": "Última partida: FPS",
  "last.title": "Última partida",
  "last.loading": "Leyendo el registro de la partida…",
  "last.none": "Todavía no hay ningún registro de partida: juega y, al cerrar el juego, aparece aquí.",
  "last.when": "Terminó",
  "last.length": "Duración",
  "last.min": " min",
  "last.setup": "Imagen y modo",
  "last.all": "FPS reales (mediana de todo lo jugado)",
  "last.world": "En el mundo abierto",
  "last.light": "En escenas ligeras (cinemáticas, interiores)",
  "last.low": "Momentos lentos (9 de cada 10 ventanas van por encima)",
  "last.long": "Fotogramas de más de 100 ms (tirones)",
  "last.errors": "Líneas de ERROR en el registro",
  "last.warnings": "Avisos (WARN)",
  "last.share": "{n} % del tiempo",
  "last.breakdown": "Desglose",
  "last.compare": "Comparada con la partida anterior ({when})",
  "last.better": "Mejor que la anterior",
  "last.worse": "Peor que la anterior",
  "last.same": "Igual que la anterior (menos de un 3 % de diferencia)",
  "last.noprev": "No hay una partida anterior jugada con la que comparar.",
  "last.differs": "Ojo: la partida anterior usó otra imagen u otro modo ({what}), así que la comparación no es justa.",
  "last.live": "El juego está abierto: estas cifras son de la partida en curso y pueden estar incompletas.",
  "last.real": "FPS reales: los que dibuja el juego. La generación de fotogramas muestra el doble en pantalla.",
  "last.before": "antes {v}",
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
  "mem.title": "Memoria de vídeo y RAM",
  "mem.auto": "Automático (recomendado)",
  "mem.vram": "VRAM que puede usar el juego",
  "mem.risk": "Por encima del 88 % la tarjeta puede quedarse sin memoria: riesgo de cuelgue del juego o de la gráfica (pantalla negra, reinicio del controlador). Úsalo bajo tu responsabilidad.",
  "mem.kept": "Texturas retenidas (MB, 0 = automático)",
  "mem.stream": "Presupuesto de streaming (MB, 0 = automático)",
  "mem.inflate": "RAM de streaming (MB, 0 = automático)",
  "mem.note": "Se aplican al pulsar JUGAR en V2.2 y posteriores. Valores fuera de rango no se guardan.",
  "mem.reset": "Todo automático",
  "mem.card": "Tarjeta: {mb} MB de VRAM. Si lo ajustas a mano, recomendado: {pct} %.",
  "mem.cardunknown": "No se pudo leer la VRAM de la tarjeta. Recomendado: {pct} %.",
  "mem.range": "Fuera de rango: {min}-{max} MB, o 0 para automático.",
  "mem.tier.low": "Modo VRAM baja: tu tarjeta tiene {gib} GiB (8 GiB o menos). El script no retiene variantes ni pipelines opcionales y deja al motor los niveles de textura.",
  "mem.tier.mid": "Tramo medio de VRAM: {gib} GiB (entre 8 y 15). Textura retenida de 1024 MB; las variantes quad solo con 32 GB de RAM y 12 GiB o más.",
  "mem.tier.high": "Tramo de VRAM alta: {gib} GiB (15 GiB o más). Valores de V2.4.",
  "mem.tier.unknown": "No se pudo leer la VRAM de la tarjeta: el script usa los valores de V2.4.",
  "mem.tier.off": "PELLMAR_VRAM_SAVING=0: el ahorro por VRAM está apagado (valores de V2.4).",
  "mem.tier.noplan": "La versión elegida no tiene tramos de VRAM.",
  "mem.tier.info": "Solo informativo: lo decide el script del motor.",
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
  "settings.note": "Son los mismos ajustes que el menú F1 dentro del juego.",
  "settings.exp": "Modo de prueba",
  "settings.expnote": "Solo para probar cosas nuevas de la versión; déjalo en «Ninguno» para jugar normal.",
  "settings.version": "Se muestran los ajustes que acepta la versión elegida: ",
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
  "fail.title": "La partida con {tag} se cerró con un error antes de empezar",
  "fail.code": "(código {code})",
  "fail.dll": "Falta una DLL: instala Microsoft Visual C++ 2015-2022 x64 y vuelve a probar.",
  "fail.olddll": "Una DLL del sistema es antigua: actualiza Windows y el driver de la gráfica.",
  "fail.cpu": "Tu procesador no tiene una instrucción que usa esta versión: elige una compilación para tu procesador en Ajustes.",
  "fail.crash": "El juego se cerró de golpe (a menudo es el driver de la gráfica): actualízalo y vuelve a probar.",
  "fail.memory": "Windows se quedó sin memoria: cierra programas o amplía el archivo de paginación.",
  "fail.internal": "El juego se paró por un error interno.",
  "fail.error": "El arranque dio un error: las líneas de abajo dicen cuál.",
  "fail.other": "El juego se cerró sin decir por qué.",
  "fail.nothing": "El arranque no dejó nada escrito.",
  "fail.src.script": "Arranque",
  "fail.src.log": "Registro del juego (final)",
  "fail.src.console": "Consola del juego (final)",
  "fail.help": "Si no sabes qué hacer, copia estas líneas y pásalas en Discord.",
  "prep.compiling": "Compilando pipelines (la parte larga): ",
  "prep.cancel": "Cancelar",
  "prep.skip": "Jugar sin esperar",
  "prep.cancelled": "Preparación parada. Lo ya hecho se conserva y la próxima vez sigue desde ahí.",
  "prep.anyway": "Puedes jugar sin preparar: habrá más tirones mientras compila.",
  "prep.start": "Preparando shaders y pipelines de este modo (solo la primera vez)…",
  "prep.shaders": "Preparando shaders: ",
  "prep.pipelines": "Preparando pipelines: ",
  "prep.translating": "Traduciendo shaders · ",
  "prep.making": "Preparando los pipelines de esta versión (los que ya creó el juego): ",
  "prep.of": " de ",
  "prep.eta": " · quedan ~",
  "prep.done": "Preparado.",
  "prep.fail": "La preparación falló: ",
  "pre.fsr": "Faltan los archivos de AMD FSR de esta versión. ¿Descargarlos de la web del proyecto (git.bymorva.com) comprobando su SHA-256? Si cancelas, el juego arranca sin FSR.",
  "pre.fgpic": "La generación de fotogramas está en 2X, pero la imagen elegida no usa FSR y no se activará. ¿Cambiar la imagen a Series S + FSR? Si cancelas, el juego empieza con tu imagen y sin generación de fotogramas.",
  "pre.d3d12": "Tu Windows 10 no llega a Shader Model 6.6 y el juego no puede dibujar. ¿Descargar D3D12Core.dll 1.614 de Microsoft (NuGet) en la carpeta de esta versión? Los archivos de Windows no se tocan.",
  "pre.d3d12.no": "Sin ese archivo lo más probable es que el juego falle. ¿Continuar de todos modos?",
  "pre.rtretry": "No se pudieron descargar los componentes que el juego necesita (no se puede jugar sin ellos). ¿Reintentar? ",
  "pre.rtblock": "JUGAR bloqueado: faltan componentes del juego. Revisa tu conexión y vuelve a pulsar JUGAR.",
  "pre.fetching": "Descargando y comprobando...",
  "pre.fetched": "Instalado y comprobado",
  "pre.fetchfail": "No se pudo instalar. ¿Empezar sin ello? ",
  "pre.rtfail": "No se pudieron descargar las DLL de AMD/Microsoft (revisa la conexión): ",
  "pre.vcruntime": "Falta Microsoft Visual C++ 2015-2022 x64: instálalo desde la web de Microsoft y vuelve a probar. ¿Continuar de todos modos?",
  "pre.cpu": "Esta versión está compilada para AMD Zen 2 o superior y tu procesador no tiene todas sus instrucciones: puede cerrarse. Si la versión ofrece ZIP genérico, desinstálala y vuelve a instalarla. ¿Continuar de todos modos?",
  "pre.cpu3": "Esta versión está compilada para x86-64-v3 (AVX2, BMI2, FMA: Ryzen e Intel desde Haswell) y tu procesador no tiene todas esas instrucciones: lo normal es que se cierre al arrancar. ¿Continuar de todos modos?",
  "cache.title": "Shaders y pipelines guardados",
  "cache.shaders": "Shaders: {n} guardados",
  "cache.pipes": "Pipelines: {ready} de {known} hechos",
  "cache.lib": "{n} en la biblioteca",
  "cache.last": "última preparación: {when}",
  "cache.rt": " (ray tracing)",
  "cache.kept": "Se guardan en tu PC y se reutilizan en cada arranque y entre versiones; el launcher nunca los borra.",
  "cache.first": "Todavía no hay una preparación terminada. La primera prepara todos los shaders del juego y tarda varios minutos: se hace una sola vez y se guarda. Los pipelines se van apuntando mientras juegas y se preparan en el arranque siguiente.",
  "cache.nopipes": "Aún no hay pipelines apuntados: se apuntan mientras juegas, y el siguiente arranque los prepara (ese arranque tarda más).",
  "cache.new": "Esta versión aún no se ha preparado en este modo: su primer arranque repasa los pipelines ya apuntados. Los shaders traducidos se reutilizan si el traductor de la versión no ha cambiado.",
  "cache.ingame": "Pipelines creados y guardados por el juego: {mb} (última vez: {when})",
  "cache.ingame.first": "Todavía no hay pipelines guardados: la primera partida los crea todos antes de que el juego responda (espera a que termine la cuenta de arriba; tarda unos minutos y se hace una sola vez).",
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
  "why.room.full": "80 % de la VRAM para texturas, lo medido con 16 GB.",
  "why.room.low": "Con {vram} GB se deja más VRAM libre para el resto (menos tirones y cierres).",
  "nav.play": "Jugar",
  "nav.versions": "Versiones",
  "nav.settings": "Ajustes",
  "nav.news": "Noticias",
  "nav.pc": "Mi PC",
  "nav.perf": "Rendimiento",
  "nav.web": "Web del proyecto",
  "nav.saves": "Partidas",
  "nav.mobile": "Móvil",
  "nav.mods": "Mods",
  "nav.storage": "Almacenamiento",
  "pc.title": "Analizar mi PC",
  "pc.analyse": "Analizar",
  "pc.note": "Se lee con las herramientas de Windows (DXGI, D3D12, registro). Nada sale de tu PC.",
  "pc.hw": "Tu equipo",
  "pc.rec": "Recomendado para tu PC",
  "pc.check": "Comprobación del sistema",
  "pc.none": "Pulsa «Analizar».",
  "pc.apply": "Aplicar",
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
  "perf.title": "Rendimiento",
  "perf.view": "Ver informe",
  "perf.copy": "Copiar",
  "perf.issue": "Abrir incidencia en la web del proyecto",
  "perf.compare": "Comparar instalaciones",
  "perf.note": "Medido con el registro del propio juego al cerrarlo: FPS reales (mediana de ventanas de 5 s). «Escenas ligeras» = pocas llamadas de dibujo por fotograma (cinemáticas y planos cerrados). El informe no lleva tu nombre, rutas ni identificadores, y nada se envía solo.",
  "perf.none": "Aún no hay partidas medidas: juega desde el launcher y, al cerrar el juego, aparece aquí.",
  "perf.last": "Última partida",
  "perf.noSession": "Aún no hay ninguna partida: juega unos minutos con esta versión y el informe llevará las cifras.",
  "perf.issueNote": "Se abre la web del proyecto con el informe ya escrito: revísalo y envíalo tú si quieres.",
  "key.a": "Tecla de aceptar",
  "key.b": "Tecla de volver",
  "key.x": "Tecla de acción X",
  "key.y": "Tecla de acción Y",
  "key.enter": "Intro (la del juego)",
  "key.space": "Espacio",
  "key.back": "Retroceso (la del juego)",
  "key.xdef": "La del juego",
  "key.ydef": "La del juego",
  "pic.game": "Como en el menú del juego (F10)",
  "pic.1440": "1440p (escena 1080p)",
  "pic.native": "1440p nativo",
  "pic.fsr": "Series S + AMD FSR · recomendado",
  "pic.s": "Series S sin FSR",
  "pic.x": "Series X (por defecto del juego)",
  "pic.1080fsr": "1440p (escena 1080p) + AMD FSR (+FG)",
  "pic.fsr.nv": "Series S + DLSS/FSR · recomendado",
  "pic.1080fsr.nv": "1440p (escena 1080p) + DLSS/FSR (+FG)",
  "profile.label": "Perfil",
  "profile.apply": "Aplicar",
  "profile.save": "Guardar actual…",
  "profile.ok": "Guardar",
  "profile.delete": "Borrar",
  "profile.ask": "Nombre del perfil (guarda imagen, FSR, generación, filtrado, texturas, ray tracing, calidad de imagen y HDR):",
  "profile.applied": "Perfil aplicado",
  "profile.builtin": "Los perfiles del launcher no se borran.",
  "profile.own": "En esta versión los perfiles no cambian nada: todo se elige en el menú del propio juego (F1).",
  "col.version": "Versión",
  "col.mode": "Modo",
  "col.sessions": "Partidas",
  "col.light": "Escenas ligeras",
  "col.world": "Mundo",
  "col.all": "Todo",
  "col.long": ">100 ms",
  "col.errors": "Errores",
  "fps.title": "Resumen de la partida",
  "fps.light": "FPS reales en escenas ligeras (cinemáticas)",
  "fps.world": "FPS reales en el mundo",
  "fps.all": "FPS reales (todo lo jugado)",
  "fps.long": "Fotogramas de más de 100 ms",
  "fps.errors": "Errores en el registro",
  "fps.minutes": "Minutos medidos",
  "fps.nodata": "No se encontraron medidas en el registro (¿partida muy corta?).",
  "lvl.low": "Bajo",
  "lvl.medium": "Medio",
  "lvl.high": "Alto",
  "lvl.recommended": "Recomendado para tu PC",
  "lvl.note": "Un punto de partida según la memoria de tu PC y de tu gráfica, no una medición. Solo cambia lo que se indica y solo cuando pulsas; lo demás se queda como está.",
  "lvl.shadows": "Sombras de luces locales limpias (RX 9000)",
  "lvl.shadowsnote": "Evita sombras en bloques en interiores; las sombras de lámparas tendrán menos detalle. Solo se aplica al poner el nivel Medio o Alto; apagada, esos niveles no tocan esa opción.",
  "lvl.ask": "¿Poner el nivel {level}? Cambia: {changes}. Si cambia la imagen, habrá que preparar los pipelines otra vez.",
  "pad.a": "Botón A del mando",
  "pad.b": "Botón B del mando",
  "pad.x": "Botón X del mando",
  "pad.y": "Botón Y del mando",
  "pad.adef": "A (el del juego)",
  "pad.bdef": "B (el del juego)",
  "pad.xdef": "X (el del juego)",
  "pad.ydef": "Y (el del juego)",
  "clean.title": "Liberar espacio",
  "clean.note": "Solo lo que puso el launcher: versiones no elegidas, descargas a medias y registros de más de 30 días. Nunca las cachés de shaders.",
  "clean.scan": "Buscar",
  "clean.delete": "Borrar lo marcado",
  "clean.ask": "¿Borrar lo marcado? No se puede deshacer.",
  "clean.freed": "Liberado: ",
  "clean.empty": "Nada que liberar.",
  "q.perf": "Rendimiento (AMD FSR)",
  "q.native": "Calidad (nativa, menos FPS)",
  "q.native22": "Calidad (FSR Calidad, 1/1.5)",
  "q.quality": "Calidad",
  "q.balanced": "Equilibrado",
  "q.performance": "Rendimiento",
  "q.perf.nv": "Rendimiento (DLSS/FSR)",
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
  "versions.title": "Versiones",
  "versions.all": "Todas",
  "versions.releases": "Releases",
  "versions.installed": "Instaladas",
  "versions.refresh": "Actualizar",
  "item.picture": "Imagen",
  "item.fsr": "Calidad AMD FSR",
  "item.framegen": "Generación de fotogramas",
  "item.rt": "Ray tracing",
  "item.room": "Espacio para texturas",
  "sens.05": "Lenta (0.5)",
  "sens.1": "Normal (1)",
  "sens.15": "Rápida (1.5)",
  "sens.2": "Muy rápida (2)",
  "sens.3": "Máxima (3)",
  "chk.game": "Carpeta del juego",
  "chk.tables": "Tablas de texturas",
  "chk.pwsh": "PowerShell 7",
  "chk.version": "Versión instalada",
  "build.auto": "Automática (según tu procesador)",
  "build.zen2": "AMD Zen 2 o superior",
  "build.generic": "Genérica (cualquier procesador)",
  "build.again": "Guardado. Para aplicarlo, quita e instala otra vez la versión.",
  "engUpd.btn": "Actualizar",
  "engUpd.keep": "Tus ajustes de F10 y la caché de shaders se conservan, y la versión actual queda instalada para volver atrás (botón «Jugar la anterior»).",
  "engUpd.reprep": "Esta versión cambia el traductor de shaders: su primer arranque los vuelve a preparar (unos minutos, solo la primera vez; después arranca como siempre).",
  "engUpd.launcher": "Esta versión necesita un launcher más nuevo: actualiza el launcher primero.",
  "fg.fsr": "AMD FSR 2X",
  "fg.xess": "XeSS",
  "fg.off": "Apagada",
  "fg.needsUpscaler": "Sin escalador no hay generación de fotogramas: esta imagen lo apaga. Elige AMD FSR o XeSS en «Más opciones del menú del juego».",
  "g.picture": "Imagen",
  "g.perf": "Rendimiento",
  "g.input": "Ratón, teclado y mando",
  "g.other": "Otros",
  "hdr.auto": "Automático (según Windows)",
  "hdr.on": "Siempre activado",
  "hdr.off": "Desactivado (SDR)",
  "hdr.windowsOff": "Windows no tiene el HDR activado: el juego saldrá en SDR. Actívalo en Configuración > Sistema > Pantalla.",
  "install.label": "Carpeta de instalación de las versiones",
  "install.default": "Usar la predeterminada",
  "install.note": "Solo las versiones que instales a partir de ahora van a la nueva carpeta; las ya instaladas se quedan donde están.",
  "install.saved": "Carpeta de instalación guardada",
  "interior.game": "Como el juego",
  "interior.low": "Un poco más clara",
  "interior.medium": "Más clara",
  "interior.high": "Mucho más clara",
  "kind.version": "Versión no elegida",
  "kind.partial": "Descarga a medias",
  "kind.logs": "registros de más de 30 días",
  "kind.marks": "marcas de preparación de versiones que ya no están instaladas",
  "pwsh.busy": "Descargando y verificando PowerShell 7…",
  "pwsh.retry": "PowerShell 7 · Reintentar",
  "pwsh.ready": "PowerShell 7 está listo.",
  "pwsh.error": "No se pudo instalar PowerShell 7. Pulsa Reintentar. ",
  "report.zip": "Crear informe (ZIP)",
  "report.making": "Creando el informe…",
  "report.done": "Informe creado: ",
  "report.ask": "¿Crear un informe para la incidencia? Se guarda como ZIP en Documentos, sin datos personales.",
  "tables.copied": "Tablas BCPack encontradas y colocadas: ",
  "tables.ok": "Tablas BCPack correctas.",
  "tables.invalid": "Ese archivo no es una tabla BCPack válida (tamaño o contenido). Elige tu archivo bcpack-tables.bin.",
  "tables.missing": "No se encontraron tus tablas BCPack. No vienen con el proyecto (no se pueden redistribuir): necesitas tu propio archivo bcpack-tables.bin. Déjalo en Descargas, el Escritorio, Documentos o la carpeta del juego y pulsa «Buscar», o elígelo con «Elegir…».",
  "tier.16": "Perfil recomendado: gráfica de 16 GB o más ({vram} GB). Es la clase del PC de pruebas: los ajustes por defecto.",
  "tier.12": "Perfil recomendado: gráfica de 12 GB ({vram} GB). La misma imagen que por defecto.",
  "tier.8": "Perfil recomendado: gráfica de 8 GB ({vram} GB). La misma imagen, con más VRAM libre para que no haya tirones.",
  "tier.low": "Perfil recomendado: gráfica de menos de 8 GB ({vram} GB). FSR más ligero y menos espacio para texturas; no es el tamaño para el que está hecho el port.",
  "ch.beta": "beta",
  "ch.test": "prueba",
  "ch.candidate": "candidata",
  "fsrver.auto": "La de la versión",
  "fsrver.31": "AMD FSR 3.1",
  "fsrver.4": "AMD FSR 4 (RX 9000)",
  "gpu.label": "Gráfica",
  "gpu.none": "ninguna AMD ni NVIDIA",
  "gpu.warn": "En este PC no se ha encontrado una gráfica {vendor} (hay: {found}). Puedes jugar así, pero el juego podría no arrancar o usar otra gráfica.",
  "mobile.badLogin": "Usuario o contraseña de Sunshine incorrectos.",
  "mobile.noLogin": "Escribe el usuario y la contraseña de Sunshine.",
  "mobile.notRunning": "Sunshine no está abierto en este PC (paso 1).",
  "open.game": "Abrir carpeta del juego",
  "open.versions": "Abrir carpeta de versiones",
  "open.logs": "Abrir registros",
  "prof.quality": "Calidad",
  "prof.performance": "Rendimiento",
  "prof.rt-pretty": "RT bonito",
  "aniso.game": "La del juego",
  "aniso.16": "Anisotrópico 16x",
  "autoupd.now": "Hay un launcher nuevo {v}, se está actualizando…",
  "autoupd.fail": "No se pudo actualizar el launcher solo: ",
  "cap.none": "Sin límite",
  "cap.own": "Límite de FPS: en esta versión se elige en el menú del propio juego (F1).",
  "f1.own": "En esta versión la imagen, AMD FSR, la generación de fotogramas, el filtrado, el ratón, el teclado, el mando y Discord se eligen en el menú del propio juego (F1) y se guardan junto a tus partidas.",
  "f1.own.switches": "En esta versión la imagen, AMD FSR, el filtrado, el ratón, el teclado, el mando y Discord se eligen en el menú del propio juego (F1) y se guardan junto a tus partidas, salvo la generación de fotogramas, el HDR y la calidad de imagen de la página Jugar, que mandan sobre el F1.",
  "menuUpd.btn": "Actualizar menú",
  "menuUpd.done": "Morva Menu actualizado",
  "bg.done": "Pipelines de la nueva versión preparados.",
  "defaults.given": "Nuevo ajuste por defecto: imagen Series S + FSR (o la tuya con FSR) y generación de fotogramas 2X. Puedes cambiarlo cuando quieras.",
  "exp.none": "Ninguno (recomendado)",
  "hero.sub": "Port experimental para AMD",
  "inst.fail": "La instalación falló: ",
  "news.title": "Noticias",
  "own.note": "Esta versión lleva las tablas de texturas dentro y crea sus pipelines en el juego. Las opciones de imagen (FSR, DLSS, generación de fotogramas, límite de FPS) están en el menú del propio juego y se guardan junto a tus partidas; aquí cuenta la consola (Series S o X) de la imagen elegida.",
  "reset.ask": "¿Poner TODOS los ajustes en lo recomendado? También los del ratón, las teclas y el mando elegidos en el menú F1.",
  "rt.off": "Apagado",
  "safe.ask": "La última partida se cerró por un fallo. ¿Arrancar esta vez en modo seguro? Sin generación de fotogramas ni Anti-Lag/Reflex, FSR 3.1 en modo rendimiento, ray tracing al mínimo y texturas un nivel menos. Solo para esta vez: tus ajustes no se cambian. «No» arranca como siempre.",
  "web.moved": "Desde el launcher 2.0.0 las versiones, los componentes y las actualizaciones del launcher se descargan de la web del proyecto (git.bymorva.com). Tus versiones instaladas y tus ajustes siguen igual.",
  "rtPreparing": "Ray tracing: primero se preparan sus shaders (puede tardar unos minutos), luego arranca el juego.",
  "loading": "Cargando…",
  "pick": "Elegir…",
  "findTables": "Buscar",
  "off": "Apagada",
  "updateNow": "Actualizar ahora",
  "updating": "Descargando el launcher…",
  "reset": "Poner lo recomendado",
  "install": "Instalar",
  "installed": "Instalada",
  "remove": "Quitar",
  "notes": "Notas de la versión",
  "beta": "BETA",
  "release": "RELEASE",
  "noZip": "Sin paquete verificable",
  "downloading": "Descargando",
  "extracting": "Comprobando y descomprimiendo",
  "noVersion": "Instala una versión en «Versiones»",
  "started": "Arrancando el juego… se abre su consola.",
  "saved": "Guardado",
  "updateAvail": "Hay un launcher nuevo: ",
  "openReleases": "Abrir descargas",
  "removeAsk": "¿Quitar esta versión instalada?",
  "netErr": "No se pudo contactar con la web del proyecto: ",
  "none": "No hay versiones en esta lista.",
  "latest": "MÁS RECIENTE",
  "newVersion": "Versión nueva: ",
  "installNew": "Instalar la nueva",
  "close": "Cerrar",
  "yes": "Sí",
  "no": "No",
  "unknown": "No se sabe",
  "rollback": "↩ Jugar la anterior: ",
  "copied": "Copiado",
  "engUpd": "Hay un motor nuevo: ",
  "menuUpd": "Hay un Morva Menu nuevo: "
});
STRINGS.en = Object.assign(Object.create(null), {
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
  "st.askDelete": "Delete “{what}” ({size})?\n\nThe next start prepares the shaders again (it may take a while). Your saved games and settings are not touched.",
  "st.deleted": "Cache deleted: {size} freed. The next start prepares the shaders again.",
  "st.backedup": "Backup saved: {path}",
  "st.askRestore": "Restore the saved games from “{file}”?\n\nThe current saved games are backed up and moved aside first; nothing is deleted.",
  "st.restored": "Saved games restored. Backup of the previous ones: {path}",
  "st.restoredNone": "Saved games restored.",
  "st.pickzip": "Choose a saved games backup (.zip)",
  "m.title": "Play on your phone",
  "m.check": "Check",
  "m.intro": "The game keeps running on this PC while you see and control it from your phone. Set it up once with these steps; the ones already done turn green.",
  "m.sun.h": "Install Sunshine on this PC",
  "m.sun.p": "It is free and sends the picture to the phone. The first time you open it, it asks you to create a user name and password: note them down, step 3 needs them.",
  "m.sun.b": "Download Sunshine",
  "m.pad.h": "Install the gamepad driver",
  "m.pad.p": "For the phone’s buttons to reach the game, Sunshine needs a gamepad driver: ViGEmBus (free) or Sunshine’s own. It is a Windows driver, so installing it is your choice. Without it you see the picture, but the game gets no gamepad.",
  "m.pad.b": "How to install it",
  "m.add.h": "Add the game to Sunshine",
  "m.add.p": "Type your Sunshine user name and password and press “Add”. They are not saved anywhere.",
  "m.add.b": "Add",
  "m.user": "Sunshine user name",
  "m.pass": "Sunshine password",
  "m.moon.h": "Install Moonlight on your phone",
  "m.moon.p": "Moonlight is free for Android and iPhone: it is the app that gets the picture and sends the buttons.",
  "m.moon.b": "See Moonlight",
  "m.pin.h": "Pair your phone",
  "m.pin.p": "With the phone on the same Wi-Fi, open Moonlight and tap your PC: it shows a 4-digit PIN. Press “Enter the PIN” and type it in the “PIN” tab of Sunshine’s page (a certificate warning in the browser is normal: it is your own PC).",
  "m.pin.b": "Enter the PIN",
  "m.go.h": "Play",
  "m.go.p": "In Moonlight, tap “BY MORVA AMD PORT PC EDITION”. The game opens on the PC by itself, with the version and settings of “Play”. Closing the game ends the connection. Play that version once on the PC first, so it prepares its shaders.",
  "m.fps.h": "Smoothness",
  "m.fps.p": "In Moonlight choose 60 FPS and your phone's resolution; 5 GHz wifi works much better.",
  "m.touch.h": "Controls",
  "m.touch.p": "Moonlight puts a touch gamepad on the screen; a Bluetooth gamepad paired with the phone works too.",
  "m.away.h": "Away from home",
  "m.away.p": "Outside your wifi you need open ports or a VPN; see the Sunshine help.",
  "m.added": "Done: “BY MORVA AMD PORT PC EDITION” is now in Sunshine.",
  "pp.title": "Before you play",
  "pp.allok": "Everything is ready to play.",
  "pp.running": "Game closed",
  "pp.running.block": "The game (or a preparation) is already running: close it before starting it again.",
  "pp.folder": "Game folder",
  "pp.folder.warn": "The game folder no longer has game_scarlett_master.exe: choose it again in Settings.",
  "pp.ttpf": "Game graphics files",
  "pp.ttpf.warn": "data\\ttdb\\graphics\\ttdb_graphics.ttpf is missing or is not 34,411,776 bytes (bytes: {n}): not version 1.0.2.1 of the game, or incomplete; the game may close or look wrong.",
  "pp.appdata0": "appdata0.rpf",
  "pp.appdata0.warn": "appdata0.rpf is missing beside game_scarlett_master.exe: the game folder is incomplete and the game may close at its start.",
  "pp.disk": "Free disk: {n} GB",
  "pp.disk.warn": "{n} GB are free on the caches' drive (under 10): the shader preparation and Windows' virtual memory need room. Free some space.",
  "pp.ram": "Free RAM: {n} GB",
  "pp.ram.warn": "Only {n} GB of RAM are free (under 6): the game commits 9 to 12 GB. Close the browser and other programs before playing.",
  "pp.commit": "Free virtual memory: {n} GB",
  "pp.commit.warn": "Windows can commit only {n} GB more (under 8) and the game commits 9 to 12 GB: it may close for lack of memory. Close programs or let Windows manage the page file.",
  "pp.prepared": "Shaders prepared",
  "pp.prepared.info": "This version is not prepared in this mode yet: the start prepares the shaders first and takes a few minutes (done once and kept).",
  "pp.driver": "Graphics driver",
  "pp.driver.warn": "Windows finds no graphics card with a driver of its own (only the basic adapter): install your card's driver (AMD Software: Adrenalin Edition, or NVIDIA's or Intel's).",
  "pp.unknown": "could not be checked",
  "pp.firststart": "Game pipelines",
  "pp.firststart.info": "The first session with this version makes every pipeline before the game takes input: wait for the count at the top to finish (a few minutes, once).",
  "pp.dlls": "Version DLLs",
  "pp.dlls.warn": "DLLs of this version are missing: {files}. The game may not start: uninstall it and install it again (and check whether the antivirus took them).",
  "pp.dlls.ask": "Missing DLLs: {files}. The game will most likely not start; install the version again. Try to play anyway?",
  "pp.gpu": "Supported graphics card",
  "pp.gpu.warn": "Your GPU is not supported: RX 6000 (RDNA2) minimum. RX 5000 (RDNA1) and cards without mesh shaders cannot run this engine; the game may not start or may close.",
  "pp.gpu.ask": "Your GPU is not supported: RX 6000 (RDNA2) minimum. The game may not start or may close. Play anyway?",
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
  "rep.offer": "Report created. Open the issue on the project web now?",
  "rep.opened": "The project web opened: read the text and submit it yourself if you want.",
  "rep.nozip": "No report yet: press step 1.",
  "rep.copied": "Path copied.",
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
  "last.button": "Last session: FPS",
  "last.title": "Last session",
  "last.loading": "Reading the session's log…",
  "last.none": "There is no session log yet: play and, when the game closes, it shows here.",
  "last.when": "Ended",
  "last.length": "Length",
  "last.min": " min",
  "last.setup": "Picture and mode",
  "last.all": "Real FPS (median of all that was played)",
  "last.world": "In the open world",
  "last.light": "In light scenes (cutscenes, interiors)",
  "last.low": "Slow moments (9 windows of 10 are above)",
  "last.long": "Frames over 100 ms (stutters)",
  "last.errors": "ERROR lines in the log",
  "last.warnings": "Warnings (WARN)",
  "last.share": "{n} % of the time",
  "last.breakdown": "Breakdown",
  "last.compare": "Compared with the session before ({when})",
  "last.better": "Better than the one before",
  "last.worse": "Worse than the one before",
  "last.same": "The same as the one before (under 3 % apart)",
  "last.noprev": "There is no earlier played session to compare with.",
  "last.differs": "Mind: the session before used another picture or mode ({what}), so the comparison is not a fair one.",
  "last.live": "The game is open: these numbers are of the session in progress and may be incomplete.",
  "last.real": "Real FPS: the frames the game draws. Frame generation shows twice as many on screen.",
  "last.before": "before {v}",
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
  "mem.title": "Video memory and RAM",
  "mem.auto": "Automatic (recommended)",
  "mem.vram": "VRAM the game may use",
  "mem.risk": "Above 88 % the card can run out of memory: risk of a game or graphics hang (black screen, driver reset). Use at your own risk.",
  "mem.kept": "Kept textures (MB, 0 = automatic)",
  "mem.stream": "Stream budget (MB, 0 = automatic)",
  "mem.inflate": "Streaming RAM (MB, 0 = automatic)",
  "mem.note": "Applied when you press PLAY on V2.2 and later. Out-of-range values are not saved.",
  "mem.reset": "All automatic",
  "mem.card": "Card: {mb} MB of VRAM. If you set it by hand, recommended: {pct} %.",
  "mem.cardunknown": "The card’s VRAM could not be read. Recommended: {pct} %.",
  "mem.range": "Out of range: {min}-{max} MB, or 0 for automatic.",
  "mem.tier.low": "Low VRAM mode: your card has {gib} GiB (8 GiB or less). The script keeps no optional variants or pipelines and leaves the texture levels to the engine.",
  "mem.tier.mid": "Middle VRAM stretch: {gib} GiB (between 8 and 15). 1024 MB of kept textures; quad variants only with 32 GB of RAM and 12 GiB or more.",
  "mem.tier.high": "High VRAM stretch: {gib} GiB (15 GiB or more). V2.4 values.",
  "mem.tier.unknown": "The card memory could not be read: the script uses the V2.4 values.",
  "mem.tier.off": "PELLMAR_VRAM_SAVING=0: the VRAM saving is off (V2.4 values).",
  "mem.tier.noplan": "The chosen version has no VRAM stretches.",
  "mem.tier.info": "Information only: the engine script decides.",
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
  "settings.note": "These are the same settings as the in-game F1 menu.",
  "settings.exp": "Test mode",
  "settings.expnote": "Only to try new things of the version; leave it on None to play normally.",
  "settings.version": "Showing the settings the chosen version takes: ",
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
  "fail.title": "The session with {tag} closed with an error before it began",
  "fail.code": "(code {code})",
  "fail.dll": "A DLL is missing: install Microsoft Visual C++ 2015-2022 x64 and try again.",
  "fail.olddll": "A system DLL is too old: update Windows and the graphics driver.",
  "fail.cpu": "Your processor lacks an instruction this version uses: choose a build for your processor in Settings.",
  "fail.crash": "The game crashed (often the graphics driver): update it and try again.",
  "fail.memory": "Windows ran out of memory: close other programs or enlarge the page file.",
  "fail.internal": "The game stopped itself after an internal error.",
  "fail.error": "The start reported an error: the lines below say which.",
  "fail.other": "The game closed without saying why.",
  "fail.nothing": "The start left nothing written.",
  "fail.src.script": "Start",
  "fail.src.log": "Game log (end)",
  "fail.src.console": "Game console (end)",
  "fail.help": "If you do not know what to do, copy these lines and share them on Discord.",
  "prep.compiling": "Compiling pipelines (the long part): ",
  "prep.cancel": "Cancel",
  "prep.skip": "Play without waiting",
  "prep.cancelled": "Preparation stopped. What was done is kept and the next time goes on from there.",
  "prep.anyway": "You can play without preparing: expect more stutters while it compiles.",
  "prep.start": "Preparing this mode's shaders and pipelines (first time only)…",
  "prep.shaders": "Preparing shaders: ",
  "prep.pipelines": "Preparing pipelines: ",
  "prep.translating": "Translating shaders · ",
  "prep.making": "Preparing this version's pipelines (the ones the game made before): ",
  "prep.of": " of ",
  "prep.eta": " · about ",
  "prep.done": "Prepared.",
  "prep.fail": "The preparation failed: ",
  "pre.fsr": "This version's AMD FSR files are missing. Download them from the project web (git.bymorva.com) with their SHA-256 checked? If you cancel, the game starts without FSR.",
  "pre.fgpic": "Frame generation is set to 2X, but the chosen picture does not use FSR, so it will not turn on. Change the picture to Series S + FSR? Cancel starts with your picture and no frame generation.",
  "pre.d3d12": "Your Windows 10 stops below Shader Model 6.6 and the game cannot draw. Download Microsoft's D3D12Core.dll 1.614 (NuGet) into this version's folder? Windows' own files are not touched.",
  "pre.d3d12.no": "Without that file the game will most likely fail. Continue anyway?",
  "pre.rtretry": "The components the game needs could not be downloaded (it cannot be played without them). Retry? ",
  "pre.rtblock": "PLAY blocked: game components are missing. Check your connection and press PLAY again.",
  "pre.fetching": "Downloading and checking...",
  "pre.fetched": "Installed and checked",
  "pre.fetchfail": "It could not be installed. Start without it? ",
  "pre.rtfail": "The AMD/Microsoft DLLs could not be downloaded (check the connection): ",
  "pre.vcruntime": "Microsoft Visual C++ 2015-2022 x64 is missing: install it from Microsoft and try again. Continue anyway?",
  "pre.cpu": "This version is built for AMD Zen 2 or newer and your processor lacks some of its instructions: it may crash. If the version offers a generic ZIP, remove it and install it again. Continue anyway?",
  "pre.cpu3": "This version is built for x86-64-v3 (AVX2, BMI2, FMA: Ryzen and Intel from Haswell on) and your processor lacks some of those instructions: it will most likely close at start. Continue anyway?",
  "cache.title": "Kept shaders and pipelines",
  "cache.shaders": "Shaders: {n} kept",
  "cache.pipes": "Pipelines: {ready} of {known} made",
  "cache.lib": "{n} in the library",
  "cache.last": "last preparation: {when}",
  "cache.rt": " (ray tracing)",
  "cache.kept": "They are kept on your PC and used again at every start and between versions; the launcher never deletes them.",
  "cache.first": "No preparation has finished yet. The first one prepares all the game's shaders and takes several minutes: it is done once and kept. Pipelines are noted while you play and prepared at the next start.",
  "cache.nopipes": "No pipelines noted yet: they are noted while you play, and the next start prepares them (that start takes longer).",
  "cache.new": "This version has not been prepared in this mode yet: its first start goes over the pipelines already noted. Translated shaders are used again if the version's translator has not changed.",
  "cache.ingame": "Pipelines made and kept by the game: {mb} (last time: {when})",
  "cache.ingame.first": "No pipelines kept yet: the first session makes them all before the game takes input (wait for the count at the top to finish; it takes a few minutes and is done once).",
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
  "why.room.full": "80 % of VRAM for textures, as measured with 16 GB.",
  "why.room.low": "With {vram} GB more VRAM is left free for the rest (fewer stutters and crashes).",
  "nav.play": "Play",
  "nav.versions": "Versions",
  "nav.settings": "Settings",
  "nav.news": "News",
  "nav.pc": "My PC",
  "nav.perf": "Performance",
  "nav.web": "Project web",
  "nav.saves": "Saved games",
  "nav.mobile": "Phone",
  "nav.mods": "Mods",
  "nav.storage": "Storage",
  "pc.title": "Analyse my PC",
  "pc.analyse": "Analyse",
  "pc.note": "Read with Windows' own tools (DXGI, D3D12, registry). Nothing leaves your PC.",
  "pc.hw": "Your PC",
  "pc.rec": "Recommended for your PC",
  "pc.check": "System check",
  "pc.none": "Press Analyse.",
  "pc.apply": "Apply",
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
  "perf.title": "Performance",
  "perf.view": "View report",
  "perf.copy": "Copy",
  "perf.issue": "Open an issue on the project web",
  "perf.compare": "Compare installations",
  "perf.note": "Measured from the game's own log when it closes: real FPS (median of 5-second windows). Light scenes = few draws per frame (cutscenes and close shots). The report has no name, paths or identifiers, and nothing is sent by itself.",
  "perf.none": "No measured sessions yet: play from the launcher and, when the game closes, it shows here.",
  "perf.last": "Last session",
  "perf.noSession": "Nothing played yet: play a few minutes with this version and the report will carry the numbers.",
  "perf.issueNote": "The project web opens with the report already written: check it and submit it yourself if you want.",
  "key.a": "Accept key",
  "key.b": "Back key",
  "key.x": "X action key",
  "key.y": "Y action key",
  "key.enter": "Enter (the game's)",
  "key.space": "Space",
  "key.back": "Backspace (the game's)",
  "key.xdef": "The game's",
  "key.ydef": "The game's",
  "pic.game": "As the in-game menu says (F10)",
  "pic.1440": "1440p (1080p scene)",
  "pic.native": "Native 1440p",
  "pic.fsr": "Series S + AMD FSR · recommended",
  "pic.s": "Series S without FSR",
  "pic.x": "Series X (game default)",
  "pic.1080fsr": "1440p (1080p scene) + AMD FSR (+FG)",
  "pic.fsr.nv": "Series S + DLSS/FSR · recommended",
  "pic.1080fsr.nv": "1440p (1080p scene) + DLSS/FSR (+FG)",
  "profile.label": "Profile",
  "profile.apply": "Apply",
  "profile.save": "Save current…",
  "profile.ok": "Save",
  "profile.delete": "Delete",
  "profile.ask": "Profile name (keeps picture, FSR, frame generation, filtering, textures, ray tracing, image quality and HDR):",
  "profile.applied": "Profile applied",
  "profile.builtin": "The launcher's own profiles cannot be deleted.",
  "profile.own": "In this version profiles change nothing: everything is chosen in the game's own menu (F1).",
  "col.version": "Version",
  "col.mode": "Mode",
  "col.sessions": "Sessions",
  "col.light": "Light scenes",
  "col.world": "World",
  "col.all": "All",
  "col.long": ">100 ms",
  "col.errors": "Errors",
  "fps.title": "Session summary",
  "fps.light": "Real FPS in light scenes (cutscenes)",
  "fps.world": "Real FPS in the world",
  "fps.all": "Real FPS (all played)",
  "fps.long": "Frames over 100 ms",
  "fps.errors": "Errors in the log",
  "fps.minutes": "Minutes measured",
  "fps.nodata": "No measurements were found in the log (a very short session?).",
  "lvl.low": "Low",
  "lvl.medium": "Medium",
  "lvl.high": "High",
  "lvl.recommended": "Recommended for your PC",
  "lvl.note": "A starting point by your PC’s and card’s memory, not a measurement. It changes only what is listed and only when you press; the rest stays as it is.",
  "lvl.shadows": "Clean local shadows (RX 9000)",
  "lvl.shadowsnote": "Avoids blocky shadows indoors; lamp shadows will have less detail. It applies only when you set the Medium or High level; turned off, those levels leave that option alone.",
  "lvl.ask": "Set the {level} level? It changes: {changes}. If the picture changes, pipelines have to be prepared again.",
  "pad.a": "Gamepad A button",
  "pad.b": "Gamepad B button",
  "pad.x": "Gamepad X button",
  "pad.y": "Gamepad Y button",
  "pad.adef": "A (the game's)",
  "pad.bdef": "B (the game's)",
  "pad.xdef": "X (the game's)",
  "pad.ydef": "Y (the game's)",
  "clean.title": "Free space",
  "clean.note": "Only what the launcher put there: versions not chosen, unfinished downloads and logs older than 30 days. Never the shader caches.",
  "clean.scan": "Find",
  "clean.delete": "Delete the ticked ones",
  "clean.ask": "Delete the ticked items? This cannot be undone.",
  "clean.freed": "Freed: ",
  "clean.empty": "Nothing to free.",
  "q.perf": "Performance (AMD FSR)",
  "q.native": "Quality (native, fewer FPS)",
  "q.native22": "Quality (FSR Quality, 1/1.5)",
  "q.quality": "Quality",
  "q.balanced": "Balanced",
  "q.performance": "Performance",
  "q.perf.nv": "Performance (DLSS/FSR)",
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
  "versions.title": "Versions",
  "versions.all": "All",
  "versions.releases": "Releases",
  "versions.installed": "Installed",
  "versions.refresh": "Refresh",
  "item.picture": "Picture",
  "item.fsr": "AMD FSR quality",
  "item.framegen": "Frame generation",
  "item.rt": "Ray tracing",
  "item.room": "Room for textures",
  "sens.05": "Slow (0.5)",
  "sens.1": "Normal (1)",
  "sens.15": "Fast (1.5)",
  "sens.2": "Very fast (2)",
  "sens.3": "Highest (3)",
  "chk.game": "Game folder",
  "chk.tables": "Texture tables",
  "chk.pwsh": "PowerShell 7",
  "chk.version": "Installed version",
  "build.auto": "Automatic (by your processor)",
  "build.zen2": "AMD Zen 2 or later",
  "build.generic": "Generic (any processor)",
  "build.again": "Saved. To apply it, remove the version and install it again.",
  "engUpd.btn": "Update",
  "engUpd.keep": "Your F10 settings and the shader cache are kept, and the current version stays installed to go back to (the “Play the previous one” button).",
  "engUpd.reprep": "This version changes the shader translator: its first start prepares the shaders again (a few minutes, first time only; after that it starts as usual).",
  "engUpd.launcher": "This version needs a newer launcher: update the launcher first.",
  "fg.fsr": "AMD FSR 2X",
  "fg.xess": "XeSS",
  "fg.off": "Off",
  "fg.needsUpscaler": "No frame generation without an upscaler: this picture turns it off. Choose AMD FSR or XeSS under “More game menu options”.",
  "g.picture": "Picture",
  "g.perf": "Performance",
  "g.input": "Mouse, keyboard and gamepad",
  "g.other": "Other",
  "hdr.auto": "Automatic (as Windows says)",
  "hdr.on": "Always on",
  "hdr.off": "Off (SDR)",
  "hdr.windowsOff": "Windows HDR is off: the game will run in SDR. Turn it on in Settings > System > Display.",
  "install.label": "Install folder of the versions",
  "install.default": "Use the default",
  "install.note": "Only versions you install from now on go to the new folder; those already installed stay where they are.",
  "install.saved": "Install folder saved",
  "interior.game": "As the game",
  "interior.low": "A little brighter",
  "interior.medium": "Brighter",
  "interior.high": "Much brighter",
  "kind.version": "Version not chosen",
  "kind.partial": "Unfinished download",
  "kind.logs": "logs older than 30 days",
  "kind.marks": "preparation marks of versions no longer installed",
  "pwsh.busy": "Downloading and verifying PowerShell 7…",
  "pwsh.retry": "PowerShell 7 · Retry",
  "pwsh.ready": "PowerShell 7 is ready.",
  "pwsh.error": "Could not install PowerShell 7. Click Retry. ",
  "report.zip": "Create report (ZIP)",
  "report.making": "Creating the report…",
  "report.done": "Report created: ",
  "report.ask": "Create a report for the issue? It is saved as a ZIP in Documents, without personal data.",
  "tables.copied": "BCPack tables found and put in place: ",
  "tables.ok": "BCPack tables are fine.",
  "tables.invalid": "That file is not a valid BCPack table file (size or content). Choose your bcpack-tables.bin.",
  "tables.missing": "Your BCPack tables were not found. They do not come with the project (they cannot be redistributed): you need your own bcpack-tables.bin. Leave it in Downloads, Desktop, Documents or the game folder and press Find, or pick it with Choose….",
  "tier.16": "Recommended profile: a card of 16 GB or more ({vram} GB). The test PC's class: the default settings.",
  "tier.12": "Recommended profile: a 12 GB card ({vram} GB). The same picture as the defaults.",
  "tier.8": "Recommended profile: an 8 GB card ({vram} GB). The same picture, with more VRAM left free against stutters.",
  "tier.low": "Recommended profile: a card under 8 GB ({vram} GB). A lighter FSR and less room for textures; the port is not made for this size.",
  "ch.beta": "beta",
  "ch.test": "test",
  "ch.candidate": "candidate",
  "fsrver.auto": "The version's",
  "fsrver.31": "AMD FSR 3.1",
  "fsrver.4": "AMD FSR 4 (RX 9000)",
  "gpu.label": "Graphics card",
  "gpu.none": "no AMD or NVIDIA card",
  "gpu.warn": "No {vendor} graphics card was found in this PC (found: {found}). You can play like this, but the game may not start or may use another card.",
  "mobile.badLogin": "Wrong Sunshine user name or password.",
  "mobile.noLogin": "Type your Sunshine user name and password.",
  "mobile.notRunning": "Sunshine is not open on this PC (step 1).",
  "open.game": "Open game folder",
  "open.versions": "Open versions folder",
  "open.logs": "Open logs",
  "prof.quality": "Quality",
  "prof.performance": "Performance",
  "prof.rt-pretty": "Pretty RT",
  "aniso.game": "The game's",
  "aniso.16": "Anisotropic 16x",
  "autoupd.now": "There is a new launcher {v}, updating…",
  "autoupd.fail": "The launcher could not update itself: ",
  "cap.none": "No cap",
  "cap.own": "FPS cap: in this version it is set in the game's own menu (F1).",
  "f1.own": "In this version the picture, AMD FSR, frame generation, texture filtering, mouse, keyboard, gamepad and Discord are chosen in the game's own menu (F1) and kept beside your saved games.",
  "f1.own.switches": "In this version the picture, AMD FSR, texture filtering, mouse, keyboard, gamepad and Discord are chosen in the game's own menu (F1) and kept beside your saved games, except the Play page's frame generation, HDR and image quality, which override the F1 menu.",
  "menuUpd.btn": "Update menu",
  "menuUpd.done": "Morva Menu updated",
  "bg.done": "The new version's pipelines are ready.",
  "defaults.given": "New default: Series S + FSR picture (or your own FSR picture) and 2X frame generation. You can change it whenever you like.",
  "exp.none": "None (recommended)",
  "hero.sub": "Experimental AMD port",
  "inst.fail": "The installation failed: ",
  "news.title": "News",
  "own.note": "This version carries the texture tables inside it and makes its pipelines in the game. The picture options (FSR, DLSS, frame generation, FPS cap) are in the game's own menu and are kept beside your saved games; here the console (Series S or X) of the chosen picture is what counts.",
  "reset.ask": "Set ALL settings to the recommended ones? Also the mouse, key and gamepad choices made in the F1 menu.",
  "rt.off": "Off",
  "safe.ask": "The last session ended in a crash. Start in safe mode this time? No frame generation or Anti-Lag/Reflex, FSR 3.1 in performance mode, ray tracing at its lowest and textures one level down. This time only: your settings are not changed. “No” starts as usual.",
  "web.moved": "Since launcher 2.0.0, versions, components and launcher updates are downloaded from the project web (git.bymorva.com). Your installed versions and settings stay as they were.",
  "rtPreparing": "Ray tracing: its shaders are prepared first (this can take a few minutes), then the game starts.",
  "loading": "Loading…",
  "pick": "Choose…",
  "findTables": "Find",
  "off": "Off",
  "updateNow": "Update now",
  "updating": "Downloading the launcher…",
  "reset": "Set the recommended",
  "install": "Install",
  "installed": "Installed",
  "remove": "Remove",
  "notes": "Release notes",
  "beta": "BETA",
  "release": "RELEASE",
  "noZip": "No verifiable package",
  "downloading": "Downloading",
  "extracting": "Checking and extracting",
  "noVersion": "Install a version in \"Versions\"",
  "started": "Starting the game… its console opens.",
  "saved": "Saved",
  "updateAvail": "A new launcher is available: ",
  "openReleases": "Open downloads",
  "removeAsk": "Remove this installed version?",
  "netErr": "Could not reach the project web: ",
  "none": "No versions in this list.",
  "latest": "LATEST",
  "newVersion": "New version: ",
  "installNew": "Install the new one",
  "close": "Close",
  "yes": "Yes",
  "no": "No",
  "unknown": "Unknown",
  "rollback": "↩ Play the previous one: ",
  "copied": "Copied",
  "engUpd": "A new engine is available: ",
  "menuUpd": "A newer Morva Menu is available: "
});

// Known English fragments of back-end errors with their Spanish text, applied in this order.
const ERRORS_ES = [
  ["no saved game of this game was found there (folders named SARC0001~... and so on)", "ahí no hay partidas de este juego (carpetas llamadas SARC0001~… y similares)"],
  ["that is too big to be a saved game of this game: nothing was imported", "es demasiado grande para ser una partida de este juego: no se importó nada"],
  ["the zip holds a name that leaves its folder: nothing was imported", "el zip tiene una ruta que sale de su carpeta: no se importó nada"],
  ["the zip holds a link: nothing was imported", "el zip tiene un enlace: no se importó nada"],
  ["the saved game holds a link: nothing was imported", "la partida tiene un enlace: no se importó nada"],
  ["the zip is damaged: nothing was imported", "el zip está dañado: no se importó nada"],
  ["not a zip file the launcher can read", "no es un zip que el launcher pueda leer"],
  ["choose a folder outside the launcher's copies", "elige una carpeta fuera de las copias del launcher"],
  ["choose a folder or a .zip file", "elige una carpeta o un archivo .zip"],
  ["that file or folder is not there", "ese archivo o carpeta no existe"],
  ["the import failed, nothing was changed", "la importación falló, no se cambió nada"],
  ["a DLL is missing: install Microsoft Visual C++ 2015-2022 x64 and try again", "falta una DLL: instala Microsoft Visual C++ 2015-2022 x64 y vuelve a probar"],
  ["a system DLL is too old: update Windows and the graphics driver", "una DLL del sistema es antigua: actualiza Windows y el driver de la gráfica"],
  ["this processor does not have an instruction this version uses: choose a build for your processor", "tu procesador no tiene una instrucción que usa esta versión: hace falta una compilada para él"],
  ["the preparation crashed (often the graphics driver): update the driver and try again", "la preparación se cerró de golpe (a menudo es el driver de la gráfica): actualízalo y vuelve a probar"],
  ["Windows ran out of memory: close other programs or enlarge the page file", "Windows se quedó sin memoria: cierra programas o amplía el archivo de paginación"],
  ["the preparation stopped itself after an internal error", "la preparación se paró por un error interno"],
  ["the preparation reported an error: its log says which", "la preparación dio un error: su registro dice cuál"],
  ["the preparation failed", "la preparación falló"],
  ["What was finished is kept.", "Lo ya hecho se conserva."],
  ["close the game before preparing", "cierra el juego antes de preparar"],
  ["close the game before changing the saved games", "cierra el juego antes de cambiar las partidas"],
  ["there are no saved games yet", "todavía no hay partidas guardadas"],
  ["the name of the copy is not valid", "el nombre de la copia no es válido"],
  ["the copy failed, nothing was changed", "la copia falló, no se cambió nada"],
  ["close the game first", "cierra antes el juego y la preparación"],
  ["close the game (or wait for the preparation) before installing or removing a version", "cierra el juego primero (o espera a que acabe la preparación) antes de instalar o quitar una versión"],
  ["the game folder does not exist", "esa carpeta del juego no existe"],
  ["this version takes these settings only in the game's F1 menu", "esta versión solo toma estos ajustes en el menú del propio juego (F1)"],
  ["the game is already running", "el juego ya está abierto: ciérralo antes de arrancarlo otra vez"],
  ["no newer launcher", "no hay un launcher más nuevo"],
  ["is not NVIDIA's expected file (size or SHA-256): nothing was installed", "no es el archivo esperado de NVIDIA (tamaño o SHA-256): no se instaló nada"],
  ["unexpected download address", "dirección de descarga inesperada: no se descargó nada"],
  ["this version has no nv-profile", "esta versión no trae nv-profile"],
  ["nv-profile ended with code ", "nv-profile terminó con el código "],
  ["invalid graphics card", "gráfica no válida"],
  ["the download does not match the project web's SHA-256: nothing was changed", "la descarga no coincide con el SHA-256 de la web del proyecto: no se cambió nada"],
  ["unexpected download", "la descarga no es la esperada: no se cambió nada"]
];

// Later blocks add their own texts beside the code that uses them; the later text wins.
function mergeStrings(es, en) {
  Object.assign(STRINGS.es, es);
  Object.assign(STRINGS.en, en);
}

function readLang() {
  try {
    const v = localStorage.getItem('lang');
    return v === 'en' || v === 'es' ? v : 'es';
  } catch (e) {
    return 'es';
  }
}
lang = readLang();

function t(k) {
  const key = String(k);
  const map = hasOwn(STRINGS, lang) ? STRINGS[lang] : null;
  if (map && hasOwn(map, key) && map[key] !== null && map[key] !== undefined) return map[key];
  const es = STRINGS.es;
  if (hasOwn(es, key) && es[key] !== null && es[key] !== undefined) return es[key];
  return key;
}

// Known English fragments of back-end errors, translated where they stand for Spanish.
function errText(e) {
  let s = String(e);
  if (lang !== 'es') return s;
  for (const [en, es] of ERRORS_ES) {
    const at = s.indexOf(en);
    if (at >= 0) s = s.slice(0, at) + es + s.slice(at + en.length);
  }
  return s;
}

function applyLang() {
  document.documentElement.lang = lang;
  for (const node of $$('[data-i18n]')) node.textContent = t(node.getAttribute('data-i18n'));
  for (const node of $$('[data-i18n-ph]')) node.placeholder = t(node.getAttribute('data-i18n-ph'));
  for (const b of $$('.lang button[data-lang]')) {
    const active = b.dataset.lang === lang;
    b.classList.toggle('active', active);
    b.setAttribute('aria-pressed', active ? 'true' : 'false');
  }
  renderChecks();
  renderReleases();
  renderProfiles();
  renderAnalysis();
  renderPerf();
  renderSaves();
  renderCache();
  renderPreplay();
  renderSizes();
  renderStorage();
  renderGpu();
  renderPlayNotes();
  renderF10();
}

function setLang(code) {
  lang = code === 'en' ? 'en' : 'es';
  try { localStorage.setItem('lang', lang); } catch (e) { /* kept for this page only */ }
  applyLang();
}

function locale() {
  return lang === 'en' ? 'en' : 'es';
}

// An element whose key changes at run time keeps the key, so a later relabel follows it.
function setKey(node, key) {
  if (!node) return;
  node.setAttribute('data-i18n', key);
  node.textContent = t(key);
}

// ---------------------------------------------------------------------------------------------
// Window buttons without the system icon font
// ---------------------------------------------------------------------------------------------

// The window buttons hold glyphs of the system's icon font. Where that font is missing (other
// systems than the one it ships with) the glyphs would show as empty boxes, so the page marks
// itself and the style sheet draws the three symbols instead.
function markMissingIconFont() {
  try {
    const ctx = document.createElement('canvas').getContext('2d');
    const glyph = '\uE921\uE922\uE8BB';
    ctx.font = '10px monospace';
    const fallback = ctx.measureText(glyph).width;
    ctx.font = '10px "Segoe Fluent Icons", "Segoe MDL2 Assets", monospace';
    if (ctx.measureText(glyph).width === fallback) document.documentElement.classList.add('no-icon-font');
  } catch (_) { /* keep the glyphs */ }
}
markMissingIconFont();

// ---------------------------------------------------------------------------------------------
// State, saving and the PowerShell 7 assurance
// ---------------------------------------------------------------------------------------------

let refreshing = false;
let refreshTask = null;
let shellTask = null;
let shellError = '';

function takeState(s) {
  if (s && typeof s === 'object') state = s;
}

async function saveSettings(changes) {
  try {
    takeState(await invoke('save_settings', { settings: changes }));
  } catch (e) {
    toast(String(e), 'err');
    return false;
  }
  renderSettings();
  renderChecks();
  return true;
}

async function saveConfig(patch) {
  const config = Object.assign({}, state ? state.config : {}, patch);
  try {
    takeState(await invoke('save_config', { config }));
  } catch (e) {
    toast(errText(e), 'err');
    return false;
  }
  renderSettings();
  renderChecks();
  return true;
}

// One re-read at a time: a caller that comes while one runs gets that one to wait on, so a flow
// that needs a fresh State (the Play button, the end of a run) never goes on with the old one.
function refreshState() {
  if (state === null) return Promise.resolve();
  if (refreshTask) return refreshTask;
  refreshing = true;
  refreshTask = (async () => {
    try {
      takeState(await invoke('get_state'));
      renderSettings();
      renderChecks();
      loadCache();
      loadPreplay();
    } catch (e) {
      // The next focus or visibility change tries again.
    } finally {
      refreshing = false;
      refreshTask = null;
    }
  })();
  return refreshTask;
}

function ensureShell() {
  if (state && state.pwsh_ok === true) return Promise.resolve(true);
  if (shellTask) return shellTask;
  shellError = '';
  shellTask = (async () => {
    let ok = false;
    try {
      const installed = await invoke('ensure_pwsh');
      if (state) state.pwsh_ok = true;
      if (installed === true) toast(t('pwsh.ready'), 'ok');
      ok = true;
    } catch (e) {
      shellError = errText(e);
      toast(t('pwsh.error') + shellError, 'err');
    }
    shellTask = null;
    renderChecks();
    return ok;
  })();
  renderChecks();
  return shellTask;
}

function sayWebMoved() {
  try {
    if (localStorage.getItem('webMoved200') !== null) return;
    localStorage.setItem('webMoved200', '1');
  } catch (e) {
    return;
  }
  toast(t('web.moved'), 'ok', 14000);
}

// ---------------------------------------------------------------------------------------------
// Play panel
// ---------------------------------------------------------------------------------------------

const NO_UPSCALER_PICTURES = ['series-s', '1080p-to-1440p', 'native-1440p', 'series-x'];
let versionSets = null;
let starting = false;
let preparing = false;

function isV22(tag) {
  const m = /^v?(\d+)\.(\d+)\.(\d+)/.exec(String(tag || ''));
  if (!m) return false;
  const major = Number(m[1]);
  const minor = Number(m[2]);
  return major > 2 || (major === 2 && minor >= 2);
}

function versionLabel(tag) {
  return tag === 'v2.2.0' || tag === 'v2.2.0-carreteras' ? 'v2.20' : String(tag);
}

function cfg() {
  return (state && state.config) || {};
}

function shownVersion() {
  const sel = byId('play-version');
  return sel ? sel.value : '';
}

function onNvidia() {
  const g = state && state.gpu;
  return !!(g && g.supported === true && g.vendor === 'NVIDIA');
}

function allowedOf(key) {
  if (!state || !state.allowed || !hasOwn(state.allowed, key)) return [];
  const list = state.allowed[key];
  return Array.isArray(list) ? list : [];
}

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

function settingOf(key) {
  const s = state && state.settings;
  return hasOwn(s, key) ? s[key] : undefined;
}

function noRtSwitch() {
  const tag = shownVersion();
  return !isV22(tag) && tag !== '' && Array.isArray(versionSets) && !versionSets.includes('rt-lite');
}

function showOption(option, shown) {
  if (!option) return;
  option.hidden = !shown;
  option.disabled = !shown;
}

function optionOf(select, value) {
  if (!select) return null;
  for (const o of select.options) if (o.value === value) return o;
  return null;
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

function renderSettings() {
  if (!state) return;
  renderPicture();
  renderGameSettings();
  renderSettingsFolders();
  renderRayTracing();
  renderLaunchControls();
  renderPlayNotes();
  renderF10();
  renderGpu();
  renderSettingsNotes();
  renderProfileRow();
  renderSettingsPanels();
  renderRtNotes();
  renderTextureValues();
  renderMemory();
  setText('launcher-version', 'Launcher v' + (state.launcher_version || ''));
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

function renderChecks() {
  if (!state) return;
  const box = byId('checks');
  if (box) {
    box.textContent = '';
    box.append(chip(state.game_ok === true, t('chk.game'), () => show('settings')));
    if (state.tables_needed === true) {
      box.append(chip(state.tables_ok === true, t('chk.tables'), () => show('settings')));
    }
    const pwshOk = state.pwsh_ok === true;
    const pwshText = pwshOk ? t('chk.pwsh') : shellTask ? t('pwsh.busy') : t('pwsh.retry');
    box.append(chip(pwshOk, pwshText, () => { ensureShell(); }, !!shellTask, pwshOk ? '' : shellError));
    const installed = Array.isArray(state.installed) ? state.installed : [];
    box.append(chip(installed.length > 0, t('chk.version'), () => show('versions')));
  }
  setShown('own-note', state.self_contained === true);
  setShown('tables-field', state.tables_needed === true);
  renderVersionList();
  renderPlayButton();
  renderRollback();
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
  const none = !Array.isArray(state.installed) || state.installed.length === 0;
  b.disabled = preparing || starting || state.game_ok !== true || !!shellTask || none;
}

async function loadExperiments() {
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
  versionSets = list;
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
  const hasRtMode = Array.isArray(versionSets) && versionSets.includes('rt-lite');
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
  setShown('rt-wins', c.ray_tracing === true && hasRtMode && !!c.experiment);
  renderProfiles();
  renderAnalysis();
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
    renderChecks();
  }, (e) => toast(String(e), 'err'));
}

async function versionChanged(value) {
  await saveConfig({ selected: value });
  loadExperiments();
  loadCache();
  loadPreplay();
}

function wirePlay() {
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
  if (play) play.addEventListener('click', () => startGame(shownVersion()));
  for (const node of $$('[data-key]')) {
    node.addEventListener('change', () => saveSettings({ [node.dataset.key]: valueOf(node) }));
  }
}

// ---------------------------------------------------------------------------------------------
// Graphics card step of the play panel
// ---------------------------------------------------------------------------------------------

function renderGpu() {
  if (!state || !state.gpu) return;
  const g = state.gpu;
  const nv = onNvidia();
  setShown('play-amd-profile-field', state.amd_nitidez_supported === true && g.vendor === 'AMD');
  setShown('gpu-field', g.supported === true);
  for (const b of $$('.gpu-pick button[data-gpu]')) {
    const chosen = b.dataset.gpu === g.vendor;
    b.setAttribute('aria-checked', chosen ? 'true' : 'false');
    b.tabIndex = chosen ? 0 : -1;
  }
  const present = Array.isArray(g.present) ? g.present.map(String) : [];
  const warn = byId('gpu-warn');
  if (warn) {
    warn.hidden = !(g.supported === true && !present.includes(g.vendor));
    if (!warn.hidden) {
      warn.textContent = fill(t('gpu.warn'), {
        vendor: g.vendor, found: present.length ? present.join(', ') : t('gpu.none'),
      });
    }
  }
  if (state.launcher_switches === true && nv) setShown('play-fg-field', false);
  const pic = byId('play-picture');
  const suffix = nv ? '.nv' : '';
  setKey(optionOf(pic, 'series-s-fsr'), 'pic.fsr' + suffix);
  setKey(optionOf(pic, '1080p-fsr'), 'pic.1080fsr' + suffix);
  setKey(optionOf(byId('play-quality'), 'performance'), 'q.perf' + suffix);
  setShown('nv-panel', nv);
  if (nv) renderNvPanel();
}

// The NVIDIA panel's own content (DLSS, frame generation, driver profile) is drawn by its section.
function renderNvPanel() {}

function pickGpu(vendor) {
  if (!state || !state.gpu || state.gpu.vendor === vendor) return Promise.resolve(false);
  return saveConfig({ gpu_vendor: vendor });
}

function wireGpu() {
  const buttons = $$('.gpu-pick button[data-gpu]');
  for (const b of buttons) {
    b.addEventListener('click', () => pickGpu(b.dataset.gpu));
    b.addEventListener('keydown', async (ev) => {
      if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(ev.key)) return;
      ev.preventDefault();
      const other = buttons.find((x) => x !== b);
      if (!other) return;
      await pickGpu(other.dataset.gpu);
      other.focus();
    });
  }
}

// Settings a 2.2-or-later version ignores.
function hideDeadV22Settings() {
  if (!state) return;
  const late = isV22(cfg().selected);
  setShown('play-picture-field', !(late && state.picture_modes !== true));
  if (late) {
    setShown('texture-reserve-field', false);
    for (const key of ['PELLMAR_MENU_FSR_QUALITY', 'PELLMAR_MENU_FRAMEGEN']) {
      const node = byId('set-' + key);
      const field = node && node.closest('.field');
      if (field) field.hidden = true;
    }
  }
  setKey(optionOf(byId('play-quality'), 'quality'), late ? 'q.native22' : 'q.native');
}

function renderMemory() {
  hideDeadV22Settings();
  if (!state) return;
  const late = isV22(cfg().selected);
  setShown('mem-panel', late);
  if (late) renderMemoryPanel();
}

// The memory panel's budgets and advice are drawn by its section.
function renderMemoryPanel() {}


// ---------------------------------------------------------------------------------------------
// Game menu (F10) options and launch profiles
// ---------------------------------------------------------------------------------------------

const BUILTIN_PROFILES = ['quality', 'performance', 'rt-pretty'];

// A value's text: the row's own text, else the value's, else the value as it is.
function f10Value(key, value) {
  const own = 'f10.v.' + key + '.' + value;
  if (t(own) !== own) return t(own);
  const plain = 'f10.v.' + value;
  if (t(plain) !== plain) return t(plain);
  return String(value);
}

function f10Label(key) {
  const k = 'f10.k.' + key;
  return t(k) === k ? String(key) : t(k);
}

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

function renderProfiles(keep) {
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
  renderChecks();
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
    toast(String(e), 'err');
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
    toast(String(e), 'err');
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

function renderRollback() {
  const b = byId('btn-rollback');
  if (!b || !state) return;
  const tag = rollbackTarget();
  b.hidden = !tag || preparing;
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
  renderChecks();
  const sel = byId('play-version');
  if (sel) sel.value = tag;
  loadExperiments();
  startGame(tag);
}

function wireProfiles() {
  const click = (id, fn) => {
    const node = byId(id);
    if (node) node.addEventListener('click', fn);
  };
  click('f10-reset', () => saveConfig({ f10: {} }));
  click('profile-apply', applyProfile);
  click('profile-save', saveProfile);
  click('profile-delete', deleteProfile);
  click('btn-rollback', rollback);
  click('btn-last-run', () => showLastRun());
}

// ---------------------------------------------------------------------------------------------
// Settings view
// ---------------------------------------------------------------------------------------------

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
  try { dir = await pickFolder(t('settings.game')); } catch (e) { toast(String(e), 'err'); return; }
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
  try { dir = await pickFolder(t('install.label')); } catch (e) { toast(String(e), 'err'); return; }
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
    toast(String(e), 'err');
    return;
  }
  if (typeof file !== 'string' || !file) return;
  if (!(await saveConfig({ tables_path: file }))) return;
  if (cfg().tables_path !== file) toast(t('tables.invalid'), 'err');
  else await findTables(true);
}

async function findTables(loud) {
  let answer;
  try {
    answer = await invoke('detect_tables');
  } catch (e) {
    toast(String(e), 'err');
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
    toast(String(e), 'err');
    return;
  }
  const saved = await saveConfig(Object.assign({}, RESET_FIELDS, { f10: {} }));
  renderSettings();
  if (saved) toast(t('saved'), 'ok');
}

async function cpuBuildChanged(value) {
  if (await saveConfig({ cpu_build: value })) toast(t('build.again'), 'ok');
  loadReleases();
}

function wireSettings() {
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
        .catch((e) => toast(String(e), 'err'));
    });
  }
}

mergeStrings({
  "settings.note": "Son los mismos ajustes que el menú F1 del juego y el mismo archivo: lo que cambies aquí aparece en F1 y lo que cambies en F1 aparece aquí. Casi todos se aplican en el siguiente arranque."
}, {
  "settings.note": "These are the game's F1 menu settings and the same file: what you change here shows in F1 and what you change in F1 shows here. Most apply at the next start."
});

// ---------------------------------------------------------------------------------------------
// Versions view and news
// ---------------------------------------------------------------------------------------------

// A card's progress bar; tags carry dots, which the id does not.
function barId(tag) {
  return 'bar-' + String(tag).replace(/\./g, '_');
}

// The first stable row in the back end's order (newest first).
function latestRelease() {
  return releases.find((row) => row && !row.prerelease) || null;
}

function installedTags() {
  return state && Array.isArray(state.installed) ? state.installed : [];
}

// "2026-12-16" is a calendar day: read it as local, so no time zone moves it to the day before.
function releaseDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(text));
  const day = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(String(text));
  return Number.isNaN(day.getTime()) ? String(text) : day.toLocaleDateString(locale());
}

function releaseFacts(row) {
  const facts = [versionLabel(row.tag)];
  if (row.published) facts.push(releaseDate(row.published));
  const size = Number(row.zip_size) || 0;
  if (size > 0) {
    const mib = (size / 1048576).toLocaleString(locale(), {
      minimumFractionDigits: 1, maximumFractionDigits: 1,
    });
    facts.push(mib + ' MB');
  }
  return facts.join(' · ');
}

function cardButton(label, onClick) {
  const b = el('button', 'ghost', label);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

function releaseCard(row, latest, installed) {
  const tag = String(row.tag);
  const card = el('div', 'panel release');

  const head = el('div');
  head.append(el('h4', '', String(row.name ?? tag)));
  const meta = el('div', 'meta');
  meta.append(row.prerelease ? el('span', 'badge beta', t('beta')) : el('span', 'badge rel', t('release')));
  meta.append(' ' + releaseFacts(row) + ' ');
  if (latest) meta.append(el('span', 'badge rel', t('latest')));
  if (installed) meta.append(el('span', 'badge inst', t('installed')));
  head.append(meta);

  const actions = el('div', 'actions');
  if (installed) {
    actions.append(cardButton(t('remove'), () => removeRelease(tag)),
      cardButton(t('play.button'), () => playRelease(tag)));
  } else {
    const installable = row.installable === true;
    const b = cardButton(t(installable ? 'install' : 'noZip'), () => install(tag));
    b.disabled = !installable || busy.has(tag);
    actions.append(b);
  }

  const bar = el('div', 'bar');
  bar.id = barId(tag);
  bar.append(el('div'));
  bar.hidden = !busy.has(tag);

  const notes = el('details');
  notes.append(el('summary', '', t('notes')), el('pre', 'release-notes', String(row.notes ?? '')));

  card.append(head, actions, bar, notes);
  return card;
}

function renderReleases() {
  const list = byId('release-list');
  if (!list) return;
  list.replaceChildren();
  const latest = latestRelease();
  const installed = installedTags();
  const shown = releases.filter((row) => filter === 'all' ||
    (filter === 'release' && !row.prerelease) ||
    (filter === 'installed' && installed.includes(row.tag)));
  if (!shown.length) {
    list.append(el('p', 'muted', t(releases.length ? 'none' : 'loading')));
    return;
  }
  for (const row of shown) list.append(releaseCard(row, row === latest, installed.includes(row.tag)));
}

async function loadReleases(force = false) {
  try {
    const answer = await invoke('list_releases', { lang, force: !!force });
    if (Array.isArray(answer)) releases = answer;
    renderReleases();
    showNewVersion();
  } catch (e) {
    if (!releases.length) {
      const list = byId('release-list');
      if (list) list.replaceChildren(el('p', 'muted', t('netErr') + String(e)));
    }
    toast(t('netErr') + String(e), 'err');
  }
}

async function removeRelease(tag) {
  if (!(await ask(t('removeAsk')))) return;
  try {
    takeState(await invoke('uninstall_release', { tag }));
  } catch (e) {
    toast(errText(e), 'err');
    return;
  }
  renderChecks();
  renderReleases();
}

function playRelease(tag) {
  const select = byId('play-version');
  if (select) select.value = tag;
  saveConfig({ selected: tag });
  show('play');
}

// The foreground preparation that follows the install of a 2.2-or-later version. Yields true
// only when the preparation ran through, which is when the install's success is toasted.
async function prepareAfterInstall(tag) {
  if (!(await ensureShell()) || preparing || starting) return false;
  show('play');
  preparing = true;
  const play = byId('btn-play');
  if (play) play.disabled = true;
  setShown('prep-skip', false);
  setShown('prep-cancel', true);
  setShown('prep-tail', false);
  showPrep(t('prep.start'), null, tag);
  try {
    if (!(await ensureRuntime(tag))) {
      showPrep(t('pre.rtblock'), 0);
      return false;
    }
    try {
      await invoke('prepare_version', { tag });
    } catch (e) {
      if (String(e) === 'cancelled') {
        showPrep(t('prep.cancelled'), 0);
      } else {
        repProblem = String(e);
        showPrep(t('prep.fail') + errText(e), 0, '', true);
      }
      return false;
    }
    return true;
  } finally {
    preparing = false;
    setShown('prep-cancel', false);
    renderChecks();
  }
}

async function install(tag) {
  tag = String(tag);
  // A second call for a tag already being installed would end that install's busy mark early.
  if (busy.has(tag)) return;
  busy.add(tag);
  renderReleases();
  try {
    takeState(await invoke('install_release', { tag }));
    await saveConfig({ selected: tag });
    let done = true;
    if (isV22(tag) && state && state.game_ok === true) {
      const status = await invoke('prepare_status', { tag });
      if (!(status && status.prepared === true)) done = await prepareAfterInstall(tag);
    }
    if (done) toast(versionLabel(tag) + ' \u2713', 'ok');
  } catch (e) {
    toast(errText(e), 'err');
    repProblem = String(e);
    showPrep(t('inst.fail') + errText(e), 0, '', true);
  } finally {
    busy.delete(tag);
    renderReleases();
    renderChecks();
    showNewVersion();
    loadExperiments();
  }
}

on('install-progress', (p) => {
  if (!p || typeof p !== 'object') return;
  const bar = byId(barId(p.tag));
  const fillNode = bar && bar.firstElementChild;
  if (!fillNode) return;
  bar.hidden = false;
  const total = Number(p.total) || 0;
  const pct = total !== 0 ? Math.min(100, ((Number(p.done) || 0) / total) * 100) : 0;
  if (p.stage === 'download') {
    fillNode.style.width = pct + '%';
    bar.title = t('downloading') + ' ' + Math.round(pct) + ' %';
  } else {
    fillNode.style.width = '100%';
    bar.title = t('extracting');
  }
});

// The notes are shown as the plain text they are: the first line as the heading, the rest as
// one block, with no Markdown drawn.
async function loadNews() {
  const box = byId('news');
  if (!box) return;
  box.replaceChildren(el('p', 'muted', t('loading')));
  try {
    const lines = String(await invoke('latest_news', { lang })).trim().split(/\r?\n/);
    box.replaceChildren(el('h1', '', lines[0]), el('div', 'news-body', lines.slice(1).join('\n').trim()));
  } catch (e) {
    box.replaceChildren(el('p', 'muted', t('netErr') + String(e)));
  }
}

// ---------------------------------------------------------------------------------------------
// The other views: their loaders fetch and keep the answers; each view's section draws them.
// ---------------------------------------------------------------------------------------------

mergeStrings({
  "pc.apply": "Aplicar este perfil",
  "why.room.full": "80 % de la VRAM para texturas, el valor por defecto (medido con 16 GB)."
}, {
  "pc.apply": "Apply this profile",
  "why.room.full": "80 % of the VRAM for textures, the default (measured with 16 GB)."
});
mergeStrings({
  "clean.note": "Solo lo que se puede borrar con seguridad: versiones no elegidas, descargas a medias, registros de más de 30 días y marcas de preparación de versiones que ya no están. Nunca las partidas guardadas, los ajustes ni las cachés de shaders. No se puede borrar con el juego abierto."
}, {
  "clean.note": "Only what is safe to delete: versions not chosen, unfinished downloads, logs older than 30 days and preparation marks of versions that are gone. Never the saved games, the settings or the shader caches. Nothing can be deleted while the game is open."
});
// Errors of the storage commands.
ERRORS_ES.push(
  ["a shader preparation is running: wait for it or cancel it first", "hay una preparación de shaders en marcha: espera a que acabe o cancélala"],
  ["that cache is a link to another folder: delete it by hand", "esa caché es un enlace a otra carpeta: bórrala a mano"],
  ["could not delete everything (a file may be in use)", "no se pudo borrar todo (algún archivo está en uso)"],
  ["that file is not a backup of saved games made by the launcher (no saves folder inside)", "ese archivo no es una copia de partidas del launcher (no tiene carpeta saves)"],
  ["that backup holds no saved game of this game", "esa copia no tiene partidas de este juego"],
  ["the backup could not be written", "no se pudo escribir la copia"],
  ["cannot make the backup folder", "no se puede crear la carpeta de copias"],
  ["could not move the current saves aside", "no se pudieron apartar las partidas actuales"],
  ["could not put the backup's saves in place", "no se pudo poner en su sitio la copia"]
);

let saves = null;
let storage = null;
let perfRows = [];
let perfHistory = [];
let menus = null;
let mobile = null;
let cacheState = null;
let preplay = [];
let sizes = null;

async function loadSaves() {
  try {
    saves = await invoke('list_saves');
    renderSaves();
  } catch (e) {
    toast(errText(e), 'err');
  }
}

async function loadStorage() {
  let backups = null;
  try { backups = localStorage.getItem('backupDir'); } catch (e) { backups = null; }
  try {
    storage = await invoke('storage_state', { measure: true, backups: backups || null });
    renderStorage();
  } catch (e) {
    toast(errText(e), 'err');
  }
}

async function analyse() {
  try {
    analysis = await invoke('analyse_pc');
    renderAnalysis();
  } catch (e) {
    toast(String(e), 'err');
  }
}

async function loadPerf() {
  try {
    const [rows, hist] = await Promise.all([invoke('compare_versions'), invoke('history')]);
    perfRows = Array.isArray(rows) ? rows : [];
    perfHistory = Array.isArray(hist) ? hist : [];
  } catch (e) {
    perfRows = [];
  }
  renderPerf();
}

async function loadMods() {
  try {
    menus = await invoke('mods_state');
  } catch (e) {
    toast(String(e), 'err');
  }
}

async function loadMobile() {
  try {
    mobile = await invoke('mobile_state');
  } catch (e) {
    toast(String(e), 'err');
  }
}

async function loadCache() {
  try {
    cacheState = await invoke('cache_state', { tag: shownVersion() });
  } catch (e) {
    cacheState = null;
  }
  renderCache();
}

async function loadPreplay() {
  try {
    const answer = await invoke('preplay_checks', { tag: shownVersion() });
    preplay = Array.isArray(answer) ? answer : [];
  } catch (e) {
    preplay = [];
  }
  renderPreplay();
  return preplay;
}

// Drawings owned by the views' own sections; each returns at once while it has nothing to draw.
function renderAnalysis() {}
function renderPerf() {}
function renderSaves() {}
function renderCache() { if (cacheState === null) setShown('cache-state', false); }
function renderPreplay() { if (!preplay.length) setShown('preplay', false); }
function renderSizes() {}
function renderStorage() {}
function showNewVersion() {}
function showLastRun() {}
function checkUpdate() {}
function startGame(tag) { return tag; }
function addToSunshine() {}
function showPrep() {}
// The raw text of the last problem, offered by the issue report.
let repProblem = '';
function ensureRuntime() { return Promise.resolve(true); }
function scanClean() {}
function deleteClean() {}
function scanSizes() {}

// ---------------------------------------------------------------------------------------------
// Binding and start-up
// ---------------------------------------------------------------------------------------------

function ambient() {
  const rest = document.hidden || !document.hasFocus();
  document.documentElement.classList.toggle('still', rest);
}

function wire() {
  const win = T.window;
  const click = (id, fn) => {
    const node = byId(id);
    if (node) node.addEventListener('click', fn);
  };
  click('btn-min', () => quiet(win.minimize()));
  click('btn-max', () => quiet(win.toggleMaximize()));
  click('btn-close', () => quiet(win.close()));
  for (const b of $$('.nav[data-view]')) b.addEventListener('click', () => show(b.dataset.view));
  click('btn-discord', () => quiet(invoke('open_link', { which: 'discord' })));
  click('btn-web', () => quiet(invoke('open_link', { which: 'web' })));
  for (const b of $$('[data-link]')) {
    b.addEventListener('click', () => quiet(invoke('open_link', { which: b.getAttribute('data-link') })));
  }
  click('m-add', () => addToSunshine());
  click('m-refresh', () => loadMobile());
  for (const b of $$('.lang button[data-lang]')) b.addEventListener('click', () => setLang(b.dataset.lang));
  window.addEventListener('focus', () => refreshState());
  document.addEventListener('visibilitychange', () => { if (!document.hidden) refreshState(); });
  window.addEventListener('focus', ambient);
  window.addEventListener('blur', ambient);
  document.addEventListener('visibilitychange', ambient);
  ambient();
  wirePlay();
  wireGpu();
  wireProfiles();
  wireSettings();
  for (const b of $$('.tab[data-filter]')) {
    b.addEventListener('click', () => {
      filter = b.dataset.filter;
      for (const x of $$('.tab[data-filter]')) x.classList.toggle('active', x === b);
      renderReleases();
    });
  }
  click('btn-refresh', () => loadReleases(true));
  click('btn-analyse', () => analyse());
  click('st-measure', () => loadStorage());
  click('btn-last-run2', () => showLastRun());
  click('clean-scan', () => scanClean());
  click('clean-delete', () => deleteClean());
  click('size-scan', () => scanSizes());
  click('fps-close', () => byId('fps-dialog').close());
}

async function startUp() {
  let given = false;
  try {
    given = (await invoke('give_default_picture')) === true;
  } catch (e) {
    given = false;
  }
  wire();
  try {
    takeState(await invoke('get_state'));
  } catch (e) {
    return;
  }
  if (!state) return;
  if (state.tables_needed === true && state.tables_ok !== true) await findTables(false);
  renderSettings();
  applyLang();
  if (given) toast(t('defaults.given'), 'ok');
  else sayWebMoved();
  ensureShell();
  checkUpdate();
  setInterval(checkUpdate, 4 * 60 * 60 * 1000);
  loadExperiments();
  loadReleases();
  loadCache();
  loadPreplay();
}

startUp();
