// The Mods view and the update notices. The add-on is installed, chosen and removed against the
// real back end (the forge host, whose loopback forge has no add-on release, so the copy that
// came with a version is the one installed); the drawing rules and the notices' precedence on
// answers the test gives the page itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, repoRoot } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, waitToast, waitForFile, recordToasts, toastsSeen, useBrowser, until } from './support/browser.mjs';
import { zipBytes } from './support/zip.mjs';

const forgeHost = process.env.PM_FORGE_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_forge_host');
const testHost = process.env.PM_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_test_host');
const FOUR_HOURS = 4 * 60 * 60 * 1000;

const e2e = useBrowser();

// `routes`: {command: answer} where an answer is {ok: value} or {err: text}, or a function of
// the sent arguments giving one; in place before the page first loads.
async function setUp({ build = () => {}, bin = testHost, routes = {}, clock = false, config = {} } = {}) {
  const folder = new DataFolder();
  folder.writeConfig({ auto_update_off: true, defaults_round: 1, ...config });
  build(folder);
  const host = await startHost(folder, { bin, args: ['0'] });
  e2e.running.push({ host, folder });
  // The web-moved notice has been shown on this PC: the toasts of the update notices, which
  // would wait for it, come at once.
  const s = await openPage(e2e.browser, host, {
    storage: { webMoved200: '1' },
    beforeLoad: async (page) => {
      await recordToasts(page);
      if (clock) await page.clock.install();
      for (const [name, answer] of Object.entries(routes)) {
        await page.route(`**/ipc/${name}`, (r) => {
          const sent = r.request().postData() ? JSON.parse(r.request().postData()) : null;
          return r.fulfill({ json: typeof answer === 'function' ? answer(sent) : answer });
        });
      }
    },
  });
  await waitReady(s.page);
  await waitIdle(s);
  return { folder, host, s, page: s.page };
}

// What the Mods view shows now.
function modsView(page) {
  return page.evaluate(() => {
    const radio = (v) => document.querySelector(`input[name="mods-choice"][value="${v}"]`);
    const b = (id) => document.getElementById(id);
    return {
      line: b('mods-morva').textContent,
      status: b('mods-status').textContent,
      off: [radio('off').checked, radio('off').disabled],
      morva: [radio('morva').checked, radio('morva').disabled],
      uninstall: b('mods-uninstall-morva').disabled,
      licences: b('mods-lic-morva').disabled,
      install: b('mods-install-morva').textContent,
    };
  });
}

async function openMods(page) {
  await page.click('.nav[data-view="mods"]');
  await page.waitForSelector('#mods-morva');
}

// A version that carries the add-on's archive with its digest file beside it.
function versionWithMenu(folder, tag, version) {
  const dir = folder.addVersion(tag);
  const name = `MorvaMenu-${version}-pellmar.zip`;
  const zip = zipBytes([
    { name: 'mods/' },
    { name: 'mods/MorvaMenu.asi', content: 'plugin' },
    { name: 'mods/Wrenlock.dll', content: 'hook' },
    { name: 'mods/MorvaMenu/settings.ini', content: '[menu]\n' },
    { name: 'licenses/LICENSE.txt', content: 'MIT' },
  ]);
  fs.mkdirSync(path.join(dir, 'mods'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'mods', name), zip);
  const sha = crypto.createHash('sha256').update(zip).digest('hex');
  fs.writeFileSync(path.join(dir, 'mods', `${name}.sha256`), `${sha}  ${name}\n`);
  return sha;
}

const menusJson = (folder) => JSON.parse(fs.readFileSync(path.join(folder.data, 'mods', 'menus.json'), 'utf8'));

