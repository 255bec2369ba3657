// The versions view: the release cards of the forge's list, their install with a progress bar,
// removal, and the preparation that follows the install of a 2.2-or-later version.
import { invoke } from '../core/bridge.js';
import { ask, toast } from '../core/dialogs.js';
import { $$, byId, click, drawOnFrame, dropFrameDraw, el, setShown } from '../core/dom.js';
import { flow } from '../core/flow.js';
import { show } from '../core/nav.js';
import { act } from '../core/registry.js';
import { noticeShownVersion } from '../core/shown.js';
import { ensureShell, readState, renderChecks, renderSettings, saveConfig, state, takeState } from '../core/state.js';
import { isV22, versionLabel } from '../core/tags.js';
import { errText, lang, locale, t } from '../core/texts.js';

let releases = [];
let filter = 'all';

// Installs this page did not start (another tab's, or this page's own from before a reload),
// learnt from their progress events: tag -> the timer that gives up on them. Such a tag is
// also in `flow.installing`, so its card shows the install under way and offers no Install.
const elsewhere = new Map();
// No event marks a failed install: an install elsewhere that has sent nothing for this long is
// taken as ended. Should it still run, its next event marks it again, and an Install meanwhile
// is refused by the back end as busy.
const QUIET_MS = 60000;
// Between an install's one "extract" event and its "done" nothing is sent, for as long as the
// unpacking takes: a tag seen unpacking keeps its mark until "done", a State that lists it as
// installed, or this much longer quiet (an unpacking that failed sends nothing more).
const unpacking = new Set();
const UNPACK_QUIET_MS = 20 * 60000;
// The last progress of each of the page's own installs. Events come apart from the answers, so
// some of an install's may come after it has answered: those that go on from where its progress
// stood are its own, not another install's.
const ownLast = new Map();
// The back end's refusal of an install or removal of a version another one holds.
const VERSION_BUSY = 'this version is being installed or removed: wait for it to finish';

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
    b.disabled = !installable || flow.installing.has(tag);
    actions.append(b);
  }

  const bar = el('div', 'bar');
  bar.id = barId(tag);
  bar.append(el('div'));
  bar.hidden = !flow.installing.has(tag);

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

