// The preparation panel, which stays in sight above every view while a version's shader and
// pipeline caches are built (by a start, after an install, or in the background after a
// download), and the cache panel of the play view, which says what the shared cache holds.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { byId, click, el, hasOwn, setShown } from '../core/dom.js';
import { flow } from '../core/flow.js';
import { shownVersion } from '../core/shown.js';
import { versionLabel } from '../core/tags.js';
import { fill, lang, locale, t } from '../core/texts.js';

let cacheState = null;
// The panel shows a background preparation that no foreground one has taken over.
let backgroundPrep = false;

// The two progress texts chosen by the language itself rather than through the text table.
const SCANNING = { es: 'Buscando shaders · archivos revisados ', en: 'Scanning shaders · files checked ' };
const COMPLETE = { es: 'Preparación completada', en: 'Preparation complete' };
const byLang = (pair) => (lang === 'en' ? pair.en : pair.es);

const grouped = (n) => (Number(n) || 0).toLocaleString(locale());

// ---------------------------------------------------------------------------------------------
// The preparation panel
// ---------------------------------------------------------------------------------------------

// The share shown: 0 and 100 as they are, anything between cut down (not rounded) to one
// decimal and never 100, so that only a finished preparation reads 100 %.
function shownFigure(n) {
  if (n === 0 || n === 100) return n;
  // The small allowance keeps a share such as 31.6, held as 31.599999..., from reading 31.5.
  return Math.min(99.9, Math.floor(n * 10 + 1e-9) / 10);
}

// Shows the preparation panel: its text, a share done (null: not known yet, a busy bar), the
// tag being prepared, and whether the report button goes with it.
export function showPrep(text, pct, tag = '', problem = false) {
  setShown('prep-report', problem === true);
  const pending = pct === null || pct === undefined;
  let n = 0;
  if (!pending) {
    const v = Number(pct);
    n = Number.isFinite(v) ? Math.min(100, Math.max(0, v)) : 0;
  }
  const figure = shownFigure(n);
  setShown('prep', true);
  const items = [];
  if (tag) items.push(versionLabel(tag));
  if (!pending && n !== 0) {
    items.push(figure.toLocaleString(locale(), { maximumFractionDigits: 1 }) + ' %');
  }
  if (text) items.push(String(text));
  const line = byId('prep-text');
  if (line) line.textContent = items.join(' · ');
  const bar = byId('prep-bar');
  if (!bar) return;
  bar.classList.toggle('busy', pending);
  bar.style.width = (pending ? 30 : n) + '%';
  const holder = bar.parentElement;
  if (!holder) return;
  if (pending) holder.removeAttribute('aria-valuenow');
  else holder.setAttribute('aria-valuenow', String(figure));
}

// The remaining-time suffix: seconds below a minute and a half, rounded minutes from there on.
export function etaText(s) {
  if (s === null || s === undefined) return '';
  const secs = Number(s);
  if (!Number.isFinite(secs)) return '';
  return t('prep.eta') + (secs >= 90 ? Math.round(secs / 60) + ' min' : secs + ' s');
}

// Where each counted stage sits on the bar: its start and its span, in percent.
const COUNTED = {
  compiling: ['prep.compiling', 10, 80],
  pipelines: ['prep.pipelines', 90, 10],
  translating: ['prep.translating', 0, 100],
  making: ['prep.making', 0, 100],
};

export function preparationProgress(p) {
  if (!p || typeof p !== 'object') return;
  const tag = typeof p.tag === 'string' ? p.tag : '';
  const done = Number(p.done) || 0;
  const total = Number(p.total) || 0;
  const stage = p.stage;
  if (stage === 'start') {
    showPrep(t('prep.start'), null, tag);
  } else if (stage === 'scanning') {
    showPrep(byLang(SCANNING) + String(done), null, tag);
  } else if (stage === 'shaders') {
    showPrep(t('prep.shaders') + String(done), null, tag);
  } else if (stage === 'done') {
    showPrep(byLang(COMPLETE), 100, tag);
  } else if (typeof stage === 'string' && hasOwn(COUNTED, stage)) {
    if (total === 0) {
      showPrep(t('prep.start'), null, tag);
      return;
    }
    const [key, from, span] = COUNTED[stage];
    const f = Math.min(1, done / total);
    const count = grouped(done) + t('prep.of') + grouped(total);
    const eta = done < total ? etaText(p.eta_s) : '';
    showPrep(t(key) + count + eta, Math.min(99.9, from + span * f), tag);
  }
}

// A foreground report is drawn only while the page still shows its preparation as running: the
// event can reach the page after prepare_version has answered, and by then the start road may
// have hidden the panel for the game.
function foregroundProgress(p) {
  if (!flow.preparing) return;
  preparationProgress(p);
}

