// The graphics card pick and the NVIDIA panel against the real back end: the test host's PC has
// an NVIDIA GeForce RTX 3080 beside a smaller AMD card, the NVIDIA pack lies on a loopback forge,
// and the elevated start answers as PM_TEST_ELEVATION says.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, repoRoot, versionScript } from './support/launcher.mjs';
import { openPage, waitReady, waitIdle, waitForCall, answerDialog, waitToast, useBrowser } from './support/browser.mjs';
import { STRINGS, fill, errText, useLang } from './support/page-modules.mjs';

const nvidiaHost = process.env.PM_NVIDIA_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_nvidia_host');

const e2e = useBrowser();

// A version whose start takes the card vendor, the frame generator and the unlock switch, and
// whose executable carries the driver-profile verb.
const nvidiaScript = versionScript({
  markers: ['PELLMAR_LAUNCHER_SWITCHES', "$k -in @('GPU_VENDOR', 'FRAME_GENERATOR', 'MFG_UNLOCKER')"],
});
const PORT_WITH_PROFILE = 'MZ test executable nv-profile --remove ... shader heap\n';

function addNvidiaVersion(folder, tag, script = nvidiaScript) {
  const dir = folder.addVersion(tag, script);
  fs.writeFileSync(path.join(dir, 'pellmar-amd.exe'), PORT_WITH_PROFILE);
  return dir;
}

async function setUp(build, { lang = 'es', elevation = '' } = {}) {
  const folder = new DataFolder();
  build(folder);
  const env = folder.env.bind(folder);
  folder.env = () => ({ ...env(), PM_TEST_ELEVATION: elevation });
  const host = await startHost(folder, { bin: nvidiaHost, args: ['0'] });
  e2e.running.push({ host, folder });
  const s = await openPage(e2e.browser, host, { storage: { lang } });
  await waitReady(s.page);
  await waitIdle(s);
  return { folder, host, s, page: s.page };
}

const text = (page, id) => page.$eval('#' + id, (n) => n.textContent);
const shown = (page, id) => page.$eval('#' + id, (n) => !n.hidden && !n.closest('[hidden]'));
// A back-end error as the Spanish page shows it.
function spanish(error) {
  useLang('es');
  return errText(error);
}
const config = (tag, extra = {}) => ({ selected: tag, auto_update_off: true, defaults_round: 1, ...extra });

test('the NVIDIA panel is drawn from the real State, in both languages', async () => {
  for (const lang of ['es', 'en']) {
    const T = STRINGS[lang];
    const { page } = await setUp((f) => {
      addNvidiaVersion(f, 'v2.6.0');
      f.writeConfig(config('v2.6.0', { gpu_vendor: 'NVIDIA', nv_frame_generation: 'dlss' }));
    }, { lang });
    assert.ok(await shown(page, 'gpu-field'));
    assert.equal(await page.getAttribute('.gpu-pick [data-gpu="NVIDIA"]', 'aria-checked'), 'true');
    assert.ok(await shown(page, 'nv-panel'));
    assert.equal(await text(page, 'nv-card'), 'NVIDIA GeForce RTX 3080');
    assert.equal(await text(page, 'nv-upscaler-note'), T['nv.upscaler.note']);
    assert.equal(await text(page, 'nv-dlss-status'), fill(T['nv.dlss.missing'], { v: 'v2.14.16' }));
    assert.equal(await page.getAttribute('#nv-dlss-status', 'class'), 'nv-status bad');
    assert.ok(await shown(page, 'nv-dlss-get'));
    assert.equal(await text(page, 'nv-dlss-get'), T['nv.dlss.get']);
    // An RTX 30 offers no DLSS frame generation: the stored choice shows as the empty one.
    assert.deepEqual(await page.$$eval('#nv-fg option', (os) => os.map((o) => [o.value, o.textContent])),
      [['', T['nv.fg.']], ['off', T['nv.fg.off']], ['fsr', T['nv.fg.fsr']]]);
    assert.equal(await page.inputValue('#nv-fg'), '');
    assert.equal(await text(page, 'nv-fg-note'), T['nv.fg.note.']);
    // The unlock switch of an RTX 30, disabled until mfg\winmm.dll is there.
    assert.ok(await shown(page, 'nv-unlock'));
    assert.ok(await page.isDisabled('#nv-unlock-on'));
    assert.equal(await text(page, 'nv-unlock-note'), T['nv.unlock.note'] + ' ' + T['nv.unlock.missing']);
    assert.ok(await shown(page, 'nv-heap'));
  }
});

