// The page's own modules loaded in node, for what needs no page: the text table as the page
// assembles it, and the bundler the build runs (to serve a page built another way).
import fs from 'node:fs';
import path from 'node:path';
import { repoRoot } from './launcher.mjs';

// The forge host of the modules loaded here; the bundler writes the build's own in its place.
export const MODULES_FORGE_HOST = 'forge.modules.test';
globalThis.PM_FORGE_HOST = MODULES_FORGE_HOST;

const src = (file) => path.join(repoRoot, 'ui/src', file);
const registry = await import(src('core/registry.js'));
const { views } = await import(src('views/index.js'));
export const coreTexts = await import(src('core/page-texts.js'));
export const { t, fill, errText, useLang } = await import(src('core/texts.js'));
export const { fps } = await import(src('core/dom.js'));
export const { bundlePage } = await import(path.join(repoRoot, 'cmake/bundle_page.mjs'));

registry.registerViews(views);

// Each view module by its file name.
const viewFiles = new Map();
for (const file of fs.readdirSync(src('views')).filter((f) => f.endsWith('.js') && f !== 'index.js')) {
  viewFiles.set(await import(src(`views/${file}`)), file);
}
export const viewNames = views.map((v) => viewFiles.get(v));

// Every block of texts in the order the page merges them: the page core's, then each view's.
export const textBlocks = [
  { name: 'core/page-texts.js', texts: coreTexts.texts },
  ...views.filter((v) => v.texts).map((v) => ({ name: `views/${viewFiles.get(v)}`, texts: v.texts })),
];

// The whole table per language, as the page looks texts up.
export const STRINGS = { es: {}, en: {} };
for (const { texts } of textBlocks) {
  Object.assign(STRINGS.es, texts.es);
  Object.assign(STRINGS.en, texts.en);
}
