// The page's one copy of the State, the two ways settings are saved, the re-read when the
// window comes back, and the PowerShell 7 assurance that start-up, installs and Play share.
import { invoke, tokenRefused } from './bridge.js';
import { sayOpenFromLauncher, toast } from './dialogs.js';
import { hasOwn, setText } from './dom.js';
import { runHook } from './registry.js';
import { errText, t } from './texts.js';

export let state = null;
export let shellTask = null;
export let shellError = '';
// Whether the launcher refused to fetch PowerShell 7 for a reason of its own (it does not carry
// the pins of its parts): pressing again cannot help, so nothing offers a retry.
export let shellRefused = false;
const PWSH_REFUSAL = 'PowerShell 7 cannot be downloaded yet:';
let refreshTask = null;

// Every answer that carries a State replaces the held one whole.
// How many States the page has taken: a re-read whose answer comes after a change's answer may
// have been read before that change, and must not put the older State back.
let statesTaken = 0;

export function takeState(s) {
  if (s && typeof s === 'object') {
    state = s;
    statesTaken += 1;
  }
}

export function cfg() {
  return (state && state.config) || {};
}

export function allowedOf(key) {
  if (!state || !state.allowed || !hasOwn(state.allowed, key)) return [];
  const list = state.allowed[key];
  return Array.isArray(list) ? list : [];
}

export function settingOf(key) {
  const s = state && state.settings;
  return hasOwn(s, key) ? s[key] : undefined;
}

export function onNvidia() {
  const g = state && state.gpu;
  return !!(g && g.supported === true && g.vendor === 'NVIDIA');
}

// Draws everything that depends on the State, view by view.
export function renderSettings() {
  if (!state) return;
  runHook('renderState');
  setText('launcher-version', 'Launcher v' + (state.launcher_version || ''));
}

export function renderChecks() {
  if (!state) return;
  runHook('renderChecks');
}

export async function saveSettings(changes) {
  try {
    takeState(await invoke('save_settings', { settings: changes }));
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return false;
  }
  renderSettings();
  renderChecks();
  return true;
}

export async function saveConfig(patch) {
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

// Reads the State again. A re-read whose answer comes after a change's answer may have been read
// before that change, and then leaves the change's State in place.
export async function readState() {
  const before = statesTaken;
  const read = await invoke('get_state');
  if (statesTaken === before) takeState(read);
}

// One re-read at a time: a caller that comes while one runs gets that one to wait on, so a flow
// that needs a fresh State (the Play button, the end of a run) never goes on with the old one.
export function refreshState() {
  if (state === null) return Promise.resolve();
  if (refreshTask) return refreshTask;
  refreshTask = (async () => {
    try {
      await readState();
      renderSettings();
      renderChecks();
      runHook('refreshed');
    } catch (e) {
      // The next focus or visibility change tries again, unless the page outlived the start of
      // the launcher it came from (another one serves its address now).
      if (tokenRefused(e)) sayOpenFromLauncher();
    } finally {
      refreshTask = null;
    }
  })();
  return refreshTask;
}

export function ensureShell() {
  if (state && state.pwsh_ok === true) return Promise.resolve(true);
  if (shellTask) return shellTask;
  shellError = '';
  shellRefused = false;
  shellTask = (async () => {
    let ok = false;
    try {
      const installed = await invoke('ensure_pwsh');
      if (state) state.pwsh_ok = true;
      if (installed === true) toast(t('pwsh.ready'), 'ok');
      ok = true;
    } catch (e) {
      shellError = errText(e);
      shellRefused = String(e).includes(PWSH_REFUSAL);
      toast((shellRefused ? '' : t('pwsh.error')) + shellError, 'err');
    }
    shellTask = null;
    renderChecks();
    return ok;
  })();
  renderChecks();
  return shellTask;
}

// The notice counts as shown once it has stayed up for its whole time, which the toasts that come
// meanwhile wait for (the PowerShell 7 assurance answers a moment after it); a page closed
// sooner leaves it for the next start. A storage that does not take the mark shows nothing, as
// a notice it could not keep would come at every start.
export function sayWebMoved() {
  try {
    if (localStorage.getItem('webMoved200') !== null) return;
    localStorage.setItem('webMoved200', '1');
    localStorage.removeItem('webMoved200');
  } catch (e) {
    return;
  }
  toast(t('web.moved'), 'ok', 14000, () => {
    try {
      localStorage.setItem('webMoved200', '1');
    } catch (e) { /* not kept: it shows again at the next start */ }
  });
}