test('the pick switches the vendor; a version without the switch shows neither pick nor panel', async () => {
  const { page, s, folder } = await setUp((f) => {
    addNvidiaVersion(f, 'v2.6.0');
    fs.mkdirSync(path.join(f.launcherDir, 'versions', 'v2.6.0', 'mfg'), { recursive: true });
    fs.writeFileSync(path.join(f.launcherDir, 'versions', 'v2.6.0', 'mfg', 'winmm.dll'), 'MZ');
    f.addVersion('v2.5.5', versionScript({ markers: ['PELLMAR_LAUNCHER_SWITCHES'] }));
    f.writeConfig(config('v2.6.0', { gpu_vendor: 'NVIDIA' }));
  });
  assert.ok(!(await page.isDisabled('#nv-unlock-on')));
  // The switch's own box lies under its drawn knob: a player clicks the knob.
  await page.click('#nv-unlock-on + span');
  await waitForCall(s, 'save_config');
  await waitIdle(s);
  assert.equal(folder.readConfig().mfg_unlocker, true);
  assert.equal(await text(page, 'nv-unlock-note'), STRINGS.es['nv.unlock.note'] + ' ' + STRINGS.es['nv.unlock.ready']);

  await page.selectOption('#nv-fg', 'fsr');
  await waitForCall(s, 'save_config', 2);
  await waitIdle(s);
  assert.equal(folder.readConfig().nv_frame_generation, 'fsr');
  assert.equal(await text(page, 'nv-fg-note'), STRINGS.es['nv.fg.note.fsr']);

  await page.click('.gpu-pick [data-gpu="AMD"]');
  await waitForCall(s, 'save_config', 3);
  await waitIdle(s);
  assert.equal(folder.readConfig().gpu_vendor, 'AMD');
  assert.ok(!(await shown(page, 'nv-panel')));
  // Clicking the vendor already chosen writes nothing.
  await page.click('.gpu-pick [data-gpu="AMD"]');
  await waitIdle(s);
  assert.equal(s.calls.filter((c) => c.name === 'save_config').length, 3);

  await page.selectOption('#play-version', 'v2.5.5');
  await waitIdle(s);
  assert.ok(!(await shown(page, 'gpu-field')));
  assert.ok(!(await shown(page, 'nv-panel')));
});

test('an NVIDIA start names NVIDIA in the picture options; a 2.2 version hides what it ignores', async () => {
  const { page, s } = await setUp((f) => {
    addNvidiaVersion(f, 'v2.6.0');
    f.writeConfig(config('v2.6.0', { gpu_vendor: 'NVIDIA' }));
  }, { lang: 'en' });
  const T = STRINGS.en;
  const option = (select, value) => page.$eval(`#${select} option[value="${value}"]`, (o) => o.textContent);
  assert.equal(await option('play-picture', 'series-s-fsr'), T['pic.fsr.nv']);
  assert.equal(await option('play-picture', '1080p-fsr'), T['pic.1080fsr.nv']);
  assert.equal(await option('play-quality', 'performance'), T['q.perf.nv']);
  assert.equal(await option('play-quality', 'quality'), T['q.native22']);
  assert.ok(!(await shown(page, 'texture-reserve-field')));
  // Back on AMD the AMD names return, and the language pass keeps them.
  await page.click('.gpu-pick [data-gpu="AMD"]');
  await waitForCall(s, 'save_config');
  await waitIdle(s);
  assert.equal(await option('play-picture', 'series-s-fsr'), T['pic.fsr']);
  assert.equal(await option('play-quality', 'performance'), T['q.perf']);
  await page.click('.lang button[data-lang="es"]');
  assert.equal(await option('play-quality', 'performance'), STRINGS.es['q.perf']);
  assert.equal(await option('play-quality', 'quality'), STRINGS.es['q.native22']);
});

