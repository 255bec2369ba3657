// The Saved games and Storage views, and the free-space panel of the Settings view, against the
// real back end on a data folder built here: what they show of the saves, the copies and the
// caches, and the changes they make, read back from the disk.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, repoRoot, startHost } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, waitToast, answerDialog, waitForFile, useBrowser, until } from './support/browser.mjs';
import { zipBytes } from './support/zip.mjs';
import './support/page-modules.mjs';

const { size, mb } = await import(path.join(repoRoot, 'ui/src/views/storage.js'));

const e2e = useBrowser();

test('the two size texts: the Storage view\'s and the free-space panel\'s coarser one', () => {
  const cases = [
    // bytes, size, mb
    [0, '0 KB', '0 MB'],
    [1, '1 KB', '0 MB'],
    [1025, '2 KB', '0 MB'],
    [524287, '512 KB', '0 MB'],
    [524288, '512 KB', '1 MB'],
    [1048576, '1.0 MB', '1 MB'],
    [536870912, '512.0 MB', '512 MB'],
    [1073741824, '1.00 GB', '1.0 GB'],
    [1610612736, '1.50 GB', '1.5 GB'],
    [2147483648, '2.00 GB', '2.0 GB'],
  ];
  for (const [bytes, sized, coarse] of cases) {
    assert.equal(size(bytes), sized, `size(${bytes})`);
    assert.equal(mb(bytes), coarse, `mb(${bytes})`);
  }
  assert.equal(size(null), '');
  assert.equal(size(undefined), '');
});

function write(file, content) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, content);
}

const gameDir = (folder) => path.join(folder.data, 'data', '7952987A');
const copiesDir = (folder) => path.join(folder.launcherDir, 'saves');
const copyIds = (folder) => (fs.existsSync(copiesDir(folder)) ? fs.readdirSync(copiesDir(folder)).sort() : []);

async function setUp(build, { config = {}, lang = null } = {}) {
  const folder = new DataFolder();
  folder.writeConfig({ auto_update_off: true, defaults_round: 1, ...config });
  build(folder);
  const host = await startHost(folder);
  e2e.running.push({ host, folder });
  const s = await openPage(e2e.browser, host, { storage: lang ? { lang } : null });
  await waitReady(s.page);
  await waitIdle(s);
  return { folder, s, page: s.page };
}

async function openView(s, view, command) {
  const before = s.calls.filter((c) => c.name === command).length;
  await s.page.click(`.nav[data-view="${view}"]`);
  await waitForCall(s, command, before + 1);
  await waitIdle(s);
}

// The rows of a list box: [title, facts, [buttons]].
function rowsOf(page, id) {
  return page.$$eval(`#${id} > *`, (rows) => rows.map((r) => {
    if (!r.classList.contains('saverow')) return [r.textContent];
    const left = r.firstElementChild.children;
    return [left[0].textContent, left[left.length - 1].textContent,
      Array.from(r.querySelectorAll('.row-buttons button')).map((b) => b.textContent + (b.disabled ? ' (off)' : ''))];
  }));
}

function savedGames(folder) {
  const saves = path.join(gameDir(folder), 'saves');
  write(path.join(saves, 'U1', 'C1', 'SARC0012~1a', 'data.sav'), 'x'.repeat(1025));
  write(path.join(saves, 'U1', 'C1', 'Player~1', 'profile'), 'me');
  write(path.join(saves, 'U1', 'C1', 'SettingsProfileSettings~1', 'settings'), 'mine');
  fs.utimesSync(path.join(saves, 'U1', 'C1', 'SARC0012~1a', 'data.sav'), 1700000000, 1700000000);
  const imported = path.join(copiesDir(folder), 'copy-1700000000-0');
  write(path.join(imported, 'saves', 'U1', 'C1', 'SARC0001~1', 'a'), 'a');
  write(path.join(imported, 'saves', 'U1', 'C1', 'SARC0002~2', 'b'), 'b');
  write(path.join(imported, 'name.txt'), 'Imported: saves');
  write(path.join(copiesDir(folder), 'auto-1600000000-0', 'name.txt'), 'Before deleting a saved game');
}