export async function loadReleases(force = false) {
  try {
    const answer = await invoke('list_releases', { lang, force: !!force });
    if (Array.isArray(answer)) releases = answer;
    renderReleases();
    act('showNewVersion');
  } catch (e) {
    const text = t('netErr') + errText(e, { asSent: true });
    if (!releases.length) {
      const list = byId('release-list');
      if (list) list.replaceChildren(el('p', 'muted', text));
    }
    toast(text, 'err');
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
  if (!(await ensureShell()) || flow.preparing || flow.starting) return false;
  show('play');
  flow.preparing = true;
  const play = byId('btn-play');
  if (play) play.disabled = true;
  setShown('prep-skip', false);
  setShown('prep-cancel', true);
  setShown('prep-tail', false);
  act('showPrep', t('prep.start'), null, tag);
  try {
    if (!(await act('ensureRuntime', tag))) {
      act('showPrep', t('pre.rtblock'), 0);
      return false;
    }
    try {
      await invoke('prepare_version', { tag });
    } catch (e) {
      if (String(e) === 'cancelled') {
        act('showPrep', t('prep.cancelled'), 0);
      } else {
        flow.repProblem = String(e);
        act('showPrep', t('prep.fail') + errText(e), 0, '', true);
      }
      return false;
    }
    return true;
  } finally {
    flow.preparing = false;
    renderChecks();
  }
}

export async function install(tag) {
  tag = String(tag);
  // A second call for a tag already being installed would end that install's busy mark early.
  if (flow.installing.has(tag)) return;
  flow.installing.add(tag);
  ownLast.delete(tag);
  renderReleases();
  let busyElsewhere = false;
  try {
    takeState(await invoke('install_release', { tag }));
    await saveConfig({ selected: tag });
    let done = true;
    if (isV22(tag) && state && state.game_ok === true) {
      const status = await invoke('prepare_status', { tag });
      if (status && status.prepared === false) done = await prepareAfterInstall(tag);
    }
    if (done) toast(versionLabel(tag) + ' \u2713', 'ok');
  } catch (e) {
    busyElsewhere = String(e).includes(VERSION_BUSY);
    toast(errText(e), 'err');
    // Refused as busy, nothing failed here: the install that holds the version goes on.
    if (busyElsewhere) return;
    flow.repProblem = String(e);
    // Nothing is left to start from a failed install; a start's preparation that runs meanwhile
    // keeps its own "Play without waiting".
    if (!flow.preparing) setShown('prep-skip', false);
    act('showPrep', t('inst.fail') + errText(e), 0, '', true);
  } finally {
    flow.installing.delete(tag);
    // A failed install sends nothing more, and an install another tab starts for this tag later
    // would go on from its last progress: no event from now on is taken as this one's.
    if (!state || !installedTags().includes(tag)) ownLast.delete(tag);
    // Refused as busy: an install that this page did not start holds the version.
    if (busyElsewhere) markElsewhere(tag);
    installEnded(tag);
  }
}

// What follows the end of any install the page knows of: the cards, the Play list and the
// notices drawn again from the State the page holds now.
function installEnded(tag) {
  // A draw of the last progress still waiting for its frame would show the redrawn card's bar.
  dropFrameDraw('install-progress:' + tag);
  renderReleases();
  renderChecks();
  act('showNewVersion');
  noticeShownVersion();
}

// Marks an install this page did not start as under way, or keeps the mark for a while longer;
// `stage` is that of the progress that tells of it.
function markElsewhere(tag, stage = '') {
  const known = elsewhere.has(tag);
  if (known) clearTimeout(elsewhere.get(tag));
  if (stage === 'extract') unpacking.add(tag);
  else if (stage === 'download') unpacking.delete(tag);
  const quiet = unpacking.has(tag) ? UNPACK_QUIET_MS : QUIET_MS;
  elsewhere.set(tag, setTimeout(() => endedElsewhere(tag), quiet));
  if (known) return;
  flow.installing.add(tag);
  renderReleases();
  act('showNewVersion');
}

// Takes off the mark of an install this page did not start.
function unmark(tag) {
  if (!elsewhere.has(tag)) return;
  clearTimeout(elsewhere.get(tag));
  elsewhere.delete(tag);
  unpacking.delete(tag);
  flow.installing.delete(tag);
}

// An install this page did not start has ended, either way: the State tells what it left.
async function endedElsewhere(tag) {
  unmark(tag);
  // Before the page's first State, its start-up reads the State and draws it.
  if (state === null) {
    renderReleases();
    return;
  }
  try {
    await readState();
  } catch (e) {
    // The State the page holds stays; the next re-read brings the new one.
  }
  renderSettings();
  installEnded(tag);
}

// Download progress fills the bar up to its total and never past it; extraction shows it full.
// Events come once per received chunk; the bar is drawn once per frame, from the last of them.
function installProgress(p) {
  if (!p || typeof p !== 'object' || typeof p.tag !== 'string' || p.tag === '') return;
  const tag = p.tag;
  const running = flow.installing.has(tag) && !elsewhere.has(tag);
  const tail = !running && !elsewhere.has(tag) && goesOn(ownLast.get(tag), p);
  // The end of the page's own install is drawn by the install itself, which redraws the card
  // without its bar; the event may come after that. The end of one it did not start is only
  // known from this event; a late end of the page's own costs no more than a re-read of the State.
  if (p.stage === 'done') {
    ownLast.delete(tag);
    if (!running) endedElsewhere(tag);
    return;
  }
  if (running || tail) {
    ownLast.set(tag, p);
    if (tail) return;
  } else {
    ownLast.delete(tag);
    markElsewhere(tag, p.stage);
  }
  drawOnFrame('install-progress:' + tag, () => drawProgress(p));
}

// Whether progress `p` goes on from `last`: the download further on, or the unpacking after it.
function goesOn(last, p) {
  if (!last) return false;
  if (p.stage === 'download') return last.stage === 'download' && (Number(p.done) || 0) >= (Number(last.done) || 0);
  return true;
}

function drawProgress(p) {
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
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'versions';

// The list is fetched once; the refresh button asks the forge again.
export function load() {
  if (!releases.length) loadReleases();
}

export const events = { 'install-progress': installProgress };

export const actions = { install, loadReleases };

export function render() {
  renderReleases();
}

export function startUp() {
  loadReleases();
}

// A "done" lost while the event stream was away leaves its tag marked: a State that lists the
// tag as installed ends the mark.
export function refreshed() {
  for (const tag of [...elsewhere.keys()]) {
    if (!installedTags().includes(tag)) continue;
    unmark(tag);
    installEnded(tag);
  }
}

export function wire() {
  for (const b of $$('.tab[data-filter]')) {
    b.addEventListener('click', () => {
      filter = b.dataset.filter;
      for (const x of $$('.tab[data-filter]')) x.classList.toggle('active', x === b);
      renderReleases();
    });
  }
  click('btn-refresh', () => loadReleases(true));
}

export const errors = [
  [VERSION_BUSY, 'esta versión se está instalando o quitando: espera a que termine'],
];

export const texts = {
  es: {
    "versions.title": "Versiones",
    "versions.all": "Todas",
    "versions.releases": "Releases",
    "versions.installed": "Instaladas",
    "versions.refresh": "Actualizar",
    "inst.fail": "La instalación falló: ",
  },
  en: {
    "versions.title": "Versions",
    "versions.all": "All",
    "versions.releases": "Releases",
    "versions.installed": "Installed",
    "versions.refresh": "Refresh",
    "inst.fail": "The installation failed: ",
  },
};