test('DLSS is installed only after a yes, with live progress, and the panel then says so', async () => {
  const { page, s, folder } = await setUp((f) => {
    addNvidiaVersion(f, 'v2.6.0');
    f.writeConfig(config('v2.6.0', { gpu_vendor: 'NVIDIA' }));
  });
  const T = STRINGS.es;
  await page.click('#nv-dlss-get');
  await answerDialog(page, { ok: false });
  await waitIdle(s);
  assert.ok(!s.names().includes('install_dlss'));

  await page.click('#nv-dlss-get');
  await answerDialog(page, { ok: true });
  await waitForCall(s, 'install_dlss');
  assert.deepEqual(s.calls.find((c) => c.name === 'install_dlss').args, { tag: 'v2.6.0' });
  await page.waitForSelector('#nv-dlss-bar:not([hidden])');
  assert.ok(await page.isDisabled('#nv-dlss-get'));
  assert.equal(await text(page, 'nv-dlss-status'), T['nv.dlss.down']);
  // The bar moves while the pack comes in.
  await page.waitForFunction(() => {
    const w = parseFloat(document.querySelector('#nv-dlss-bar > div').style.width);
    return w > 0 && w < 100;
  });
  assert.equal(await waitToast(page, T['nv.dlss.done'], 30000), T['nv.dlss.done']);
  await waitIdle(s);
  assert.ok(!(await shown(page, 'nv-dlss-bar')));
  assert.equal(await text(page, 'nv-dlss-status'), fill(T['nv.dlss.ok'], { v: 'v2.14.16' }));
  assert.equal(await page.getAttribute('#nv-dlss-status', 'class'), 'nv-status ok');
  assert.equal(await text(page, 'nv-dlss-get'), T['nv.dlss.again']);
  assert.ok(!(await page.isDisabled('#nv-dlss-get')));
  const version = path.join(folder.launcherDir, 'versions', 'v2.6.0');
  assert.ok(fs.existsSync(path.join(version, 'streamline', 'sl.interposer.dll')));
  assert.ok(fs.existsSync(path.join(version, 'dlss', 'nvngx_dlss.dll')));
});

test('a failed DLSS install names the reason after the panel text', async () => {
  const { page, s, folder } = await setUp((f) => {
    const dir = addNvidiaVersion(f, 'v2.6.0');
    // The version's dlss folder leads elsewhere: nothing may be written through it.
    fs.mkdirSync(path.join(f.root, 'elsewhere'));
    fs.symlinkSync(path.join(f.root, 'elsewhere'), path.join(dir, 'dlss'));
    f.writeConfig(config('v2.6.0', { gpu_vendor: 'NVIDIA' }));
  }, { lang: 'en' });
  await page.click('#nv-dlss-get');
  await answerDialog(page, { ok: true });
  const want = STRINGS.en['nv.dlss.fail'] + 'refusing linked SDK directory';
  assert.equal(await waitToast(page, want, 30000), want);
  await waitIdle(s);
  assert.ok(!(await shown(page, 'nv-dlss-bar')));
  assert.deepEqual(fs.readdirSync(path.join(folder.root, 'elsewhere')), []);
});

test('the DLSS button is hidden for a selected version before 2.2', async () => {
  const { page } = await setUp((f) => {
    addNvidiaVersion(f, 'v2.1.0');
    f.writeConfig(config('v2.1.0', { gpu_vendor: 'NVIDIA' }));
  });
  assert.ok(await shown(page, 'nv-panel'));
  assert.ok(!(await shown(page, 'nv-dlss-get')));
});

test('the driver profile: done, removed, refused elevation and a failing tool', async () => {
  const { page, s, host } = await setUp((f) => {
    addNvidiaVersion(f, 'v2.6.0');
    f.writeConfig(config('v2.6.0', { gpu_vendor: 'NVIDIA' }));
  }, { elevation: '0,0,cancelled,5' });
  const T = STRINGS.es;
  const steps = [
    ['nv-heap-on', T['nv.heap.done']],
    ['nv-heap-off', T['nv.heap.removed']],
    ['nv-heap-on', T['nv.heap.cancelled']],
    ['nv-heap-off', T['nv.heap.fail'] + spanish('nv-profile ended with code 5')],
  ];
  for (const [i, [button, toast]] of steps.entries()) {
    await page.click('#' + button);
    assert.equal(await waitToast(page, toast), toast);
    await waitForCall(s, 'nv_profile', i + 1);
    await waitIdle(s);
    assert.ok(!(await page.isDisabled('#' + button)));
  }
  assert.deepEqual(s.calls.filter((c) => c.name === 'nv_profile').map((c) => c.args.action),
    ['install', 'remove', 'install', 'remove']);
  const started = host.stderr().split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  assert.deepEqual(started.map((r) => r.arguments),
    ['nv-profile --mb 2048', 'nv-profile --remove', 'nv-profile --mb 2048', 'nv-profile --remove']);
  assert.ok(started.every((r) => r.program.endsWith(path.join('v2.6.0', 'pellmar-amd.exe'))));
});
