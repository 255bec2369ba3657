// The toast line, the native yes/no question and the in-page text question.
import { T } from './bridge.js';
import { byId } from './dom.js';
import { errText, t } from './texts.js';

let toastTimer = 0;
// `seen`, when given, runs once the toast has stayed up for its whole time; a toast that
// replaces it sooner leaves it unrun.
export function toast(msg, kind = '', ms = 4500, seen = null) {
  const box = byId('toast');
  if (!box) return;
  box.textContent = String(msg);
  box.className = 'toast' + (kind ? ' ' + kind : '');
  box.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    box.hidden = true;
    if (seen) seen();
  }, ms);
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