test('the Saves view lists slots and copies in both languages and keeps a named copy', async () => {
  const { folder, s, page } = await setUp(savedGames);
  await openView(s, 'saves', 'list_saves');
  const slots = await rowsOf(page, 'saves-slots');
  assert.equal(slots.length, 1);
  assert.equal(slots[0][0], 'Partida 12 (SARC0012)');
  assert.match(slots[0][1], / · 2 KB$/);
  assert.deepEqual(slots[0][2], ['Borrar']);
  const copies = await rowsOf(page, 'saves-copies');
  assert.deepEqual(copies.map((r) => r[0]), ['Importada: saves', 'Automática']);
  assert.match(copies[0][1], / · 2 partida\(s\)$/);
  assert.deepEqual(copies[0][2], ['Jugar con esta', 'Usar esta', 'Borrar']);
  assert.equal(await page.getAttribute('#saves-name', 'placeholder'), 'Mi partida');
  assert.equal(await page.getAttribute('#saves-name', 'maxlength'), '48');

  await page.click('.lang button[data-lang="en"]');
  assert.equal((await rowsOf(page, 'saves-slots'))[0][0], 'Saved game 12 (SARC0012)');
  assert.deepEqual((await rowsOf(page, 'saves-copies')).map((r) => r[0]), ['Imported: saves', 'Automatic']);
  assert.equal(await page.textContent('#saves-keep'), 'Keep a copy');

  // A blank name keeps the copy under the language's default name; the field empties at once.
  await page.fill('#saves-name', '   ');
  await page.click('#saves-keep');
  assert.equal(await page.inputValue('#saves-name'), '');
  assert.equal(await waitToast(page, 'Done'), 'Done');
  const kept = copyIds(folder).find((id) => id.startsWith('copy-') && id !== 'copy-1700000000-0');
  assert.ok(kept, copyIds(folder).join(', '));
  assert.equal(fs.readFileSync(path.join(copiesDir(folder), kept, 'name.txt'), 'utf8'), 'My game');
  assert.ok(fs.existsSync(path.join(copiesDir(folder), kept, 'saves', 'U1', 'C1', 'SARC0012~1a', 'data.sav')));
  assert.equal((await rowsOf(page, 'saves-copies'))[0][0], 'My game');
});

test('deleting a slot asks first, keeps an automatic copy, and a refusal keeps the lists', async () => {
  const { folder, s, page } = await setUp(savedGames);
  await openView(s, 'saves', 'list_saves');
  const slotDelete = '#saves-slots .saverow button';

  await page.click(slotDelete);
  await answerDialog(page, { ok: false });
  await page.waitForTimeout(150);
  assert.equal(s.names().includes('change_saves'), false, 'No sends nothing');

  await page.click(slotDelete);
  await answerDialog(page, { ok: true });
  assert.equal(await waitToast(page, 'Hecho'), 'Hecho');
  assert.equal(fs.existsSync(path.join(gameDir(folder), 'saves', 'U1', 'C1', 'SARC0012~1a')), false);
  assert.deepEqual(await rowsOf(page, 'saves-slots'), [['No hay partidas guardadas.']]);
  const auto = copyIds(folder).filter((id) => id.startsWith('auto-') && id !== 'auto-1600000000-0');
  assert.equal(auto.length, 1);
  assert.ok(fs.existsSync(path.join(copiesDir(folder), auto[0], 'saves', 'U1', 'C1', 'SARC0012~1a', 'data.sav')));

  // Keeping a copy with no saved games left is refused in Spanish; the lists stay as drawn.
  const before = await rowsOf(page, 'saves-copies');
  fs.rmSync(path.join(gameDir(folder), 'saves'), { recursive: true });
  await page.click('#saves-keep');
  assert.equal(await waitToast(page, 'todavía no hay partidas guardadas'), 'todavía no hay partidas guardadas');
  assert.deepEqual(await rowsOf(page, 'saves-copies'), before);

  // Deleting a copy for good.
  const rows = await rowsOf(page, 'saves-copies');
  const imported = rows.findIndex((r) => r[0] === 'Importada: saves');
  await page.click(`#saves-copies > .saverow:nth-child(${imported + 1}) .row-buttons button:nth-child(3)`);
  await answerDialog(page, { ok: true });
  await until('the copy is gone', () => !fs.existsSync(path.join(copiesDir(folder), 'copy-1700000000-0')));
  await until('the list is redrawn', async () =>
    !(await rowsOf(page, 'saves-copies')).some((r) => r[0] === 'Importada: saves'));
});

