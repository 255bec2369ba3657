// Bundles the page's modules (ui/src/main.js and what it imports) into the one app.js that
// index.html loads: one classic script, readable (not minified), with the build's forge host
// written in place of PM_FORGE_HOST.
//
//   node cmake/bundle_page.mjs OUTFILE FORGE_HOST
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

async function loadEsbuild() {
  try {
    return await import('esbuild');
  } catch (e) {
    throw new Error('esbuild is not installed: run scripts/setup (or npm ci) in the source folder');
  }
}

// Answers the bundled script as text; with `outfile` it is also written there.
export async function bundlePage({ forgeHost, outfile = null }) {
  if (typeof forgeHost !== 'string' || forgeHost === '') throw new Error('no forge host given');
  const esbuild = await loadEsbuild();
  const result = await esbuild.build({
    absWorkingDir: root,
    entryPoints: ['ui/src/main.js'],
    bundle: true,
    format: 'iife',
    platform: 'browser',
    charset: 'utf8',
    minify: false,
    legalComments: 'none',
    define: { PM_FORGE_HOST: JSON.stringify(forgeHost) },
    banner: { js: "'use strict';\n// Generated from ui/src by the build; edit the modules there." },
    logLevel: 'warning',
    write: false,
    outfile: outfile || path.join(root, 'app.js'),
  });
  const text = result.outputFiles[0].text;
  if (outfile) {
    const fs = await import('node:fs');
    fs.mkdirSync(path.dirname(outfile), { recursive: true });
    // Written whole under a temporary name, so an interrupted build leaves no half script.
    fs.writeFileSync(outfile + '.tmp', text);
    fs.renameSync(outfile + '.tmp', outfile);
  }
  return text;
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  const [outfile, forgeHost] = process.argv.slice(2);
  if (!outfile || !forgeHost) {
    console.error('usage: node cmake/bundle_page.mjs OUTFILE FORGE_HOST');
    process.exit(2);
  }
  bundlePage({ outfile: path.resolve(outfile), forgeHost }).catch((e) => {
    console.error(`bundling the page failed: ${e.message}`);
    process.exit(1);
  });
}
