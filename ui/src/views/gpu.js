// The graphics card step of the play panel, and what a 2.2-or-later version leaves out; the
// NVIDIA panel and the memory panel draw themselves when this view shows them (their actions).
import { $$, byId, optionOf, setShown } from '../core/dom.js';
import { setKey } from '../core/lang.js';
import { act } from '../core/registry.js';
import { cfg, onNvidia, saveConfig, state } from '../core/state.js';
import { isV22 } from '../core/tags.js';
import { fill, t } from '../core/texts.js';

function renderGpu() {
  if (!state || !state.gpu) return;
  const g = state.gpu;
  const nv = onNvidia();
  setShown('play-amd-profile-field', state.amd_nitidez_supported === true && g.vendor === 'AMD');
  setShown('gpu-field', g.supported === true);
  for (const b of $$('.gpu-pick button[data-gpu]')) {
    const chosen = b.dataset.gpu === g.vendor;
    b.setAttribute('aria-checked', chosen ? 'true' : 'false');
    b.tabIndex = chosen ? 0 : -1;
  }
  const present = Array.isArray(g.present) ? g.present.map(String) : [];
  const warn = byId('gpu-warn');
  if (warn) {
    warn.hidden = !(g.supported === true && !present.includes(g.vendor));
    if (!warn.hidden) {
      warn.textContent = fill(t('gpu.warn'), {
        vendor: g.vendor, found: present.length ? present.join(', ') : t('gpu.none'),
      });
    }
  }
  if (state.launcher_switches === true && nv) setShown('play-fg-field', false);
  const pic = byId('play-picture');
  const suffix = nv ? '.nv' : '';
  setKey(optionOf(pic, 'series-s-fsr'), 'pic.fsr' + suffix);
  setKey(optionOf(pic, '1080p-fsr'), 'pic.1080fsr' + suffix);
  setKey(optionOf(byId('play-quality'), 'performance'), 'q.perf' + suffix);
  setShown('nv-panel', nv);
  if (nv) act('renderNvPanel');
}

function pickGpu(vendor) {
  if (!state || !state.gpu || state.gpu.vendor === vendor) return Promise.resolve(false);
  return saveConfig({ gpu_vendor: vendor });
}

// Settings a 2.2-or-later version ignores.
function hideDeadV22Settings() {
  if (!state) return;
  const late = isV22(cfg().selected);
  setShown('play-picture-field', !(late && state.picture_modes !== true));
  if (late) {
    setShown('texture-reserve-field', false);
    for (const key of ['PELLMAR_MENU_FSR_QUALITY', 'PELLMAR_MENU_FRAMEGEN']) {
      const node = byId('set-' + key);
      const field = node && node.closest('.field');
      if (field) field.hidden = true;
    }
  }
  setKey(optionOf(byId('play-quality'), 'quality'), late ? 'q.native22' : 'q.native');
}

function renderMemory() {
  hideDeadV22Settings();
  if (!state) return;
  const late = isV22(cfg().selected);
  setShown('mem-panel', late);
  if (late) act('renderMemoryPanel');
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this view
// ---------------------------------------------------------------------------------------------

// After the settings view: this hides settings fields that view has just shown.
export function renderState() {
  renderGpu();
  renderMemory();
}

export function render() {
  renderGpu();
}

export function wire() {
  const buttons = $$('.gpu-pick button[data-gpu]');
  for (const b of buttons) {
    b.addEventListener('click', () => pickGpu(b.dataset.gpu));
    b.addEventListener('keydown', async (ev) => {
      if (!['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'].includes(ev.key)) return;
      ev.preventDefault();
      const other = buttons.find((x) => x !== b);
      if (!other) return;
      await pickGpu(other.dataset.gpu);
      other.focus();
    });
  }
}

export const texts = {
  es: {
    "gpu.label": "Gráfica",
    "gpu.none": "ninguna AMD ni NVIDIA",
    "gpu.warn": "En este PC no se ha encontrado una gráfica {vendor} (hay: {found}). Puedes jugar así, pero el juego podría no arrancar o usar otra gráfica.",
  },
  en: {
    "gpu.label": "Graphics card",
    "gpu.none": "no AMD or NVIDIA card",
    "gpu.warn": "No {vendor} graphics card was found in this PC (found: {found}). You can play like this, but the game may not start or may use another card.",
  },
};
