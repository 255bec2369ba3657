// The views of the page and what each one offers the page core. A view is one module in
// ../views/, listed once in ../views/index.js; it exports any of these, and nothing else of
// the page needs to know it exists:
//
//   texts          {es: {...}, en: {...}}: its texts in both languages, the same keys in each
//   errors         [[english, spanish], ...]: fragments of back-end errors it shows, appended
//                  after the page core's in list order
//   view, load()   the data-view name of its sidebar button, and the loader `show` runs
//   events         {name: handler}: back-end events, listened for while the script loads
//   actions        {name: function}: what it does for the other views, each name offered by
//                  one view; the others call it by name through `act` and never import it
//   wire()         binds its handlers, once, when the start-up wires the page
//   beforeFirstDraw()  awaited after the first State has come, before the first draw
//   renderState()  draws what depends on the State; runs after every State that replaces it
//   renderChecks() draws the readiness of a start; runs after a State change or a task's end
//   renderStart()  draws what a start under way changes; runs when a start or its preparation
//                  begins or ends
//   renderTestModes()  draws what depends on the shown version's test modes; runs when the
//                  play view has drawn them
//   render()       draws again from what it holds (no command); runs after a language switch
//   startUp()      its start-up loaders, not awaited
//   refreshed()    runs after the State was read again (focus, visibility, end of a run)
//   shownVersionChanged()  the version the Play panel shows may be another one now
//   runEnded(session)  a run of the game closed; `session` is its Session, or null
//
// Every hook runs in list order. The actions the views offer: startGame, ensureRuntime and
// loadPreplay (the start road); showPrep and loadCache (the preparation panel); openReport
// (the report dialog); install and loadReleases (the versions view); showNewVersion (the
// update notices); forgetSaves (the saves view); renderNvPanel and renderMemoryPanel (the
// NVIDIA and memory panels).
import { on } from './bridge.js';
import { errors as coreErrors, texts as coreTexts } from './page-texts.js';
import { addErrors, addTexts } from './texts.js';

let views = [];
const actions = new Map();

// Builds the text table (the page core's texts, then each view's) and keeps the list.
export function registerViews(list) {
  views = list.slice();
  actions.clear();
  addTexts(coreTexts.es, coreTexts.en);
  addErrors(coreErrors);
  for (const v of views) {
    if (v.texts) addTexts(v.texts.es, v.texts.en);
    if (v.errors) addErrors(v.errors);
    for (const [name, fn] of Object.entries(v.actions || {})) {
      if (actions.has(name)) console.error(`the action "${name}" is offered by two views; the first one is kept`);
      else actions.set(name, fn);
    }
  }
}

export function runHook(hook, ...args) {
  for (const v of views) if (typeof v[hook] === 'function') v[hook](...args);
}

export async function runHookAwaited(hook, ...args) {
  for (const v of views) if (typeof v[hook] === 'function') await v[hook](...args);
}

export function offers(name) {
  return typeof actions.get(name) === 'function';
}

// Runs the action `name` of the view that offers it and answers what it answers. A name no
// view offers is a fault of the page: it is said in the console and stops the caller.
export function act(name, ...args) {
  const fn = actions.get(name);
  if (typeof fn !== 'function') {
    const said = `no view offers the action "${name}"`;
    console.error(said);
    throw new Error(said);
  }
  return fn(...args);
}

export function loadView(name) {
  for (const v of views) if (v.view === name && typeof v.load === 'function') v.load();
}

export function listenForEvents() {
  for (const v of views) {
    if (!v.events) continue;
    for (const [name, handler] of Object.entries(v.events)) on(name, handler);
  }
}