test('using a copy puts it in place of the saved games after keeping them', async () => {
  const { folder, s, page } = await setUp(savedGames);
  await openView(s, 'saves', 'list_saves');
  await page.click('#saves-copies > .saverow:nth-child(1) .row-buttons button:nth-child(2)');
  await answerDialog(page, { ok: true });
  assert.equal(await waitToast(page, 'Hecho'), 'Hecho');
  const saves = path.join(gameDir(folder), 'saves', 'U1', 'C1');
  assert.deepEqual(fs.readdirSync(saves).sort(), ['SARC0001~1', 'SARC0002~2']);
  assert.deepEqual((await rowsOf(page, 'saves-slots')).map((r) => r[0]).sort(),
    ['Partida 1 (SARC0001)', 'Partida 2 (SARC0002)']);
  const auto = copyIds(folder).filter((id) => id.startsWith('auto-') && id !== 'auto-1600000000-0');
  assert.equal(fs.readFileSync(path.join(copiesDir(folder), auto[0], 'name.txt'), 'utf8'),
    'Before choosing another saved game');
});

test('a refused change keeps the view, and playing a copy whose restore fails starts nothing', async () => {
  const { s, page } = await setUp(savedGames);
  await openView(s, 'saves', 'list_saves');
  const before = await rowsOf(page, 'saves-copies');
  await page.route('**/ipc/change_saves', (r) =>
    r.fulfill({ json: { err: 'close the game before changing the saved games' } }));
  await page.click('#saves-copies > .saverow:nth-child(1) .row-buttons button:nth-child(1)');
  await page.waitForSelector('#launcher-dialog[open]');
  assert.match(await page.textContent('#launcher-dialog-message'), /y arranca el juego\.$/);
  await answerDialog(page, { ok: true });
  assert.equal(await waitToast(page, 'cierra el juego antes de cambiar las partidas'),
    'cierra el juego antes de cambiar las partidas');
  assert.equal(await page.$eval('#view-saves', (v) => v.classList.contains('active')), true);
  assert.deepEqual(await rowsOf(page, 'saves-copies'), before);
  assert.equal(s.names().includes('play'), false);
  await page.click('#saves-over');
  await answerDialog(page, { ok: true });
  assert.equal(await waitToast(page, 'cierra el juego antes de cambiar las partidas'),
    'cierra el juego antes de cambiar las partidas');
  assert.deepEqual(s.calls.filter((c) => c.name === 'change_saves').map((c) => c.args),
    [{ action: 'restore', id: 'copy-1700000000-0' }, { action: 'start-over', id: '' }]);
});

// Answers the open file picker with the path and waits for the question that follows it at
// once in the same in-page dialog; answers the question's text.
async function pickThenQuestion(page, picked) {
  await page.waitForSelector('#launcher-dialog[open] #launcher-dialog-input');
  await page.fill('#launcher-dialog-input', picked);
  await page.click('#launcher-dialog-ok');
  await page.waitForSelector('#launcher-dialog[open]:not(:has(#launcher-dialog-input))');
  return page.textContent('#launcher-dialog-message');
}

