// The registry's named actions and hooks, in node: what a view offers runs by its name, a name
// no view offers is an error in the console (never a silent no-op), and every name the page's
// modules call is offered by exactly one of its views.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiSrc = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/src');
globalThis.PM_FORGE_HOST = 'forge.registry.test';
const registry = await import(path.join(uiSrc, 'core/registry.js'));

// Runs `fn` with console.error kept: answers what it printed.
function consoleErrors(fn) {
  const printed = [];
  const keep = console.error;
  console.error = (...args) => printed.push(args.join(' '));
  try {
    fn();
  } finally {
    console.error = keep;
  }
  return printed;
}

test('an action runs in the view that offers it; one nobody offers is a console error and throws', () => {
  const seen = [];
  const twice = consoleErrors(() => registry.registerViews([
    { actions: { open: (kind, note) => { seen.push(['first', kind, note]); return 'opened'; } } },
    { actions: { open: () => seen.push(['second']) }, ended: (session) => seen.push(['ended', session]) },
    { ended: (session) => seen.push(['ended too', session]) },
  ]));
  assert.deepEqual(twice, ['the action "open" is offered by two views; the first one is kept']);
  assert.equal(registry.act('open', 'bug', 'a note'), 'opened');
  registry.runHook('ended', { tag: 'v1' });
  assert.deepEqual(seen, [['first', 'bug', 'a note'], ['ended', { tag: 'v1' }], ['ended too', { tag: 'v1' }]]);

  let thrown = null;
  const said = consoleErrors(() => {
    try {
      registry.act('opne');
    } catch (e) {
      thrown = String(e.message);
    }
  });
  assert.deepEqual(said, ['no view offers the action "opne"']);
  assert.equal(thrown, 'no view offers the action "opne"');
});

test('every action the page calls by name is offered by one of its views', async () => {
  const { views } = await import(path.join(uiSrc, 'views/index.js'));
  assert.deepEqual(consoleErrors(() => registry.registerViews(views)), []);
  const called = new Map();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.endsWith('.js')) {
        for (const m of fs.readFileSync(file, 'utf8').matchAll(/\bact\(\s*'([^']+)'/g)) {
          called.set(m[1], path.relative(uiSrc, file));
        }
      }
    }
  };
  walk(uiSrc);
  assert.ok(called.size > 0);
  const missing = [...called].filter(([name]) => !registry.offers(name)).map(([name, file]) => `${name} (${file})`);
  assert.deepEqual(missing, []);
});
