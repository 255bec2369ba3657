// The page's own title bar, sidebar and window hooks: window buttons, view buttons, links,
// language buttons, the re-read on focus and the resting of animations out of focus.
import { T, invoke, quiet } from './bridge.js';
import { $$, click } from './dom.js';
import { setLang } from './lang.js';
import { show } from './nav.js';
import { refreshState } from './state.js';

// The window buttons hold glyphs of the system's icon font. Where that font is missing (other
// systems than the one it ships with) the glyphs would show as empty boxes, so the page marks
// itself and the style sheet draws the three symbols instead.
export function markMissingIconFont() {
  try {
    const ctx = document.createElement('canvas').getContext('2d');
    const glyph = '\uE921\uE922\uE8BB';
    ctx.font = '10px monospace';
    const fallback = ctx.measureText(glyph).width;
    ctx.font = '10px "Segoe Fluent Icons", "Segoe MDL2 Assets", monospace';
    if (ctx.measureText(glyph).width === fallback) document.documentElement.classList.add('no-icon-font');
  } catch (_) { /* keep the glyphs */ }
}

function ambient() {
  const rest = document.hidden || !document.hasFocus();
  document.documentElement.classList.toggle('still', rest);
}

export function wireShell() {
  const win = T.window;
  click('btn-min', () => quiet(win.minimize()));
  click('btn-max', () => quiet(win.toggleMaximize()));
  click('btn-close', () => quiet(win.close()));
  for (const b of $$('.nav[data-view]')) b.addEventListener('click', () => show(b.dataset.view));
  click('btn-discord', () => quiet(invoke('open_link', { which: 'discord' })));
  click('btn-web', () => quiet(invoke('open_link', { which: 'web' })));
  for (const b of $$('[data-link]')) {
    b.addEventListener('click', () => quiet(invoke('open_link', { which: b.getAttribute('data-link') })));
  }
  for (const b of $$('.lang button[data-lang]')) b.addEventListener('click', () => setLang(b.dataset.lang));
  window.addEventListener('focus', () => refreshState());
  document.addEventListener('visibilitychange', () => { if (!document.hidden) refreshState(); });
  window.addEventListener('focus', ambient);
  window.addEventListener('blur', ambient);
  document.addEventListener('visibilitychange', ambient);
  ambient();
}
