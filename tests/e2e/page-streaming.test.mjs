// The streaming view against the real back end, with a stand-in of the streaming host in the
// test host's process (it takes the user "sunny" with the password "s3cret: pw" and keeps its
// application list); and the marks of the checklist on answers the test gives the page itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { DataFolder, startHost, repoRoot } from './support/launcher.mjs';
import { launchBrowser, openPage, waitReady, waitIdle, waitForCall, waitToast, snap } from './support/browser.mjs';
import { STRINGS } from './support/page-modules.mjs';

const streamHost = process.env.PM_STREAM_TEST_HOST || path.join(repoRoot, 'build/default/test-tools/pm_stream_host');
const { es, en } = STRINGS;

let browser;
let folder;
let host;
let programs;

before(async () => {
  folder = new DataFolder();
  programs = path.join(folder.root, 'Program Files');
  fs.mkdirSync(path.join(programs, 'Sunshine'), { recursive: true });
  fs.writeFileSync(path.join(programs, 'Sunshine', 'sunshine.exe'), 'MZ\n');
  const env = folder.env.bind(folder);
  folder.env = () => ({ ...env(), ProgramFiles: programs });
  folder.writeConfig({ auto_update_off: true, defaults_round: 1 });
  host = await startHost(folder, { bin: streamHost, args: ['0'] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  folder?.remove();
});

// What the stand-in received, in order: {method, path, authorized, body}.
function hostRequests() {
  return host.stderr().split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
}

const marks = (page) => page.$$eval('.mstep', (steps) => steps.filter((s) => s.classList.contains('done')).map((s) => s.id));

async function openMobile(s) {
  const n = s.calls.filter((c) => c.name === 'mobile_state').length;
  await s.page.click('.nav[data-view="mobile"]');
  await waitForCall(s, 'mobile_state', n + 1);
  await waitIdle(s);
}

async function add(s, user, pass) {
  const n = s.calls.filter((c) => c.name === 'mobile_add').length;
  await s.page.fill('#m-user', user);
  await s.page.fill('#m-pass', pass);
  await s.page.click('#m-add');
  await waitForCall(s, 'mobile_add', n + 1);
}

async function open(beforeLoad = null) {
  const s = await openPage(browser, host, { beforeLoad });
  await waitReady(s.page);
  await waitIdle(s);
  return s;
}

test('the game is added to the streaming host, once as a new entry and then over it', async () => {
  const s = await open();
  await openMobile(s);
  // Installed and running (step 1) and the gamepad driver registered (step 2).
  assert.deepEqual(await marks(s.page), ['mstep-1', 'mstep-2']);

  // A wrong login: the host's refusal shows its text, nothing is posted, the password goes.
  await add(s, ' sunny', 's3cret: pw');
  assert.equal(await waitToast(s.page, es['mobile.badLogin']), es['mobile.badLogin']);
  assert.deepEqual(s.calls.filter((c) => c.name === 'mobile_add').at(-1).args, { user: ' sunny', pass: 's3cret: pw' });
  assert.equal(await s.page.inputValue('#m-pass'), '');
  assert.equal(await s.page.inputValue('#m-user'), ' sunny');
  assert.deepEqual(hostRequests().map((r) => `${r.method} ${r.authorized}`), ['GET false']);
  await waitIdle(s);
  assert.deepEqual(await marks(s.page), ['mstep-1', 'mstep-2']);

  await add(s, 'sunny', 's3cret: pw');
  assert.equal(await waitToast(s.page, es['m.added']), es['m.added']);
  await waitIdle(s);
  assert.deepEqual(await marks(s.page), ['mstep-1', 'mstep-2', 'mstep-3']);
  assert.equal(await s.page.inputValue('#m-pass'), '');
  await snap(s.page, 'streaming-added');

  // The second time the entry's position in the host's list is sent.
  await add(s, 'sunny', 's3cret: pw');
  assert.equal(await waitToast(s.page, es['m.added']), es['m.added']);
  await waitIdle(s);
  const posts = hostRequests().filter((r) => r.method === 'POST').map((r) => JSON.parse(r.body));
  assert.deepEqual(posts.map((p) => [p.name, p.index]), [['BY MORVA AMD PORT PC EDITION', -1], ['BY MORVA AMD PORT PC EDITION', 1]]);
  assert.match(posts[0].cmd, /^"\/.+pm_stream_host" --play$/);

  // Reopening the view keeps step 3; a reload forgets it.
  await s.page.click('.nav[data-view="play"]');
  await openMobile(s);
  assert.deepEqual(await marks(s.page), ['mstep-1', 'mstep-2', 'mstep-3']);
  await s.page.reload();
  await waitReady(s.page);
  await waitIdle(s);
  await openMobile(s);
  assert.deepEqual(await marks(s.page), ['mstep-1', 'mstep-2']);
  assert.deepEqual(s.errors, []);
  await s.context.close();
});

test('refusals show the text of their key in the language of the page, other errors as sent', async () => {
  const s = await open();
  await s.page.click('.lang button[data-lang="en"]');
  await openMobile(s);
  assert.equal(await s.page.getAttribute('#m-user', 'placeholder'), en['m.user']);
  assert.equal(await s.page.getAttribute('#m-pass', 'placeholder'), en['m.pass']);
  assert.equal(await s.page.textContent('#m-add'), en['m.add.b']);

  const before = hostRequests().length;
  await add(s, 'sunny', '');
  assert.equal(await waitToast(s.page, en['mobile.noLogin']), en['mobile.noLogin']);
  await waitIdle(s);
  await add(s, 'sun:ny', 'pw');
  assert.equal(await waitToast(s.page, en['mobile.noLogin']), en['mobile.noLogin']);
  await waitIdle(s);
  assert.equal(hostRequests().length, before, 'a refused login reached the host');

  // A refusal without a key of its own, here the host's status, shows unchanged.
  await s.page.route('**/ipc/mobile_add', (r) => r.fulfill({ json: { err: 'Sunshine: HTTP 500' } }));
  await s.page.click('.lang button[data-lang="es"]');
  await add(s, 'sunny', 'pw');
  assert.equal(await waitToast(s.page, 'Sunshine: HTTP 500'), 'Sunshine: HTTP 500');
  assert.equal(await s.page.inputValue('#m-pass'), '');
  await s.context.close();
});

test('the checklist marks only what is in place and keeps its marks when the check fails', async () => {
  let answer = null;
  const s = await open(async (page) => {
    await page.route('**/ipc/mobile_state', (r) => r.fulfill({ json: answer }));
    await page.route('**/ipc/open_link', (r) => r.fulfill({ json: { ok: null } }));
  });
  const cases = [
    [{ installed: true, running: false, vigem: false }, []],
    [{ installed: false, running: true, vigem: true }, ['mstep-2']],
    [{ installed: true, running: true, vigem: true }, ['mstep-1', 'mstep-2']],
  ];
  for (const [state, want] of cases) {
    answer = { ok: { ...state, command: '"x" --play' } };
    await openMobile(s);
    assert.deepEqual(await marks(s.page), want, JSON.stringify(state));
  }
  answer = { err: 'the launcher\'s own program cannot be found' };
  await s.page.click('#m-refresh');
  assert.equal(await waitToast(s.page, answer.err), answer.err);
  assert.deepEqual(await marks(s.page), ['mstep-1', 'mstep-2']);

  // The four link buttons open their fixed addresses through the back end.
  const n = s.calls.length;
  for (const b of await s.page.$$('#view-mobile [data-link]')) await b.click();
  await waitIdle(s);
  assert.deepEqual(s.calls.slice(n).filter((c) => c.name === 'open_link').map((c) => c.args.which),
    ['sunshine', 'sunshine-gamepad', 'moonlight', 'sunshine-web']);
  await s.context.close();
});
