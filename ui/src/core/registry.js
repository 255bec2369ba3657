// The views of the page and what each one offers the page core. A view is one module in
// ../views/, listed once in ../views/index.js; it exports any of these, and nothing else of
// the page needs to know it exists:
//
//   texts          {es: {...}, en: {...}}: its texts in both languages, the same keys in each
//   errors         [[english, spanish], ...]: fragments of back-end errors it shows, appended
//                  after the page core's in list order
//   view, load()   the data-view name of its sidebar button, and the loader `show` runs
//   events         {name: handler}: back-end events, listened for while the script loads
//   wire()         binds its handlers, once, when the start-up wires the page
//   beforeFirstDraw()  awaited after the first State has come, before the first draw
//   renderState()  draws what depends on the State; runs after every State that replaces it
//   renderChecks() draws the readiness of a start; runs after a State change or a task's end
//   render()       draws again from what it holds (no command); runs after a language switch
//   startUp()      its start-up loaders, not awaited
//   refreshed()    runs after the State was read again (focus, visibility, end of a run)
//
// Every hook runs in list order.
import { on } from './bridge.js';
import { errors as coreErrors, texts as coreTexts } from './page-texts.js';
import { addErrors, addTexts } from './texts.js';

let views = [];

// Builds the text table (the page core's texts, then each view's) and keeps the list.
export function registerViews(list) {
  views = list.slice();
  addTexts(coreTexts.es, coreTexts.en);
  addErrors(coreErrors);
  for (const v of views) {
    if (v.texts) addTexts(v.texts.es, v.texts.en);
    if (v.errors) addErrors(v.errors);
  }
}

export function runHook(hook) {
  for (const v of views) if (typeof v[hook] === 'function') v[hook]();
}

export async function runHookAwaited(hook) {
  for (const v of views) if (typeof v[hook] === 'function') await v[hook]();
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
