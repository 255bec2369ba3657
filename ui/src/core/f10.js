// The texts of the game menu's (F10) options, shared by the options panel and the PC analysis:
// a row's own text, else the value's, else what the back end sent.
import { t } from './texts.js';

export function f10Value(key, value) {
  const own = 'f10.v.' + key + '.' + value;
  if (t(own) !== own) return t(own);
  const plain = 'f10.v.' + value;
  if (t(plain) !== plain) return t(plain);
  return String(value);
}

// A game setting's name in the page's language, else the setting's key.
export function f10Label(key) {
  const k = 'f10.k.' + key;
  return t(k) === k ? String(key) : t(k);
}