test('the add-on that came with a version is installed, chosen, switched off and removed', async () => {
  let sha;
  const { page, s, folder } = await setUp({
    bin: forgeHost,
    build: (f) => { sha = versionWithMenu(f, 'v2.4.0', '1.0.0'); },
  });
  await openMods(page);
  await until('the first drawing', async () => (await modsView(page)).line.startsWith('Listo'));
  assert.deepEqual(await modsView(page), {
    line: 'Listo para instalar: 1.0.0 viene con tu versión del juego (sin internet).',
    status: 'Apagado: el juego empieza sin menú de mods.',
    off: [true, false],
    morva: [false, true],
    uninstall: true,
    licences: true,
    install: 'Instalar / actualizar',
  });

  // Install: the line says it is working, then the state, the choice and the toast.
  await page.evaluate(() => {
    window.__lines = [];
    new MutationObserver(() => window.__lines.push(document.getElementById('mods-morva').textContent))
      .observe(document.getElementById('mods-morva'), { childList: true, characterData: true, subtree: true });
  });
  await page.click('#mods-install-morva');
  assert.equal(await waitToast(page, 'Morva Menu instalado, comprobado y elegido.'), 'Morva Menu instalado, comprobado y elegido.');
  assert.equal((await page.evaluate(() => window.__lines))[0], 'Descargando y comprobando…');
  assert.deepEqual(await modsView(page), {
    line: `v1.0.0 instalado (SHA-256 ${sha.slice(0, 12)}…).`,
    status: 'En el juego: Morva Menu, se abre con F2.',
    off: [false, false],
    morva: [true, false],
    uninstall: false,
    licences: false,
    install: 'Instalar / actualizar',
  });
  assert.deepEqual(menusJson(folder), {
    choice: 'morva',
    installed: { morva: { tag: 'v1.0.0', asset: 'MorvaMenu-1.0.0-pellmar.zip', sha256: sha } },
  });
  assert.deepEqual(s.calls.filter((c) => c.name === 'mods_install').map((c) => c.args), [{ id: 'morva' }]);

  // Off, then the add-on again.
  await page.check('input[name="mods-choice"][value="off"]');
  await until('the choice off', async () => (await modsView(page)).status.startsWith('Apagado'));
  assert.equal(menusJson(folder).choice, 'off');
  await page.check('input[name="mods-choice"][value="morva"]');
  await until('the choice morva', async () => (await modsView(page)).status.startsWith('En el juego'));
  assert.equal(menusJson(folder).choice, 'morva');

  // A choice the back end refuses is told as it was sent, and the radios go back.
  await page.route('**/ipc/mods_choose', (r) => r.fulfill({ json: { err: 'Morva Menu is not installed' } }));
  await page.check('input[name="mods-choice"][value="off"]');
  assert.equal(await waitToast(page, 'Morva Menu is not installed'), 'Morva Menu is not installed');
  await until('the radios back', async () => (await modsView(page)).morva[0]);
  await page.unroute('**/ipc/mods_choose');

  // Switching the language relabels the fixed texts at once; the lines follow at the next load.
  await page.click('.lang button[data-lang="en"]');
  const relabelled = await modsView(page);
  assert.equal(relabelled.install, 'Install / update');
  assert.equal(relabelled.status, 'En el juego: Morva Menu, se abre con F2.');
  await page.click('.nav[data-view="play"]');
  await openMods(page);
  await until('the English lines', async () => (await modsView(page)).status === 'In the game: Morva Menu, opens with F2.');
  await page.click('.lang button[data-lang="es"]');

  // Uninstall: at once, without a question; the copy in the version is offered again.
  await page.click('#mods-uninstall-morva');
  await until('the uninstall', async () => (await modsView(page)).line.startsWith('Listo'));
  assert.deepEqual((await modsView(page)).morva, [false, true]);
  assert.equal(fs.existsSync(path.join(folder.data, 'mods', 'menu-morva')), false);
  assert.deepEqual(menusJson(folder), { choice: 'off', installed: {} });
  assert.deepEqual(s.errors, []);
});

