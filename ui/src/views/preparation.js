// The preparation panel and the cache panel of the play view. A placeholder until the
// preparation panels land: the cache state is fetched and kept, and `showPrep` is here with
// its final name for the views that report a preparation.
import { invoke } from '../core/bridge.js';
import { setShown } from '../core/dom.js';
import { shownVersion } from './play.js';

let cacheState = null;

// Shows the preparation panel: its text, a share done (null: not known yet), the tag being
// prepared, and whether the report button goes with it.
export function showPrep() {}

export async function loadCache() {
  try {
    cacheState = await invoke('cache_state', { tag: shownVersion() });
  } catch (e) {
    cacheState = null;
  }
  renderCache();
}

function renderCache() {
  if (cacheState === null) setShown('cache-state', false);
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export function render() {
  renderCache();
}

export function startUp() {
  loadCache();
}

export function refreshed() {
  loadCache();
}

export const texts = {
  es: {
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
    "bg.done": "Pipelines de la nueva versión preparados.",
  },
  en: {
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
    "bg.done": "The new version's pipelines are ready.",
  },
};