test('importing a folder and a zip makes copies and offers to play at once', async () => {
  const { folder, s, page } = await setUp(savedGames);
  const friend = path.join(folder.root, 'Friend Saves');
  write(path.join(friend, 'deep', 'SARC0007~7', 'f'), 'friend');
  const empty = path.join(folder.root, 'nothing-here');
  fs.mkdirSync(path.join(empty, 'sub'), { recursive: true });
  const zip = path.join(folder.root, 'pack.ZIP');
  fs.writeFileSync(zip, zipBytes([{ name: 'saves/x/y/SARC0008~8/g', content: 'zipped' }]));
  const hostile = path.join(folder.root, 'evil.zip');
  fs.writeFileSync(hostile, zipBytes([{ name: '../SARC0009~9/g', content: 'out' }]));
  await openView(s, 'saves', 'list_saves');
  const before = copyIds(folder);

  await page.click('#saves-import-dir');
  // The question to play comes at once; No keeps the copy and the current saved games.
  assert.match(await pickThenQuestion(page, friend), /^Partida importada\. ¿Jugar ahora con ella\?/);
  await answerDialog(page, { ok: false });
  const added = copyIds(folder).filter((id) => !before.includes(id));
  assert.equal(added.length, 1);
  const copy = path.join(copiesDir(folder), added[0]);
  assert.equal(fs.readFileSync(path.join(copy, 'name.txt'), 'utf8'), 'Imported: Friend Saves');
  assert.equal(fs.readFileSync(path.join(copy, 'saves', 'U1', 'C1', 'SARC0007~7', 'f'), 'utf8'), 'friend');
  assert.equal(fs.readFileSync(path.join(copy, 'saves', 'U1', 'C1', 'SettingsProfileSettings~1', 'settings'), 'utf8'), 'mine');
  assert.ok(fs.existsSync(path.join(gameDir(folder), 'saves', 'U1', 'C1', 'SARC0012~1a')));
  assert.equal((await rowsOf(page, 'saves-copies'))[0][0], 'Importada: Friend Saves');
  assert.equal(s.calls.filter((c) => c.name === 'change_saves').length, 0);

  await page.click('#saves-import-zip');
  await pickThenQuestion(page, zip);
  await answerDialog(page, { ok: false });
  await until('the zip copy', () => copyIds(folder).length === before.length + 2);
  assert.equal(copyIds(folder).some((id) => id.endsWith('.tmp') || id.endsWith('.part')), false);
  assert.equal((await rowsOf(page, 'saves-copies'))[0][0], 'Importada: pack');

  await page.click('#saves-import-dir');
  await answerDialog(page, { text: empty });
  assert.equal(await waitToast(page, 'ahí no hay partidas de este juego (carpetas llamadas SARC0001~… y similares)'),
    'ahí no hay partidas de este juego (carpetas llamadas SARC0001~… y similares)');
  await page.click('#saves-import-zip');
  await answerDialog(page, { text: hostile });
  assert.equal(await waitToast(page, 'el zip tiene una ruta que sale de su carpeta: no se importó nada'),
    'el zip tiene una ruta que sale de su carpeta: no se importó nada');
  assert.equal(copyIds(folder).length, before.length + 2);
  assert.equal(fs.existsSync(path.join(folder.root, 'SARC0009~9')), false);

  // Cancelling the picker sends nothing.
  const calls = s.calls.length;
  await page.click('#saves-import-dir');
  await answerDialog(page, { ok: false });
  await page.waitForTimeout(150);
  assert.equal(s.calls.slice(calls).some((c) => c.name === 'import_saves'), false);
});

function caches(folder) {
  const cache = path.join(folder.data, 'morva-cache');
  write(path.join(cache, 'pipelines', 'p'), 'p'.repeat(3 * 1048576));
  write(path.join(cache, 'shaders', 'a'), 's'.repeat(1024 * 300));
  write(path.join(cache, 'shaders', 'b'), 's'.repeat(10));
  write(path.join(cache, 'empty-sub', '.keep'), '');
  write(path.join(gameDir(folder), 'saves', 'U1', 'C1', 'SARC0001~1', 'f'), 'x'.repeat(2048));
  write(path.join(gameDir(folder), 'storage', 'ls'), 'y'.repeat(1024));
  write(path.join(gameDir(folder), 'settings.ini'), 'a=1\n');
}