test('the view draws what it is answered, as text, and shows errors as they were sent', async () => {
  let answer = {
    choice: 'zadozada',
    menus: [
      { id: 'zadozada', name: 'Zadozada', installed: true, tag: 'v0.9', sha256: '', menu_key: 'F2', bundled: '' },
      { id: 'morva', name: 'Morva Menu', installed: false, tag: '<b>v1</b>', sha256: 'ab', menu_key: 'F2', bundled: '<i>2.0</i>' },
    ],
    dir: '/x',
    local_test: false,
  };
  const { page } = await setUp({
    routes: {
      mods_state: () => ({ ok: answer }),
      mods_licences: { err: 'Morva Menu is not installed' },
      mods_uninstall: { err: 'close the game first' },
      mods_install: { err: 'No se pudo descargar Morva Menu desde su repositorio (offline) / Could not download Morva Menu from its repository (offline)' },
    },
  });
  await openMods(page);
  await until('the drawing', async () => (await modsView(page)).status.includes('Zadozada'));
  let shown = await modsView(page);
  // The older add-on has no radio: neither is checked, and the status names it.
  assert.deepEqual([shown.off, shown.morva], [[false, false], [false, true]]);
  assert.equal(shown.status, 'En el juego: Zadozada, se abre con F2.');
  assert.equal(shown.line, 'Listo para instalar: <i>2.0</i> viene con tu versión del juego (sin internet).');
  assert.equal(await page.$$eval('#mods-body i, #mods-body b b', (n) => n.length), 0);

  answer = { ...answer, choice: 'morva', menus: [answer.menus[0], { ...answer.menus[1], installed: true, sha256: '0123456789abcdef' }] };
  await page.click('.nav[data-view="play"]');
  await openMods(page);
  await until('the second drawing', async () => (await modsView(page)).line.includes('instalado'));
  shown = await modsView(page);
  assert.equal(shown.line, '<b>v1</b> instalado (SHA-256 0123456789ab…).');
  assert.equal(shown.status, 'En el juego: Morva Menu, se abre con F2.');

  // Errors are shown as the back end sent them; a failed install reloads the view.
  await page.click('#mods-lic-morva');
  assert.equal(await waitToast(page, 'Morva Menu is not installed'), 'Morva Menu is not installed');
  await page.click('#mods-uninstall-morva');
  assert.equal(await waitToast(page, 'close the game first'), 'close the game first');
  await page.click('#mods-install-morva');
  const failed = 'No se pudo descargar Morva Menu desde su repositorio (offline) / Could not download Morva Menu from its repository (offline)';
  assert.equal(await waitToast(page, failed), failed);
  await until('the line back', async () => (await modsView(page)).line.includes('instalado'));
  assert.equal(await page.isDisabled('#mods-install-morva'), false);

  // Nothing installed and nothing bundled.
  answer = { choice: 'off', menus: [{ id: 'morva', name: 'Morva Menu', installed: false, tag: '', sha256: '', menu_key: 'F2', bundled: '' }] };
  await page.click('.nav[data-view="play"]');
  await openMods(page);
  await until('the empty drawing', async () => (await modsView(page)).line === 'No instalado.');
  assert.deepEqual((await modsView(page)).off, [true, false]);
});

const engineOffer = {
  tag: 'v2.6.0', name: 'PEllmar Morva V2.6.0', channel: 'beta', size: 5 * 1048576, notes: 'Menos tirones.',
  reprepare: true, launcher_too_old: false,
};

