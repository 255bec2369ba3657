// Element lookup and making. Whatever comes from the back end or the network is set as text,
// never as markup.

export const $ = (sel) => document.querySelector(sel);
export const $$ = (sel) => Array.from(document.querySelectorAll(sel));
// Ids made from back-end values (option keys, tags) are looked up by id, never via a selector.
export const byId = (id) => document.getElementById(String(id));
export const hasOwn = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key);

export function el(tag, cls, text) {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function fps(v) {
  return v === null || v === undefined ? '\u2013' : Number(v).toFixed(1);
}

export function setText(id, text) {
  const node = byId(id);
  if (node) node.textContent = text;
}

export function setShown(id, shown) {
  const node = byId(id);
  if (node) node.hidden = !shown;
}

export function showOption(option, shown) {
  if (!option) return;
  option.hidden = !shown;
  option.disabled = !shown;
}

export function optionOf(select, value) {
  if (!select) return null;
  for (const o of select.options) if (o.value === value) return o;
  return null;
}

export function click(id, fn) {
  const node = byId(id);
  if (node) node.addEventListener('click', fn);
}

// Work that only draws: however often it is asked for under one key, it runs once, with the
// last function given, before the next frame is painted. A burst of events (one per received
// chunk of a download) so costs one layout per frame instead of one per event.
const frameDraws = new Map();
let frameAsked = false;

function runFrameDraws() {
  frameAsked = false;
  const draws = Array.from(frameDraws.values());
  frameDraws.clear();
  for (const draw of draws) draw();
}

export function drawOnFrame(key, draw) {
  frameDraws.set(key, draw);
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(runFrameDraws);
}

// Forgets a draw still waiting for its frame (what it would draw is no longer there).
export function dropFrameDraw(key) {
  frameDraws.delete(key);
}

// The text on the clipboard; where the clipboard interface is refused, through a selected text
// area and the document's copy command.
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    const area = el('textarea');
    area.value = text;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
}
