// The mods view. A placeholder until the view lands: the menu add-on state is fetched and kept.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { errText } from '../core/texts.js';

let menus = null;

async function loadMods() {
  try {
    menus = await invoke('mods_state');
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
  }
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'mods';

export function load() {
  loadMods();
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
