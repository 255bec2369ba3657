// The storage view: caches, saved games, settings, the backup folder, the space panel and the
// free-space clean-up. A placeholder until the view lands: the storage state is fetched and
// kept, and the buttons are bound to their final handlers.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { click } from '../core/dom.js';
import { errText } from '../core/texts.js';

let storage = null;
let sizes = null;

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

function renderStorage() {}
function renderSizes() {}
function scanClean() {}
function deleteClean() {}
function scanSizes() {}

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
  click('st-measure', () => loadStorage());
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
  ["could not move the current saves aside", "no se pudieron apartar las partidas actuales"],
  ["could not put the backup's saves in place", "no se pudo poner en su sitio la copia"],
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
    "st.askDelete": "¿Borrar «{what}» ({size})?\n\nEl siguiente arranque vuelve a preparar los shaders (puede tardar). Tus partidas y ajustes no se tocan.",
    "st.deleted": "Caché borrada: {size} liberados. El siguiente arranque prepara los shaders otra vez.",
    "st.backedup": "Copia guardada: {path}",
    "st.askRestore": "¿Restaurar las partidas de «{file}»?\n\nAntes se hace una copia de las partidas actuales y se apartan; no se borra nada.",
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
    "st.askDelete": "Delete “{what}” ({size})?\n\nThe next start prepares the shaders again (it may take a while). Your saved games and settings are not touched.",
    "st.deleted": "Cache deleted: {size} freed. The next start prepares the shaders again.",
    "st.backedup": "Backup saved: {path}",
    "st.askRestore": "Restore the saved games from “{file}”?\n\nThe current saved games are backed up and moved aside first; nothing is deleted.",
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
