// Starts the launcher's headless host on a data folder of its own, so a browser test drives the
// real page and the real back end without touching the machine's own launcher files.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

// How long a wait for what the page, the host or the back end is about to do goes on before it
// counts as never coming: far past what a loaded machine needs, so that only a fault ends a
// wait and a passing test never depends on the machine's speed.
export const PATIENCE_MS = 60000;

// `promise`, or a failure saying `what` once `ms` have passed without it settling: a wait for
// something that never comes fails the test instead of holding the run.
export function withCap(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(what)), ms); }),
  ]);
}

export function launcherPath() {
  return process.env.PM_LAUNCHER || path.join(repoRoot, 'build/default/pellmar-morva-launcher');
}

// A start script that carries the given marker texts; `menu` becomes its table of allowed
// game settings ({key: [values]}).
export function versionScript({ markers = [], menu = null, experiments = [] } = {}) {
  const lines = ['# start script of a test version', ...markers.map((m) => `# ${m}`)];
  if (experiments.length) {
    lines.push('param(', `  [ValidateSet(${['none', ...experiments].map((e) => `'${e}'`).join(', ')})]`,
      '  [string]$Experiment = \'none\'', ')');
  }
  if (menu) {
    lines.push('$menuAllowed = [ordered]@{');
    for (const [key, values] of Object.entries(menu)) {
      lines.push(`  ${key} = @(${values.map((v) => `'${v}'`).join(', ')})`);
    }
    lines.push('}');
  }
  return lines.join('\n') + '\n';
}

// A temporary home for one launcher process: LOCALAPPDATA, HOME and XDG_DATA_HOME all point here.
export class DataFolder {
  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'pm-e2e-'));
    this.data = path.join(this.root, 'PEllmarMorva');
    this.launcherDir = path.join(this.data, 'launcher');
    fs.mkdirSync(this.launcherDir, { recursive: true });
  }

  get configPath() { return path.join(this.launcherDir, 'config.json'); }
  get settingsPath() { return path.join(this.data, 'amd-settings.txt'); }

  writeConfig(config) {
    fs.writeFileSync(this.configPath, JSON.stringify(config, null, 2));
  }

  readConfig() {
    return JSON.parse(fs.readFileSync(this.configPath, 'utf8'));
  }

  writeSettings(pairs) {
    const text = Object.entries(pairs).map(([k, v]) => `${k}=${v}`).join('\n') + '\n';
    fs.writeFileSync(this.settingsPath, text);
  }

  readSettings() {
    if (!fs.existsSync(this.settingsPath)) return {};
    const out = {};
    for (const line of fs.readFileSync(this.settingsPath, 'utf8').split(/\r?\n/)) {
      const at = line.indexOf('=');
      if (at > 0) out[line.slice(0, at).trim()] = line.slice(at + 1).trim();
    }
    return out;
  }

  // An installed version: the port's executable and a start script in its scripts folder.
  addVersion(tag, script = versionScript()) {
    const dir = path.join(this.launcherDir, 'versions', tag);
    fs.mkdirSync(path.join(dir, 'scripts'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'pellmar-amd.exe'), 'MZ test executable\n');
    fs.writeFileSync(path.join(dir, 'scripts', 'PLAY_AMD.ps1'), script);
    return dir;
  }

  // A game folder; with `exe` it holds the game's executable.
  makeGameDir(name = 'game', { exe = true } = {}) {
    const dir = path.join(this.root, name);
    fs.mkdirSync(dir, { recursive: true });
    if (exe) fs.writeFileSync(path.join(dir, 'game_scarlett_master.exe'), 'MZ\n');
    return dir;
  }

  env() {
    return {
      ...process.env,
      LOCALAPPDATA: this.root,
      HOME: this.root,
      XDG_DATA_HOME: this.root,
      USERPROFILE: this.root,
    };
  }

  remove() {
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// Runs `--serve 0` and waits for its one line "serving http://127.0.0.1:PORT/#token=TOKEN".
// `bin` and `args` start another host that announces itself the same way (a test tool).
export async function startHost(folder, { timeoutMs = PATIENCE_MS, bin = launcherPath(), args = ['--serve', '0'] } = {}) {
  const child = spawn(bin, args, {
    env: folder.env(), cwd: folder.root, stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('the host did not announce itself in time')), timeoutMs);
    const fail = (err) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(new Error(`${err.message}\nstdout: ${out}\nstderr: ${stderr}`));
    };
    child.once('error', fail);
    child.once('exit', (code) => fail(new Error(`the host exited with code ${code}`)));
    child.stdout.on('data', (d) => {
      out += d;
      const m = /serving (http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64})/.exec(out);
      if (m) {
        clearTimeout(timer);
        child.removeAllListeners('exit');
        resolve(m[1]);
      }
    });
  });
  return {
    url,
    origin: new URL(url).origin,
    child,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const gone = new Promise((resolve) => child.once('exit', resolve));
      child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await gone;
      clearTimeout(timer);
    },
  };
}
