// The memory panel of the settings view for a 2.2-or-later version: the video-memory target,
// kept fine textures, streaming budget and streaming RAM, with the advice the back end works
// out for the card and the note on the video-memory stretch the version's script uses. The
// graphics card view shows or hides the panel and has it drawn (`renderMemoryPanel`) while it
// is shown.
import { invoke } from '../core/bridge.js';
import { toast } from '../core/dialogs.js';
import { byId, setShown } from '../core/dom.js';
import { cfg, saveConfig } from '../core/state.js';
import { fill, t } from '../core/texts.js';

// The last `memory_advice` answer for `memTag`; asked once per selected version.
let memAdvice = null;
let memAsked = false;
let memTag = null;

const BOXES = [
  { id: 'mem-kept', field: 'kept_mips_mb', range: 'kept_mips', reach: 'kept_mips' },
  { id: 'mem-stream', field: 'stream_budget_mb', range: 'stream_budget', reach: 'stream_budget' },
  { id: 'mem-inflate', field: 'inflate_cache_mb', range: 'inflate_cache', reach: 'inflate_cache' },
];

function num(v, fallback) {
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

function fieldOf(id) {
  const node = byId(id);
  return node ? node.closest('.field') : null;
}

function showField(id, shown) {
  const field = fieldOf(id);
  if (field) field.hidden = !shown;
}

function stored(field) {
  return num(cfg()[field], 0);
}

async function loadMemoryAdvice() {
  memAsked = true;
  const tag = memTag;
  let answer = null;
  try {
    answer = await invoke('memory_advice');
  } catch (e) {
    answer = null;
  }
  // An answer for a version that is no longer selected is dropped.
  if (tag !== memTag) return;
  memAdvice = answer && typeof answer === 'object' ? answer : null;
  if (memAdvice) renderMemoryPanel();
}

async function showVramTier() {
  const note = byId('mem-tier');
  if (!note) return;
  let info = null;
  try {
    info = await invoke('vram_tier_info');
  } catch (e) {
    info = null;
  }
  if (!info || typeof info !== 'object' || info.tier === 'na') {
    note.hidden = true;
    return;
  }
  let text;
  if (info.saving_off === true) text = t('mem.tier.off');
  else if (info.plan_in_script !== true) text = t('mem.tier.noplan');
  else text = fill(t('mem.tier.' + info.tier), { gib: (num(info.vram_mb, 0) / 1024).toFixed(1) });
  note.textContent = text + ' ' + t('mem.tier.info');
  note.hidden = false;
}

function showTarget(value, safe) {
  const v = byId('mem-vram-v');
  if (v) v.textContent = value + ' %';
  setShown('mem-vram-warn', value > safe);
}

// Steps 3 to 10 of the memory step; the graphics card view has run the first two.
export function renderMemoryPanel() {
  const c = cfg();
  const selected = c.selected || '';
  if (selected !== memTag) {
    memTag = selected;
    memAdvice = null;
    memAsked = false;
  }
  if (!memAdvice) {
    if (!memAsked) loadMemoryAdvice();
    return;
  }
  const a = memAdvice;
  const reach = a.reach && typeof a.reach === 'object' ? a.reach : {};
  const vram = num(a.vram_mb, 0);
  const auto = num(a.auto_pct, 80);
  const cardBudget = reach.card_budget === true && vram > 0;
  showField('mem-vram', cardBudget);
  const autoSwitch = byId('mem-vram-auto');
  const autoLabel = autoSwitch ? autoSwitch.closest('label') : null;
  if (autoLabel) autoLabel.hidden = !cardBudget;
  if (!cardBudget) setShown('mem-vram-warn', false);
  for (const b of BOXES) showField(b.id, reach[b.reach] === true);

  const automatic = c.vram_manual !== true;
  const min = num(a.min_pct, 50);
  const max = num(a.max_pct, 95);
  const target = automatic ? auto : Math.min(max, Math.max(min, num(c.texture_room, auto)));
  const card = byId('mem-card');
  if (card) {
    card.textContent = vram > 0
      ? fill(t('mem.card'), { mb: vram, pct: auto })
      : fill(t('mem.cardunknown'), { pct: auto });
  }
  showVramTier();
  if (autoSwitch) autoSwitch.checked = automatic;
  const range = byId('mem-vram');
  if (range) {
    range.disabled = automatic;
    range.value = String(target);
  }
  if (cardBudget) showTarget(target, num(a.safe_pct, 88));
  for (const b of BOXES) {
    const box = byId(b.id);
    if (box) box.value = String(stored(b.field));
  }
}

function rangeOf(b) {
  const pair = memAdvice && Array.isArray(memAdvice[b.range]) ? memAdvice[b.range] : null;
  if (pair && pair.length === 2) return [num(pair[0], 0), num(pair[1], Infinity)];
  return [0, Infinity];
}

function boxChanged(b) {
  const box = byId(b.id);
  if (!box) return;
  const raw = String(box.value).trim();
  const n = raw === '' ? 0 : Math.round(Number(raw));
  const [lo, hi] = rangeOf(b);
  if (!Number.isFinite(n) || (n !== 0 && (n < lo || n > hi))) {
    toast(fill(t('mem.range'), { min: lo, max: hi }), 'err');
    box.value = String(stored(b.field));
    return;
  }
  saveConfig({ [b.field]: n });
}

// ---------------------------------------------------------------------------------------------
// What the page core asks of this module
// ---------------------------------------------------------------------------------------------

export const actions = { renderMemoryPanel };

export function wire() {
  const autoSwitch = byId('mem-vram-auto');
  if (autoSwitch) {
    autoSwitch.addEventListener('change', () => {
      if (autoSwitch.checked) saveConfig({ vram_manual: false });
      else {
        const room = memAdvice ? num(memAdvice.auto_pct, 80) : num(cfg().texture_room, 80);
        saveConfig({ vram_manual: true, texture_room: room });
      }
    });
  }
  const range = byId('mem-vram');
  if (range) {
    range.addEventListener('input', () => {
      showTarget(Number(range.value), memAdvice ? num(memAdvice.safe_pct, 88) : 88);
    });
    range.addEventListener('change', () => {
      saveConfig({ texture_room: Number(range.value), vram_manual: true });
    });
  }
  for (const b of BOXES) {
    const box = byId(b.id);
    if (box) box.addEventListener('change', () => boxChanged(b));
  }
  const reset = byId('mem-reset');
  if (reset) {
    reset.addEventListener('click', () => saveConfig({
      vram_manual: false,
      texture_room: 80,
      kept_mips_mb: 0,
      stream_budget_mb: 0,
      inflate_cache_mb: 0,
    }));
  }
}

export const texts = {
  es: {
    "mem.title": "Memoria de vídeo y RAM",
    "mem.auto": "Automático (recomendado)",
    "mem.vram": "VRAM que puede usar el juego",
    "mem.risk": "Por encima del 88 % la tarjeta puede quedarse sin memoria: riesgo de cuelgue del juego o de la gráfica (pantalla negra, reinicio del controlador). Úsalo bajo tu responsabilidad.",
    "mem.kept": "Texturas retenidas (MB, 0 = automático)",
    "mem.stream": "Presupuesto de streaming (MB, 0 = automático)",
    "mem.inflate": "RAM de streaming (MB, 0 = automático)",
    "mem.note": "Se aplican al pulsar JUGAR en V2.2 y posteriores. Valores fuera de rango no se guardan.",
    "mem.reset": "Todo automático",
    "mem.card": "Tarjeta: {mb} MB de VRAM. Si lo ajustas a mano, recomendado: {pct} %.",
    "mem.cardunknown": "No se pudo leer la VRAM de la tarjeta. Recomendado: {pct} %.",
    "mem.range": "Fuera de rango: {min}-{max} MB, o 0 para automático.",
    "mem.tier.low": "Modo VRAM baja: tu tarjeta tiene {gib} GiB (8 GiB o menos). El script no retiene variantes ni pipelines opcionales y deja al motor los niveles de textura.",
    "mem.tier.mid": "Tramo medio de VRAM: {gib} GiB (entre 8 y 15). Textura retenida de 1024 MB; las variantes quad solo con 32 GB de RAM y 12 GiB o más.",
    "mem.tier.high": "Tramo de VRAM alta: {gib} GiB (15 GiB o más). Valores de V2.4.",
    "mem.tier.unknown": "No se pudo leer la VRAM de la tarjeta: el script usa los valores de V2.4.",
    "mem.tier.off": "PELLMAR_VRAM_SAVING=0: el ahorro por VRAM está apagado (valores de V2.4).",
    "mem.tier.noplan": "La versión elegida no tiene tramos de VRAM.",
    "mem.tier.info": "Solo informativo: lo decide el script del motor.",
  },
  en: {
    "mem.title": "Video memory and RAM",
    "mem.auto": "Automatic (recommended)",
    "mem.vram": "VRAM the game may use",
    "mem.risk": "Above 88 % the card can run out of memory: risk of a game or graphics hang (black screen, driver reset). Use at your own risk.",
    "mem.kept": "Kept textures (MB, 0 = automatic)",
    "mem.stream": "Stream budget (MB, 0 = automatic)",
    "mem.inflate": "Streaming RAM (MB, 0 = automatic)",
    "mem.note": "Applied when you press PLAY on V2.2 and later. Out-of-range values are not saved.",
    "mem.reset": "All automatic",
    "mem.card": "Card: {mb} MB of VRAM. If you set it by hand, recommended: {pct} %.",
    "mem.cardunknown": "The card’s VRAM could not be read. Recommended: {pct} %.",
    "mem.range": "Out of range: {min}-{max} MB, or 0 for automatic.",
    "mem.tier.low": "Low VRAM mode: your card has {gib} GiB (8 GiB or less). The script keeps no optional variants or pipelines and leaves the texture levels to the engine.",
    "mem.tier.mid": "Middle VRAM stretch: {gib} GiB (between 8 and 15). 1024 MB of kept textures; quad variants only with 32 GB of RAM and 12 GiB or more.",
    "mem.tier.high": "High VRAM stretch: {gib} GiB (15 GiB or more). V2.4 values.",
    "mem.tier.unknown": "The card memory could not be read: the script uses the V2.4 values.",
    "mem.tier.off": "PELLMAR_VRAM_SAVING=0: the VRAM saving is off (V2.4 values).",
    "mem.tier.noplan": "The chosen version has no VRAM stretches.",
    "mem.tier.info": "Information only: the engine script decides.",
  },
};