test('the Storage view measures the places, draws where the space goes and deletes a cache', async () => {
  const { folder, s, page } = await setUp(caches);
  await openView(s, 'storage', 'storage_state');
  await waitForCall(s, 'storage_state', 2);
  await waitIdle(s);
  const [first, second] = s.calls.filter((c) => c.name === 'storage_state').map((c) => c.args);
  assert.deepEqual(first, { measure: false, backups: null });
  assert.deepEqual(second, { measure: true, backups: null });

  const rows = await rowsOf(page, 'st-caches');
  // Only the engine cache is on disk; the older ones are not shown; then the cache tools.
  assert.equal(rows[0][0], 'Shaders, pipelines y texturas (V1 y beta23 en adelante)');
  assert.match(rows[0][1], /^3\.3 MB · 4 archivos · última modificación: .+ · pipelines 3\.0 MB, shaders 301 KB$/);
  assert.deepEqual(rows[0][2], ['Abrir carpeta', 'Borrar']);
  assert.equal(rows.length, 2, 'the engine row and the tools');
  const saves = (await rowsOf(page, 'st-saves'))[0];
  assert.match(saves[1], /^3 KB · 2 archivos · /);
  assert.deepEqual(saves[2], ['Abrir carpeta', 'Hacer copia ahora', 'Restaurar copia…', 'Abrir copias']);
  const settings = (await rowsOf(page, 'st-settings'))[0];
  assert.equal(settings[0], 'settings.ini');
  assert.match(settings[1], /^1 KB · última modificación: /);
  assert.equal(await page.inputValue('#st-backup-dir'), path.join(folder.root, 'Documents', 'BY MORVA Backups'));

  // The picture: one piece per measured place, in proportion, with its legend.
  const pieces = await page.$$eval('#st-space-bar rect[data-part]', (rs) => rs.map((r) => [r.getAttribute('data-part'), Number(r.getAttribute('width'))]));
  assert.deepEqual(pieces.map((p) => p[0]), ['Shaders, pipelines y texturas (V1 y beta23 en adelante)', 'Partidas guardadas', 'settings.ini']);
  assert.ok(pieces[0][1] > 990 && pieces[1][1] < 5, JSON.stringify(pieces));
  assert.match(await page.textContent('#st-space-legend'), /Partidas guardadas3 KB · 0 %/);

  // Deleting the cache asks with its size, frees it and shows the row without Delete.
  await page.click('#st-caches .st-row .row-buttons button:nth-child(2)');
  await page.waitForSelector('#launcher-dialog[open]');
  assert.match(await page.textContent('#launcher-dialog-message'),
    /^¿Borrar «Shaders, pipelines y texturas \(V1 y beta23 en adelante\)» \(3\.3 MB\)\?\n\nEl juego tiene que estar cerrado\./);
  await answerDialog(page, { ok: true });
  assert.equal(await waitToast(page, 'Caché borrada: 3.3 MB liberados. El siguiente arranque prepara los shaders otra vez.'),
    'Caché borrada: 3.3 MB liberados. El siguiente arranque prepara los shaders otra vez.');
  assert.equal(fs.existsSync(path.join(folder.data, 'morva-cache')), false);
  await until('the row redrawn', async () => (await rowsOf(page, 'st-caches'))[0][1] === 'no existe (todavía)');
  assert.deepEqual((await rowsOf(page, 'st-caches'))[0][2], ['Abrir carpeta', 'Borrar (off)']);
});

