// The launcher's page, bundled into the one app.js that index.html loads. The page core is in
// core/, each view in views/ (listed in views/index.js); this module builds the text table,
// registers the event listeners and runs the start-up block once.
import { invoke, on, tokenRefused } from './core/bridge.js';
import { confirmTextDialogOnEnter, sayOpenFromLauncher, toast } from './core/dialogs.js';
import { applyLang } from './core/lang.js';
import { listenForEvents, registerViews, runHook, runHookAwaited } from './core/registry.js';
import { markMissingIconFont, wireShell } from './core/shell.js';
import { ensureShell, refreshState, renderSettings, sayWebMoved, state, takeState } from './core/state.js';
import { readLang, t, useLang } from './core/texts.js';
import { views } from './views/index.js';

registerViews(views);
useLang(readLang());
confirmTextDialogOnEnter();
markMissingIconFont();
listenForEvents();
// Events the page may have missed (its event stream was cut, or another tab's took over) are
// read again from the state.
on('events-resumed', () => refreshState());

function wire() {
  wireShell();
  runHook('wire');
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
    if (tokenRefused(e)) sayOpenFromLauncher();
    return;
  }
  if (!state) return;
  await runHookAwaited('beforeFirstDraw');
  renderSettings();
  applyLang();
  if (given) toast(t('defaults.given'), 'ok');
  else sayWebMoved();
  ensureShell();
  runHook('startUp');
}

startUp();
