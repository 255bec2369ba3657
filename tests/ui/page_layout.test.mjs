// The page's modules keep their folder order (./page_layout.mjs), and the check finds each way
// of breaking it when it is planted in a small tree of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { layoutFaults } from './page_layout.mjs';

const uiSrc = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/src');

test('no view imports another view outside its folder, and the page core imports no view', async () => {
  assert.deepEqual(await layoutFaults(uiSrc), []);
});

// A page in the shape of the real one: the core, two views, a feature folder with its face,
// the list of views and the entry module.
const TREE = {
  'core/base.js': 'export const base = 1;\n',
  'core/more.js': "import { base } from './base.js';\nexport const more = base + 1;\n",
  'views/a.js': "import { base } from '../core/base.js';\nexport const a = base;\n",
  'views/b.js': "import { more } from '../core/more.js';\nexport const b = more;\n",
  'views/road/index.js': "export * as x from './x.js';\nexport * as y from './inner/y.js';\n",
  'views/road/x.js': "import { y } from './inner/y.js';\nimport { base } from '../../core/base.js';\nexport const x = y + base;\n",
  'views/road/inner/y.js': "import { x } from '../x.js';\nexport const y = 2;\nexport const z = () => x;\n",
  'views/index.js': "import * as a from './a.js';\nimport * as b from './b.js';\nimport * as road from './road/index.js';\nexport const views = [a, b, road];\n",
  'main.js': "import { base } from './core/base.js';\nimport { views } from './views/index.js';\nconsole.log(base, views);\n",
};

function plant(changes) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'pm-layout-'));
  for (const [file, text] of Object.entries({ ...TREE, ...changes })) {
    fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
    fs.writeFileSync(path.join(root, file), text);
  }
  return root;
}

test('the check passes a tree in order and finds every import planted against the order', async (t) => {
  // [what is planted, {file: text}, the faults it gives]
  const cases = [
    ['nothing', {}, []],
    ['a view importing another view', { 'views/a.js': "import { b } from './b.js';\nexport const a = b;\n" },
      ['views/a.js -> views/b.js: a view imports no other view outside its own feature folder']],
    ['a view re-exporting another view', { 'views/b.js': "export { a } from './a.js';\n" },
      ['views/b.js -> views/a.js: a view imports no other view outside its own feature folder']],
    ['a view loading another on demand', { 'views/b.js': "export const b = () => import('./a.js');\n" },
      ['views/b.js -> views/a.js: a view imports no other view outside its own feature folder']],
    ['a view importing a feature folder\'s face', { 'views/a.js': "import * as road from './road/index.js';\nexport const a = road;\n" },
      ['views/a.js -> views/road/index.js: a view imports no other view outside its own feature folder']],
    ['a folder\'s module importing a view outside the folder', { 'views/road/x.js': "import { a } from '../a.js';\nexport const x = a;\n" },
      ['views/road/x.js -> views/a.js: a view imports no other view outside its own feature folder']],
    ['a view importing the entry module', { 'views/b.js': "import '../main.js';\nexport const b = 1;\n" },
      ['views/b.js -> main.js: a view imports only the page core and its own feature folder']],
    ['the core importing a view', { 'core/more.js': "import { a } from '../views/a.js';\nexport const more = a;\n" },
      ['core/more.js -> views/a.js: the page core imports no view']],
    ['the core importing the list of views', { 'core/base.js': "import '../views/index.js';\nexport const base = 1;\n" },
      ['core/base.js -> views/index.js: the page core imports no view']],
    ['the list reaching into a feature folder', { 'views/index.js': "import * as x from './road/x.js';\nexport const views = [x];\n" },
      ['views/index.js -> views/road/x.js: the list of views takes the folder views/road only through its index.js']],
    ['the entry module taking a view past the list', { 'main.js': "import { a } from './views/a.js';\nconsole.log(a);\n" },
      ['main.js -> views/a.js: the views are reached only through views/index.js']],
  ];
  for (const [what, changes, faults] of cases) {
    const root = plant(changes);
    t.after(() => fs.rmSync(root, { recursive: true, force: true }));
    assert.deepEqual(await layoutFaults(root), faults, what);
  }
});