test('the cache folder moves and comes back, and the backup folder is chosen in the page', async () => {
  const { folder, s, page } = await setUp(caches);
  await openView(s, 'storage', 'storage_state');
  const place = path.join(folder.root, 'Games');
  fs.mkdirSync(place);
  const file = path.join(folder.data, 'launcher-cache-dir.txt');

  await page.click('#st-caches button:text("Cambiar carpeta de caché…")');
  await answerDialog(page, { text: place });
  await waitForFile(() => fs.readFileSync(file, 'utf8'), (t) => t === path.join(place, 'morva-cache'), 'the override file');
  assert.ok(fs.statSync(path.join(place, 'morva-cache')).isDirectory());
  assert.match(await waitToast(page, 'Carpeta de caché guardada. La anterior se queda donde estaba; el siguiente arranque vuelve a preparar (cerca de una hora o más).'), /^Carpeta de caché guardada/);
  await until('the engine row shows the new place', async () =>
    (await page.textContent('#st-caches .st-path')) === path.join(place, 'morva-cache'));

  await page.click('#st-caches button:text("Usar la carpeta de siempre")');
  await until('the override is gone', () => !fs.existsSync(file));

  // A relative folder is refused and nothing is written.
  await page.click('#st-caches button:text("Cambiar carpeta de caché…")');
  await answerDialog(page, { text: 'relative/folder' });
  assert.equal(await waitToast(page, 'that folder does not exist'), 'that folder does not exist');
  assert.equal(fs.existsSync(file), false);

  const mine = path.join(folder.root, 'My Backups');
  fs.mkdirSync(mine);
  await page.click('#st-backup-pick');
  await answerDialog(page, { text: mine });
  assert.equal(await page.inputValue('#st-backup-dir'), mine);
  assert.equal(await page.evaluate(() => localStorage.getItem('backupDir')), mine);
  const loads = s.calls.filter((c) => c.name === 'storage_state').length;
  await page.click('#st-measure');
  await waitForCall(s, 'storage_state', loads + 2);
  assert.deepEqual(s.calls.filter((c) => c.name === 'storage_state').at(-1).args, { measure: true, backups: mine });
  await page.click('#st-backup-default');
  assert.equal(await page.evaluate(() => localStorage.getItem('backupDir')), null);
});

test('a backup folder that is no longer there is refused, for a backup and a restore, in the page\'s language', async () => {
  for (const [lang, said] of [
    ['es', 'elige una carpeta que exista para las copias: no se cambió nada'],
    ['en', 'choose an existing folder for the backups: nothing was changed'],
  ]) {
    const { folder, s, page } = await setUp(caches, { lang });
    const gone = path.join(folder.root, 'Gone Backups');
    const zip = path.join(folder.root, 'old.zip');
    fs.writeFileSync(zip, zipBytes([{ name: 'saves/U1/C1/SARC0003~3/f', content: 'old' }]));
    await page.evaluate((dir) => localStorage.setItem('backupDir', dir), gone);
    await openView(s, 'storage', 'storage_state');
    const button = (n) => `#st-saves .row-buttons button:nth-child(${n})`;

    await page.click(button(2));
    assert.equal(await waitToast(page, said), said, `${lang} backup`);
    await page.click(button(3));
    await pickThenQuestion(page, zip);
    await answerDialog(page, { ok: true });
    assert.equal(await waitToast(page, said), said, `${lang} restore`);

    assert.deepEqual(s.calls.filter((c) => ['storage_backup', 'storage_restore'].includes(c.name)).map((c) => c.args),
      [{ folder: gone }, { path: zip, folder: gone }]);
    assert.equal(fs.existsSync(gone), false);
    assert.equal(fs.readFileSync(path.join(gameDir(folder), 'saves', 'U1', 'C1', 'SARC0001~1', 'f'), 'utf8'), 'x'.repeat(2048));
  }
});

test('the host\'s folder and file pickers speak the page\'s language, also after a switch', async () => {
  const { s, page } = await setUp(caches);
  await openView(s, 'storage', 'storage_state');
  const dialog = () => page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return [document.querySelector('#launcher-dialog h2').textContent, text('launcher-dialog-message'),
      document.getElementById('launcher-dialog-input').placeholder, text('launcher-dialog-cancel'), text('launcher-dialog-ok')];
  });
  // [language, button, what the picker shows: title, message, placeholder, cancel, ok]
  const cases = [
    ['es', '#st-backup-pick', ['Carpeta de copias de seguridad', 'Ruta de la carpeta', 'Ruta de la carpeta', 'Cancelar', 'Aceptar']],
    ['es', '#st-saves .row-buttons button:nth-child(3)',
      ['Elige una copia de partidas (.zip)', 'ZIP (*.zip)', 'Ruta del archivo', 'Cancelar', 'Aceptar']],
    ['en', '#st-backup-pick', ['Backup folder', 'Folder path', 'Folder path', 'Cancel', 'OK']],
    ['en', '#st-saves .row-buttons button:nth-child(3)',
      ['Choose a saved games backup (.zip)', 'ZIP (*.zip)', 'File path', 'Cancel', 'OK']],
  ];
  for (const [lang, button, want] of cases) {
    if (lang === 'en') await page.click('.lang button[data-lang="en"]');
    await page.click(button);
    await page.waitForSelector('#launcher-dialog[open] #launcher-dialog-input');
    assert.deepEqual(await dialog(), want, `${lang} ${button}`);
    await answerDialog(page, { ok: false });
  }
  assert.deepEqual(s.names().filter((n) => ['storage_restore', 'storage_backup'].includes(n)), []);
});

