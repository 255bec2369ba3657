// The versions view following installs it did not start, in node on a stand-in bridge: the card
// marks of another tab's install, its end, a busy refusal, a long unpacking, and the State re-read
// at the end beside a change's State.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const uiSrc = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../ui/src');
globalThis.PM_FORGE_HOST = 'forge.follow.test';
// Each command answers through `answer`, which a test sets; every call is kept in `calls`.
const calls = [];
let answer = async () => null;
globalThis.__LAUNCHER__ = {
  invoke: (name, args) => { calls.push(name); return answer(name, args); },
  listen: async () => {},
};
globalThis.requestAnimationFrame = () => {};
const toastBox = { hidden: true, textContent: '', className: '' };
globalThis.document = { getElementById: (id) => (id === 'toast' ? toastBox : null) };

const registry = await import(path.join(uiSrc, 'core/registry.js'));
const versions = await import(path.join(uiSrc, 'views/versions.js'));
const stateMod = await import(path.join(uiSrc, 'core/state.js'));
const { flow } = await import(path.join(uiSrc, 'core/flow.js'));
const { useLang } = await import(path.join(uiSrc, 'core/texts.js'));

// What the other views would show of the preparation panel.
const preps = [];
registry.registerViews([versions, {
  actions: { showPrep: (...shown) => preps.push(shown), showNewVersion: () => {} },
}]);
useLang('es');

const progress = versions.events['install-progress'];
const BUSY = 'this version is being installed or removed: wait for it to finish';
const stateWith = (installed, selected = '') => ({ installed, config: { selected }, game_ok: false });
// Lets every answer already given run its continuation.
const settle = () => new Promise((resolve) => setImmediate(resolve));

function reset(installed = []) {
  answer = async () => stateWith(installed);
  stateMod.takeState(stateWith(installed));
  calls.length = 0;
  preps.length = 0;
  flow.repProblem = '';
}

test('after its own install failed, the page follows another install of that tag to its end', async () => {
  reset();
  const tag = 'v2.1.1';
  let fail;
  answer = (name) => (name === 'install_release'
    ? new Promise((_, reject) => { fail = reject; })
    : Promise.resolve(stateWith([])));
  const own = versions.install(tag);
  progress({ tag, stage: 'download', done: 100, total: 1000 });
  fail('network down');
  await own;
  assert.equal(flow.installing.has(tag), false);

  // Another tab installs the same tag: its progress runs past where the failed one stopped.
  answer = async () => stateWith([tag]);
  calls.length = 0;
  progress({ tag, stage: 'download', done: 400, total: 1000 });
  assert.equal(flow.installing.has(tag), true, 'the card shows the other install under way');
  progress({ tag, stage: 'extract', done: 0, total: 1 });
  progress({ tag, stage: 'done', done: 1, total: 1 });
  await settle();
  assert.deepEqual(calls, ['get_state'], 'the end reads the State again');
  assert.deepEqual([flow.installing.has(tag), stateMod.state.installed], [false, [tag]]);
});

test('an install elsewhere that goes on from where the page\'s own stopped still ends in a State read', async () => {
  reset();
  const tag = 'v2.1.8';
  // The page's own install succeeds; its "done" never comes (lost while the event stream was away).
  answer = async (name) => stateWith(name === 'install_release' || name === 'save_config' ? [tag] : []);
  const own = versions.install(tag);
  progress({ tag, stage: 'download', done: 100, total: 1000 });
  await own;
  // The version is removed, and another tab installs it again.
  stateMod.takeState(stateWith([]));
  answer = async () => stateWith([tag]);
  calls.length = 0;
  progress({ tag, stage: 'download', done: 400, total: 1000 });
  progress({ tag, stage: 'done', done: 1, total: 1 });
  await settle();
  assert.deepEqual([calls, stateMod.state.installed], [['get_state'], [tag]]);
});

test('an Install refused as busy marks the card and is no failed install', async () => {
  reset();
  const tag = 'v2.1.2';
  answer = (name) => (name === 'install_release' ? Promise.reject(BUSY) : Promise.resolve(stateWith([])));
  await versions.install(tag);
  assert.deepEqual(
    [toastBox.textContent, flow.repProblem, preps, flow.installing.has(tag)],
    ['esta versión se está instalando o quitando: espera a que termine', '', [], true]);

  // The install that holds the version ends.
  answer = async () => stateWith([tag]);
  progress({ tag, stage: 'done', done: 1, total: 1 });
  await settle();
  assert.deepEqual([flow.installing.has(tag), preps], [false, []]);
});

test('an install elsewhere keeps its mark through a long unpacking; a quiet download gives up', async (ctx) => {
  ctx.mock.timers.enable({ apis: ['setTimeout'] });
  reset();
  const [unpacks, downloads] = ['v2.1.3', 'v2.1.4'];
  progress({ tag: unpacks, stage: 'download', done: 10, total: 100 });
  progress({ tag: unpacks, stage: 'extract', done: 0, total: 1 });
  progress({ tag: downloads, stage: 'download', done: 10, total: 100 });
  ctx.mock.timers.tick(10 * 60000);
  assert.deepEqual([flow.installing.has(unpacks), flow.installing.has(downloads)], [true, false]);

  answer = async () => stateWith([unpacks]);
  progress({ tag: unpacks, stage: 'done', done: 1, total: 1 });
  await settle();
  assert.equal(flow.installing.has(unpacks), false);
});

test('the State read at the end of an install elsewhere never replaces a newer one', async () => {
  reset();
  const tag = 'v2.1.5';
  progress({ tag, stage: 'download', done: 10, total: 100 });
  let readBefore;
  answer = (name) => (name === 'get_state'
    ? new Promise((resolve) => { readBefore = resolve; })
    : Promise.resolve(stateWith([tag], 'v2.1.0')));
  progress({ tag, stage: 'done', done: 1, total: 1 });
  // A setting is saved while the re-read is on its way; the re-read answers what it read before.
  assert.equal(await stateMod.saveConfig({ selected: 'v2.1.0' }), true);
  readBefore(stateWith([tag], 'old'));
  await settle();
  assert.equal(stateMod.state.config.selected, 'v2.1.0');
});

test('a State that lists a marked tag as installed ends its mark, its "done" lost', async (ctx) => {
  ctx.mock.timers.enable({ apis: ['setTimeout'] });
  reset();
  const [installed, other] = ['v2.1.6', 'v2.1.7'];
  progress({ tag: installed, stage: 'extract', done: 0, total: 1 });
  progress({ tag: other, stage: 'download', done: 1, total: 100 });
  answer = async () => stateWith([installed]);
  await stateMod.refreshState();
  assert.deepEqual([flow.installing.has(installed), flow.installing.has(other)], [false, true]);
  progress({ tag: other, stage: 'done', done: 1, total: 1 });
  await settle();
});
