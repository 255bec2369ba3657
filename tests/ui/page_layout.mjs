// The page's folder order, read from the imports the bundler resolves: a module in views/
// imports only the page core (core/) and the modules of its own feature folder; the list of
// views (views/index.js) takes a feature folder only through its face (its index.js); the core
// imports no view; any other module takes the views only through their list.
import fs from 'node:fs';
import path from 'node:path';

function modules(dir, under = '') {
  const found = [];
  for (const entry of fs.readdirSync(path.join(dir, under), { withFileTypes: true })) {
    const rel = under ? `${under}/${entry.name}` : entry.name;
    if (entry.isDirectory()) found.push(...modules(dir, rel));
    else if (entry.isFile() && entry.name.endsWith('.js')) found.push(rel);
  }
  return found.sort();
}

// views/x.js is a feature of its own; views/f/... belongs to the feature folder f.
function featureOf(rel) {
  const parts = rel.split('/');
  return parts.length > 2 ? parts[1] : null;
}

function fault(from, to) {
  if (from.startsWith('core/')) {
    return to.startsWith('views/') ? 'the page core imports no view' : null;
  }
  if (!to.startsWith('views/')) return from.startsWith('views/') && !to.startsWith('core/')
    ? 'a view imports only the page core and its own feature folder' : null;
  if (from === 'views/index.js') {
    const folder = featureOf(to);
    return folder === null || to === `views/${folder}/index.js` ? null
      : `the list of views takes the folder views/${folder} only through its index.js`;
  }
  if (from.startsWith('views/')) {
    const folder = featureOf(from);
    return folder !== null && featureOf(to) === folder ? null
      : 'a view imports no other view outside its own feature folder';
  }
  return to === 'views/index.js' ? null : 'the views are reached only through views/index.js';
}

// Answers "importer -> imported: rule" for every import under `srcDir` that breaks the order.
export async function layoutFaults(srcDir) {
  const esbuild = await import('esbuild');
  const entryPoints = modules(srcDir);
  const result = await esbuild.build({
    absWorkingDir: srcDir,
    entryPoints,
    bundle: true,
    format: 'esm',
    platform: 'browser',
    write: false,
    metafile: true,
    outdir: 'out',
    logLevel: 'silent',
  });
  const faults = [];
  for (const [from, input] of Object.entries(result.metafile.inputs)) {
    for (const imported of input.imports) {
      if (imported.external) continue;
      const to = path.relative(srcDir, path.resolve(srcDir, imported.path)).split(path.sep).join('/');
      const why = fault(from, to);
      if (why) faults.push(`${from} -> ${to}: ${why}`);
    }
  }
  return faults.sort();
}