test('the free-space panel finds leftovers, deletes the ticked ones after asking, and measures each folder', async () => {
  const { folder, s, page } = await setUp((folder) => {
    folder.addVersion('v2.3.0');
    folder.addVersion('v2.4.0');
    write(path.join(folder.launcherDir, 'versions', 'v2.5.0.zip.part'), 'z'.repeat(1048576));
    write(path.join(folder.data, 'amd-preload-v1', 'cache', 'shaders', 'a'), 'a'.repeat(2 * 1048576));
  }, { config: { selected: 'v2.4.0' } });
  await page.click('.nav[data-view="settings"]');
  await page.click('#size-scan');
  await waitForCall(s, 'cache_sizes');
  await until('the sizes', async () => (await page.$$('#size-list dt')).length === 9);
  const terms = await page.$$eval('#size-list dt', (ds) => ds.map((d) => d.textContent));
  assert.deepEqual(terms, ['Shaders traducidos', 'Pipelines', 'Programa del juego preparado',
    'Shaders y pipelines (beta23 en adelante)', 'Registros', 'Versiones instaladas', 'Partidas guardadas',
    'Copias de partidas', 'Total']);
  const facts = await page.$$eval('#size-list dd', (ds) => ds.map((d) => d.textContent));
  assert.equal(facts[0], '2 MB · 1 archivos · se conserva');
  assert.equal(facts[6], '0 MB · 0 archivos · nunca se borra');
  assert.equal(facts[8], '3 MB');

  await page.click('#clean-scan');
  await waitForCall(s, 'cleanup_scan');
  await until('the leftovers', async () => (await page.$$('#clean-list .pickrow')).length === 2);
  const items = await page.$$eval('#clean-list .pickrow', (rs) => rs.map((r) => [r.textContent.trim(), r.querySelector('input').checked]));
  assert.deepEqual(items, [['Descarga a medias: v2.5.0.zip.part · 1 MB', true], ['Versión no elegida: v2.3.0 · 0 MB', false]]);
  assert.equal(await page.isDisabled('#clean-delete'), false);

  // Deleting asks first: No sends nothing; Yes sends the ticked items once and frees them.
  const part = path.join(folder.launcherDir, 'versions', 'v2.5.0.zip.part');
  await page.click('#clean-delete');
  await page.waitForSelector('#launcher-dialog[open]');
  assert.equal(await page.textContent('#launcher-dialog-message'), '¿Borrar lo marcado? No se puede deshacer.');
  await answerDialog(page, { ok: false });
  await page.waitForTimeout(150);
  assert.equal(s.names().includes('cleanup_delete'), false, 'No sends nothing');
  assert.ok(fs.existsSync(part));
  await page.click('#clean-delete');
  await answerDialog(page, { ok: true });
  assert.equal(await waitToast(page, 'Liberado: 1 MB'), 'Liberado: 1 MB');
  assert.deepEqual(s.calls.filter((c) => c.name === 'cleanup_delete').map((c) => c.args), [{ ids: ['partial:v2.5.0.zip.part'] }]);
  assert.equal(fs.existsSync(part), false);
  assert.ok(fs.existsSync(path.join(folder.launcherDir, 'versions', 'v2.3.0')), 'an unticked item stays');
  await until('the list found again', async () => (await page.$$eval('#clean-list .pickrow', (rs) => rs.map((r) => r.textContent.trim())))
    .join('|') === 'Versión no elegida: v2.3.0 · 0 MB');
});