// The log excerpts of a failed preparation; the failure's own message reaches the panel
// through the flow that ran it.
function preparationFailed(p) {
  const lines = [];
  const parts = p && Array.isArray(p.parts) ? p.parts : [];
  for (const part of parts) {
    if (!part || typeof part !== 'object') continue;
    lines.push('— ' + t('fail.src.' + String(part.source)) + ' —');
    if (Array.isArray(part.lines)) for (const l of part.lines) lines.push(String(l));
  }
  const tail = byId('prep-tail');
  if (tail) tail.textContent = lines.join('\n');
  setShown('prep-tail', lines.length > 0);
}

// A foreground preparation owns the panel: background reports wait until it has ended.
function backgroundProgress(p) {
  if (flow.preparing) return;
  backgroundPrep = true;
  setShown('prep-tail', false);
  setShown('prep-cancel', true);
  setShown('prep-skip', false);
  preparationProgress(p);
}

// The payload is null when the run finished, else its error text ("cancelled" when stopped).
function backgroundEnd(p) {
  if (!backgroundPrep) return;
  backgroundPrep = false;
  if (flow.preparing) return;
  setShown('prep', false);
  if (p === 'cancelled') return;
  if (typeof p === 'string') toast(p, 'err');
  else if (p === null || p === undefined) toast(t('bg.done'), 'ok');
}

// Cancel stops the preparation the panel shows. With none running (the panel tells a failure,
// a stop or a finished preparation) it closes the panel, which would otherwise stay above every
// view until the next start.
function cancelOrClose() {
  if (flow.preparing || backgroundPrep) {
    invoke('cancel_prepare').catch(() => {});
    return;
  }
  setShown('prep', false);
  setShown('prep-tail', false);
}

// ---------------------------------------------------------------------------------------------
// The cache panel
// ---------------------------------------------------------------------------------------------

export async function loadCache() {
  try {
    const answer = await invoke('cache_state', { tag: shownVersion() });
    cacheState = answer && typeof answer === 'object' ? answer : null;
  } catch (e) {
    cacheState = null;
  }
  renderCache();
}

function when(seconds) {
  return new Date((Number(seconds) || 0) * 1000).toLocaleString(locale());
}

// The size of the game's pipeline library: GiB with one decimal (a point in both languages)
// from 1 GiB on, whole MiB below.
function librarySize(bytes) {
  if (bytes >= 1073741824) return (bytes / 1073741824).toFixed(1) + ' GB';
  return Math.round(bytes / 1048576) + ' MB';
}

export function renderCache() {
  const box = byId('cache-state');
  if (!box) return;
  if (cacheState === null) {
    box.replaceChildren();
    setShown('cache-state', false);
    return;
  }
  const c = cacheState;
  setShown('cache-state', true);
  box.replaceChildren(el('b', '', t('cache.title')));
  if (c.in_game === true) {
    const bytes = Number(c.library_bytes) || 0;
    if (bytes !== 0) {
      box.append(el('p', 'small', fill(t('cache.ingame'), {
        mb: librarySize(bytes), when: when(c.library_when),
      })));
    }
    const note = (bytes === 0 ? t('cache.ingame.first') + ' ' : '') + t('cache.kept');
    box.append(el('p', 'muted small', note));
    return;
  }
  const last = c.last && typeof c.last === 'object' ? c.last : null;
  if (!last) {
    box.append(el('p', 'muted small', t('cache.first')));
    return;
  }
  const known = Number(last.pipelines_known) || 0;
  const library = Number(last.library) || 0;
  const items = [fill(t('cache.shaders'), { n: grouped(last.shaders) })];
  if (known !== 0) {
    let pipes = fill(t('cache.pipes'), { ready: grouped(last.pipelines_ready), known: grouped(known) });
    if (library !== 0) pipes += ' (' + fill(t('cache.lib'), { n: grouped(library) }) + ')';
    items.push(pipes);
  }
  items.push(fill(t('cache.last'), { when: when(c.last_when) }) + (last.kind === 'rt' ? t('cache.rt') : ''));
  box.append(el('p', 'small', items.join(' · ')));
  const notes = [];
  if (known === 0) notes.push(t('cache.nopipes'));
  else if (c.mode && c.prepared === false) notes.push(t('cache.new'));
  notes.push(t('cache.kept'));
  box.append(el('p', 'muted small', notes.join(' ')));
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const events = {
  'prepare-progress': foregroundProgress,
  'prepare-failed': preparationFailed,
  'bg-prepare-progress': backgroundProgress,
  'bg-prepare-end': backgroundEnd,
};

export const actions = { showPrep, loadCache };

export function render() {
  renderCache();
}

export function startUp() {
  loadCache();
}

export function wire() {
  click('prep-cancel', cancelOrClose);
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
