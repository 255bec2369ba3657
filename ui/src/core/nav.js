// Switching the visible view; each view's loader comes from the registry.
import { $, $$ } from './dom.js';
import { loadView } from './registry.js';

export function show(view) {
  for (const b of $$('.nav[data-view]')) {
    if (b.dataset.view === view) {
      b.classList.add('active');
      b.setAttribute('aria-current', 'page');
    } else {
      b.classList.remove('active');
      b.removeAttribute('aria-current');
    }
  }
  const main = $('main');
  if (main) main.scrollTop = 0;
  for (const v of $$('.view')) v.classList.toggle('active', v.id === 'view-' + view);
  loadView(view);
}
