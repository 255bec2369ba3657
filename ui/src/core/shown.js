// The version the Play panel shows, read by every view that acts on "this version", and what
// the page knows of it: its test modes, which the play view asks for. A view that makes another
// version the shown one says so (`noticeShownVersion`); the views drawn from the test modes draw
// again when the play view has them (`renderTestModes`).
import { byId } from './dom.js';
import { runHook } from './registry.js';
import { isV22 } from './tags.js';

// The test modes of the shown version; null until they have been asked for.
let testModes = null;

export function shownVersion() {
  const sel = byId('play-version');
  return sel ? sel.value : '';
}

// The shown version may be another one now: every view that holds something of it hears of it.
export function noticeShownVersion() {
  runHook('shownVersionChanged');
}

export function setTestModes(list) {
  testModes = list;
}

export function hasTestMode(name) {
  return Array.isArray(testModes) && testModes.includes(name);
}

// A version before 2.2 takes the ray-tracing switch only through its "rt-lite" test mode.
export function noRtSwitch() {
  const tag = shownVersion();
  return !isV22(tag) && tag !== '' && Array.isArray(testModes) && !testModes.includes('rt-lite');
}
