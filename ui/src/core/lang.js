// The language switch: relabels the markup's keyed elements and has every view draw again.
import { $$ } from './dom.js';
import { runHook } from './registry.js';
import { lang, t, useLang } from './texts.js';

export function applyLang() {
  document.documentElement.lang = lang;
  for (const node of $$('[data-i18n]')) node.textContent = t(node.getAttribute('data-i18n'));
  for (const node of $$('[data-i18n-ph]')) node.placeholder = t(node.getAttribute('data-i18n-ph'));
  for (const b of $$('.lang button[data-lang]')) {
    const active = b.dataset.lang === lang;
    b.classList.toggle('active', active);
    b.setAttribute('aria-pressed', active ? 'true' : 'false');
  }
  runHook('render');
}

export function setLang(code) {
  useLang(code);
  try { localStorage.setItem('lang', lang); } catch (e) { /* kept for this page only */ }
  applyLang();
}

// An element whose key changes at run time keeps the key, so a later relabel follows it.
export function setKey(node, key) {
  if (!node) return;
  node.setAttribute('data-i18n', key);
  node.textContent = t(key);
}
