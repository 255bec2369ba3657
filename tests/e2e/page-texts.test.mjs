// The page's text table, lookups and error texts, read from the page's own modules in node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  STRINGS, MODULES_FORGE_HOST, bundlePage, errText, fill, fps, t, textBlocks, useLang,
} from './support/page-modules.mjs';

const placeholders = (s) => JSON.stringify((s.match(/\{\w+\}/g) || []).sort());

test('both languages hold the same 769 keys, each given by one module, with the same placeholders', () => {
  const owner = new Map();
  const twice = [];
  for (const { name, texts } of textBlocks) {
    const es = Object.keys(texts.es).sort();
    assert.deepEqual(Object.keys(texts.en).sort(), es, `${name}: the two languages differ in their keys`);
    for (const k of es) {
      if (owner.has(k)) twice.push(`${k} (${owner.get(k)} and ${name})`);
      owner.set(k, name);
      for (const l of ['es', 'en']) assert.equal(typeof texts[l][k], 'string', `${name}: ${l} ${k}`);
      assert.equal(placeholders(texts.es[k]), placeholders(texts.en[k]), `${name}: placeholders of ${k}`);
    }
  }
  assert.deepEqual(twice, []);
  assert.equal(owner.size, 769);
  // The page looks every key up as its modules give it.
  for (const lang of ['en', 'es']) {
    useLang(lang);
    const wrong = Object.keys(STRINGS[lang]).filter((k) => t(k) !== STRINGS[lang][k]);
    assert.deepEqual(wrong, [], lang);
  }
});

test('the four keys once given twice read as the page has shown them', () => {
  const cases = [
    ['settings.note', 'Son los mismos ajustes que el menú F1 del juego y el mismo archivo: lo que cambies aquí aparece en F1 y lo que cambies en F1 aparece aquí. Casi todos se aplican en el siguiente arranque.',
      "These are the game's F1 menu settings and the same file: what you change here shows in F1 and what you change in F1 shows here. Most apply at the next start."],
    ['pc.apply', 'Aplicar este perfil', 'Apply this profile'],
    ['why.room.full', '80 % de la VRAM para texturas, el valor por defecto (medido con 16 GB).',
      '80 % of the VRAM for textures, the default (measured with 16 GB).'],
    ['clean.note', 'Solo lo que se puede borrar con seguridad: versiones no elegidas, descargas a medias, registros de más de 30 días y marcas de preparación de versiones que ya no están. Nunca las partidas guardadas, los ajustes ni las cachés de shaders. No se puede borrar con el juego abierto.',
      'Only what is safe to delete: versions not chosen, unfinished downloads, logs older than 30 days and preparation marks of versions that are gone. Never the saved games, the settings or the shader caches. Nothing can be deleted while the game is open.'],
  ];
  for (const [key, es, en] of cases) {
    useLang('es');
    assert.equal(t(key), es, key);
    useLang('en');
    assert.equal(t(key), en, key);
  }
});

test('lookups never reach inherited properties; placeholders and frame rates', () => {
  useLang('es');
  assert.equal(t('constructor'), 'constructor');
  assert.equal(t('__proto__'), '__proto__');
  assert.equal(t('chk2.nothing'), 'chk2.nothing');
  assert.equal(fill('{a} and {b}', { a: 0 }), '0 and {b}');
  assert.equal(fill('{constructor}', {}), '{constructor}');
  assert.equal(fill('{n} of {n}', { n: 2 }), '2 of 2');
  assert.deepEqual([fps(0), fps(null), fps(undefined), fps(59.96)], ['0.0', '\u2013', '\u2013', '60.0']);
});