function notices(page) {
  return page.evaluate(() => Object.fromEntries(['launcher-update', 'new-version', 'menu-update'].map((id) => {
    const box = document.getElementById(id);
    return [id, box.hidden ? null : {
      text: box.textContent,
      buttons: [...box.querySelectorAll('button')].map((b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`),
      bold: [...box.querySelectorAll('b')].map((b) => b.textContent),
    }];
  })));
}

test('a newer launcher comes first and updates itself once per version', async () => {
  let autoTries = 0;
  const { page, s } = await setUp({
    clock: true,
    config: { auto_update_off: false },
    routes: {
      launcher_update: { ok: '2.1.0' },
      engine_update: { ok: engineOffer },
      menu_update: { ok: ['v1.2.0', 'v1.0.0'] },
      update_launcher: (args) => {
        if (args && args.auto === true) autoTries += 1;
        return { err: 'no newer launcher' };
      },
    },
  });
  await until('the automatic update', async () => autoTries === 1);
  // The back end's refusal reaches the player translated, once its answer has come back to
  // the page and been told.
  const updateToasts = async () => (await toastsSeen(page)).filter((x) => /^(Hay un launcher|No se pudo actualizar)/.test(x));
  await until('the refusal told', async () => (await updateToasts()).some((x) => x.startsWith('No se pudo actualizar')));
  assert.deepEqual(await updateToasts(), [
    'Hay un launcher nuevo 2.1.0, se está actualizando…',
    'No se pudo actualizar el launcher solo: no hay un launcher más nuevo',
  ]);
  assert.deepEqual(await notices(page), {
    'launcher-update': {
      text: 'Hay un launcher nuevo: 2.1.0 Actualizar ahora Abrir descargas',
      buttons: ['Actualizar ahora', 'Abrir descargas'],
      bold: [],
    },
    'new-version': null,
    'menu-update': null,
  });
  // The engine and menu notices are not even asked for.
  assert.deepEqual(s.names().filter((n) => n === 'engine_update' || n === 'menu_update'), []);

  // The download's progress shows on the update button.
  const emit = (payload) => page.evaluate((p) => window.__LAUNCHER__.invoke('test_emit', { name: 'launcher-progress', payload: p }), payload);
  const updateButton = () => page.textContent('#launcher-update button');
  await emit({ tag: 'launcher', stage: 'download', done: 50, total: 200 });
  await until('25 %', async () => (await updateButton()) === 'Descargando el launcher… 25 %');
  await emit({ tag: 'launcher', stage: 'download', done: 50, total: 0 });
  await emit({ tag: 'launcher', stage: 'download', done: 300, total: 200 });
  await until('100 %', async () => (await updateButton()) === 'Descargando el launcher… 100 %');

  // The update button: the failure is told and the button comes back.
  await page.click('#launcher-update button');
  assert.equal(await waitToast(page, 'no hay un launcher más nuevo'), 'no hay un launcher más nuevo');
  assert.equal(await updateButton(), 'Actualizar ahora');
  assert.deepEqual(s.calls.filter((c) => c.name === 'update_launcher').map((c) => c.args), [{ auto: true }, null]);
  await page.click('#launcher-update button:nth-of-type(2)');
  await waitForCall(s, 'open_link');
  assert.deepEqual(s.calls.find((c) => c.name === 'open_link').args, { which: 'releases' });

  // Four hours later the same version is found again: no second automatic update.
  await page.clock.fastForward(FOUR_HOURS);
  await waitForCall(s, 'launcher_update', 2);
  await waitIdle(s);
  assert.equal(autoTries, 1);
  assert.equal((await notices(page))['new-version'], null);
});

test('without a launcher update the engine and menu notices show, and a later launcher hides them', async () => {
  let launcher = { err: 'error sending request for url (https://forge/)' };
  let installs = 0;
  const { page, s } = await setUp({
    clock: true,
    routes: {
      launcher_update: () => launcher,
      engine_update: { ok: engineOffer },
      menu_update: { ok: ['v1.2.0', 'v1.0.0'] },
      mods_install: () => (++installs === 1 ? { err: 'the Morva Menu download does not match its SHA-256' } : { ok: {} }),
      install_release: { err: 'close the game (or wait for the preparation) before installing or removing a version' },
    },
  });
  await until('both notices', async () => {
    const n = await notices(page);
    return n['new-version'] && n['menu-update'];
  });
  assert.deepEqual(await notices(page), {
    'launcher-update': null,
    'new-version': {
      text: 'Hay un motor nuevo: PEllmar Morva V2.6.0 (beta) · 5 MB. Menos tirones. '
        + 'Tus ajustes de F10 y la caché de shaders se conservan, y la versión actual queda instalada para volver atrás (botón «Jugar la anterior»). '
        + 'Esta versión cambia el traductor de shaders: su primer arranque los vuelve a preparar (unos minutos, solo la primera vez; después arranca como siempre). Actualizar',
      buttons: ['Actualizar'],
      bold: [],
    },
    'menu-update': {
      text: 'Hay un Morva Menu nuevo: v1.2.0 (v1.0.0). Actualizar menú',
      buttons: ['Actualizar menú'],
      bold: [],
    },
  });
  assert.deepEqual(s.calls.find((c) => c.name === 'engine_update').args, { lang: 'es' });

  // The menu's update: a failure is told and the notice stays; then it goes with the toast.
  await page.click('#menu-update button');
  assert.equal(await waitToast(page, 'the Morva Menu download does not match its SHA-256'), 'the Morva Menu download does not match its SHA-256');
  assert.equal(await page.isDisabled('#menu-update button'), false);
  await page.click('#menu-update button');
  assert.equal(await waitToast(page, 'Morva Menu actualizado'), 'Morva Menu actualizado');
  assert.equal((await notices(page))['menu-update'], null);
  assert.deepEqual(s.calls.filter((c) => c.name === 'mods_install').map((c) => c.args), [{ id: 'morva' }, { id: 'morva' }]);

  // The engine's button leads to the install in the Versions view.
  await page.click('#new-version button');
  await waitForCall(s, 'install_release');
  assert.deepEqual(s.calls.find((c) => c.name === 'install_release').args, { tag: 'v2.6.0' });
  assert.equal(await page.getAttribute('#view-versions', 'class'), 'view active');
  await waitIdle(s);
  await page.click('.nav[data-view="play"]');
  await until('the engine notice again', async () => (await notices(page))['new-version']);

  // A launcher found by the next check hides both for the rest of the page's life; with the
  // automatic update switched off the player starts it.
  launcher = { ok: '2.1.0' };
  await page.clock.fastForward(FOUR_HOURS);
  await waitForCall(s, 'launcher_update', 2);
  await until('the launcher notice', async () => (await notices(page))['launcher-update']);
  await waitIdle(s);
  const after = await notices(page);
  assert.deepEqual([after['new-version'], after['menu-update']], [null, null]);
  assert.deepEqual(after['launcher-update'].buttons, ['Actualizar ahora', 'Abrir descargas']);
  assert.equal(s.names().filter((n) => n === 'update_launcher').length, 0);
  assert.equal((await toastsSeen(page)).some((x) => x.startsWith('Hay un launcher nuevo')), false);
});

test('an engine that needs a newer launcher says so in bold, and a stable one carries no channel', async () => {
  const { page } = await setUp({
    routes: {
      launcher_update: { ok: null },
      engine_update: { ok: { ...engineOffer, channel: 'stable', notes: '', reprepare: false, launcher_too_old: true, size: 1.4 * 1048576 } },
      menu_update: { ok: null },
    },
  });
  await until('the engine notice', async () => (await notices(page))['new-version']);
  assert.deepEqual(await notices(page), {
    'launcher-update': null,
    'new-version': {
      text: 'Hay un motor nuevo: PEllmar Morva V2.6.0 · 1 MB. '
        + 'Tus ajustes de F10 y la caché de shaders se conservan, y la versión actual queda instalada para volver atrás (botón «Jugar la anterior»). '
        + 'Esta versión necesita un launcher más nuevo: actualiza el launcher primero.',
      buttons: [],
      bold: ['Esta versión necesita un launcher más nuevo: actualiza el launcher primero.'],
    },
    'menu-update': null,
  });
});
