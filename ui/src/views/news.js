// The news view: the forge's latest notes in the interface language.
import { invoke } from '../core/bridge.js';
import { byId, el } from '../core/dom.js';
import { errText, lang, t } from '../core/texts.js';

// The notes are shown as the plain text they are: the first line as the heading, the rest as
// one block, with no Markdown drawn.
async function loadNews() {
  const box = byId('news');
  if (!box) return;
  box.replaceChildren(el('p', 'muted', t('loading')));
  try {
    const lines = String(await invoke('latest_news', { lang })).trim().split(/\r?\n/);
    box.replaceChildren(el('h1', '', lines[0]), el('div', 'news-body', lines.slice(1).join('\n').trim()));
  } catch (e) {
    box.replaceChildren(el('p', 'muted', t('netErr') + errText(e, { asSent: true })));
  }
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

export const view = 'news';

export function load() {
  loadNews();
}

export const texts = {
  es: {
    "news.title": "Noticias",
  },
  en: {
    "news.title": "News",
  },
};