test('errText translates known fragments for Spanish only, at their first occurrence', () => {
  const cases = [
    ['close the game first', 'cierra antes el juego y la preparación'],
    // The backup's own prefix (from the storage view) before the page core's sentence.
    ['the backup could not be written: the disk is full (free some space and try again)',
      'no se pudo escribir la copia: el disco está lleno (libera espacio y vuelve a probar)'],
    ['the backup could not be written: the system gave no random number',
      'no se pudo escribir la copia: el sistema no dio ningún número aleatorio'],
    ["choose a folder for the backups outside the saved games and the launcher's data: nothing was changed",
      'elige para las copias una carpeta fuera de las partidas y de los datos del launcher: no se cambió nada'],
    ['nv-profile ended with code 5', 'nv-profile terminó con el código 5'],
    ['bad: unexpected download address here', 'bad: dirección de descarga inesperada: no se descargó nada here'],
    ['unexpected download', 'la descarga no es la esperada: no se cambió nada'],
    ['the game is already running; the game is already running',
      'el juego ya está abierto: ciérralo antes de arrancarlo otra vez; the game is already running'],
    ['the preparation failed (code 1, 0x00000001). What was finished is kept.',
      'la preparación falló (code 1, 0x00000001). Lo ya hecho se conserva.'],
    // A fragment the storage view adds after the page core's.
    ['could not delete everything (a file may be in use): busy', 'no se pudo borrar todo (algún archivo está en uso): busy'],
    ['the automatic copy of the saves could not be kept: nothing was changed',
      'no se pudo conservar la copia automática de las partidas: no se cambió nada'],
    ['another launcher is changing the saved games: try again once it has finished',
      'otro launcher está cambiando las partidas: vuelve a probar cuando termine'],
    ["the folder's path holds a control character: nothing was changed",
      'la ruta de la carpeta tiene un carácter de control: no se cambió nada'],
    ["the folder's path holds a character that is not valid Unicode: nothing was changed",
      'la ruta de la carpeta tiene un carácter que no es Unicode válido: no se cambió nada'],
    // After the tag of the version, which stays as it is.
    ['v2.4.0 cannot be downloaded yet: this launcher does not carry the SHA-256 digests of its files',
      'v2.4.0 no se puede descargar todavía: este launcher no lleva los SHA-256 de sus archivos'],
    // PowerShell 7's own refusal, which the versions' sentence above does not take.
    ['PowerShell 7 cannot be downloaded yet: this launcher does not carry the sizes and SHA-256 digests of its parts',
      'PowerShell 7 no se puede descargar todavía: este launcher no lleva los tamaños ni los SHA-256 de sus partes'],
    ['the zip holds two entries of the same name: nothing was imported',
      'el zip tiene dos entradas con el mismo nombre: no se importó nada'],
    // A swap between two drives, in the launcher's words after the storage view's prefix.
    ["could not move the current saves aside: the game's data folder and the launcher's folder are on different drives",
      'no se pudieron apartar las partidas actuales: la carpeta de datos del juego y la del launcher están en discos distintos'],
    ['nothing known $& here', 'nothing known $& here'],
  ];
  useLang('es');
  assert.deepEqual(cases.map(([e]) => errText(e)), cases.map(([, want]) => want));
  // Where the page shows the back end's words as they are, nothing is translated.
  assert.deepEqual(cases.map(([e]) => errText(e, { asSent: true })), cases.map(([e]) => e));
  assert.equal(errText(new Error('close the game first')), 'Error: cierra antes el juego y la preparación');
  useLang('en');
  assert.deepEqual(cases.map(([e]) => errText(e)), cases.map(([e]) => e));
  useLang('es');
});

test('the texts that name the project web name the forge host of the build', async () => {
  useLang('es');
  for (const key of ['web.moved', 'pre.fsr']) {
    for (const lang of ['es', 'en']) assert.ok(STRINGS[lang][key].includes(`(${MODULES_FORGE_HOST})`), `${lang} ${key}`);
  }
  const other = 'forge.other.test';
  const bundled = await bundlePage({ forgeHost: other });
  assert.ok(bundled.includes(JSON.stringify(other)));
  assert.ok(!bundled.includes('git.bymorva.com'), 'the default host is written into a page built for another');
  assert.ok(!bundled.includes('PM_FORGE_HOST'));
});
