// The saved games view. A placeholder until the view lands: the list is fetched and kept.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { errText } from '../core/texts.js';

let saves = null;

async function loadSaves() {
  try {
    saves = await invoke('list_saves');
    renderSaves();
  } catch (e) {
    toast(errText(e), 'err');
  }
}

function renderSaves() {}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'saves';

export function load() {
  loadSaves();
}

export function render() {
  renderSaves();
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
