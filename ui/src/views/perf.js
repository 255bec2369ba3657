// The performance view. A placeholder until the view lands: the version comparison and the
// run history are fetched and kept.
import { invoke } from '../core/bridge.js';

let perfRows = [];
let perfHistory = [];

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

function renderPerf() {}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'perf';

export function load() {
  loadPerf();
}

export function render() {
  renderPerf();
}

export const texts = {
  es: {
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
  },
  en: {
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
  },
};
