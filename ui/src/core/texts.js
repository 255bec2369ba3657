// The two-language text table, the lookup `t`, placeholder filling and the translation of
// known English fragments of back-end errors. Spanish is the default language. The table is
// assembled from the page core's texts and every view's own (see the registry) while the
// script loads, before the first lookup.
import { el, hasOwn } from './dom.js';

const STRINGS = Object.assign(Object.create(null), {
  es: Object.create(null),
  en: Object.create(null),
});
// Known English fragments with their Spanish text, applied in this order.
const ERRORS_ES = [];

export let lang = 'es';

export function addTexts(es, en) {
  Object.assign(STRINGS.es, es);
  Object.assign(STRINGS.en, en);
}

export function addErrors(pairs) {
  ERRORS_ES.push(...pairs);
}

export function readLang() {
  try {
    const v = localStorage.getItem('lang');
    return v === 'en' || v === 'es' ? v : 'es';
  } catch (e) {
    return 'es';
  }
}

export function useLang(code) {
  lang = code === 'en' ? 'en' : 'es';
}

export function locale() {
  return lang === 'en' ? 'en' : 'es';
}

// A time in Unix seconds as the local date and time, in the page's language.
export function dateTime(seconds) {
  const ms = Number(seconds) * 1000;
  try {
    return new Date(ms).toLocaleString(locale());
  } catch (e) {
    return '';
  }
}

export function t(k) {
  const key = String(k);
  const map = hasOwn(STRINGS, lang) ? STRINGS[lang] : null;
  if (map && hasOwn(map, key) && map[key] !== null && map[key] !== undefined) return map[key];
  const es = STRINGS.es;
  if (hasOwn(es, key) && es[key] !== null && es[key] !== undefined) return es[key];
  return key;
}

// An element whose fixed label follows the language switch.
export function keyed(tag, cls, key) {
  const node = el(tag, cls, t(key));
  node.setAttribute('data-i18n', key);
  return node;
}

// A plain button with such a label.
export function ghostButton(id, key) {
  const b = keyed('button', 'ghost', key);
  b.type = 'button';
  if (id) b.id = id;
  return b;
}

export function fill(text, vars) {
  return String(text).replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name) => {
    if (!hasOwn(vars, name)) return whole;
    const v = vars[name];
    return v === null || v === undefined ? whole : String(v);
  });
}

// The one way a command's error becomes the text the player sees: the back end's English
// sentence with its known fragments translated where they stand for Spanish, or, where the
// page shows the back end's words as they are (`asSent`), that sentence unchanged.
export function errText(e, { asSent = false } = {}) {
  let s = String(e);
  if (asSent || lang !== 'es') return s;
  for (const [en, es] of ERRORS_ES) {
    const at = s.indexOf(en);
    if (at >= 0) s = s.slice(0, at) + es + s.slice(at + en.length);
  }
  return s;
}
