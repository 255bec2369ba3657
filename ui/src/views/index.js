// Every view of the page, in the order their hooks run (what a view can offer is listed in
// core/registry.js). Adding a view is one new module in this folder and one line in this list;
// no other view changes.
//
// The order matters where views draw the same part of the page: the play view draws first;
// the graphics card view comes after the settings view, since it hides settings fields that a
// 2.2-or-later version ignores; start-up loaders run in this order (update check, test modes,
// release list, cache state, pre-play checks).
import * as gpu from './gpu.js';
import * as memoryPanel from './memory_panel.js';
import * as mods from './mods.js';
import * as news from './news.js';
import * as pc from './pc.js';
import * as perf from './perf.js';
import * as play from './play.js';
import * as preparation from './preparation.js';
import * as profiles from './profiles.js';
import * as reports from './reports.js';
import * as runtime from './runtime.js';
import * as saves from './saves.js';
import * as settings from './settings.js';
import * as start from './start.js';
import * as storage from './storage.js';
import * as streaming from './streaming.js';
import * as updates from './updates.js';
import * as versions from './versions.js';

export const views = [
  updates,
  play,
  versions,
  profiles,
  settings,
  gpu,
  runtime,
  memoryPanel,
  preparation,
  start,
  pc,
  perf,
  saves,
  storage,
  mods,
  reports,
  streaming,
  news,
];
