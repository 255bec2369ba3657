// The toast line, the native yes/no question, the in-page text question and the cover of a page
// that cannot reach the launcher.
import { T } from './bridge.js';
import { byId, el } from './dom.js';
import { errText, keyed, t } from './texts.js';

let toastTimer = 0;
// While the toast up must stay for its whole time, later toasts wait here, in order.
let holding = false;
const waiting = [];

function showToast(box, msg, kind, ms, seen) {
  box.textContent = String(msg);
  box.className = 'toast' + (kind ? ' ' + kind : '');
  box.hidden = false;
  clearTimeout(toastTimer);
  // A waiting toast is not cut short by the next one either, nor by one that comes later.
  holding = seen !== null || waiting.length > 0;
  toastTimer = setTimeout(() => {
    // A line hidden by other means meanwhile was put away with what waited behind it.
    let next;
    if (box.hidden) waiting.length = 0;
    else next = waiting.shift();
    box.hidden = true;
    holding = false;
    if (seen) seen();
    if (next) showToast(box, ...next);
  }, ms);
}

// A newer toast replaces the one up, unless that one is to be seen: `seen`, when given, runs
// once the toast has stayed up for its whole time, and toasts that come meanwhile wait for it
// (at every start the PowerShell 7 assurance answers a moment after the one-time notice).
export function toast(msg, kind = '', ms = 4500, seen = null) {
  const box = byId('toast');
  if (!box) return;
  if (holding && !box.hidden) {
    waiting.push([msg, kind, ms, seen]);
    return;
  }
  waiting.length = 0;
  showToast(box, msg, kind, ms, seen);
}

// A page opened without its token, or with the token of an earlier start, is refused every
// call: it says where to open it, over everything else, and asks nothing more.
export function sayOpenFromLauncher() {
  if (byId('token-refused')) return;
  const cover = el('div', 'token-refused');
  cover.id = 'token-refused';
  cover.setAttribute('role', 'alert');
  cover.append(keyed('p', '', 'token.refused'));
  document.body.append(cover);
}

export async function ask(message) {
  try {
    const yes = await T.dialog.ask(String(message), {
      title: 'PEllmar Morva', kind: 'warning', okLabel: t('yes'), cancelLabel: t('no'),
    });
    return yes === true;
  } catch (e) {
    toast(errText(e, { asSent: true }), 'err');
    return false;
  }
}

export function askText(label) {
  return new Promise((resolve) => {
    const dlg = byId('text-dialog');
    const input = byId('text-dialog-input');
    try {
      byId('text-dialog-label').textContent = String(label);
      input.value = '';
      dlg.onclose = () => {
        dlg.onclose = null;
        resolve(dlg.returnValue === 'ok' ? input.value : null);
      };
      dlg.returnValue = '';
      dlg.showModal();
      input.focus();
    } catch (e) {
      dlg.onclose = null;
      resolve(null);
    }
  });
}

// Enter in the name field would press the form's first button, which is Cancel: it confirms.
export function confirmTextDialogOnEnter() {
  const input = byId('text-dialog-input');
  if (!input) return;
  input.addEventListener('keydown', (ev) => {
    if (ev.key !== 'Enter' || ev.isComposing) return;
    ev.preventDefault();
    const dlg = byId('text-dialog');
    if (dlg && dlg.open) dlg.close('ok');
  });
}
