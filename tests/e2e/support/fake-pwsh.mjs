// The fake PowerShell 7 for browser tests: the test tools' pm_fake_pwsh, put as "pwsh" in a
// folder at the head of the host's PATH, where the launcher looks for PowerShell 7 as it always
// does. A version's scripts are then scenarios of the fake (tests/tools/fake_scenario.hpp).
import fs from 'node:fs';
import path from 'node:path';
import { repoRoot, versionScript } from './launcher.mjs';

export function toolsDir() {
  if (process.env.PM_TEST_HOST) return path.dirname(process.env.PM_TEST_HOST);
  return path.join(repoRoot, 'build/default/test-tools');
}

// Gives the folder's launcher the fake on its PATH; answers the folder the fake is in.
export function useFakePwsh(folder) {
  const bin = path.join(folder.root, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.copyFileSync(path.join(toolsDir(), 'pm_fake_pwsh'), path.join(bin, 'pwsh'));
  fs.chmodSync(path.join(bin, 'pwsh'), 0o755);
  const env = folder.env.bind(folder);
  folder.env = () => ({ ...env(), PATH: bin + path.delimiter + (process.env.PATH || '') });
  return bin;
}

// An installed version whose start script is `play` (scenario steps after its markers) and,
// when given, whose preparation script is `prepare`. Its executable is its own, so versions
// share no build digest.
export function scriptedVersion(folder, tag, { play = '', prepare = null, markers = ['MORVA_DATA_DIR'] } = {}) {
  const dir = folder.addVersion(tag, versionScript({ markers }) + play);
  fs.writeFileSync(path.join(dir, 'pellmar-amd.exe'), 'MZ ' + tag + '\n');
  if (prepare !== null) fs.writeFileSync(path.join(dir, 'scripts', 'PREPARE_AMD.ps1'), prepare);
  return dir;
}

// The port's record of pipelines it made, in the shared cache folder: a version before the
// 2.2 line is prepared only once the game has noted some.
export function portMadePipelines(folder) {
  const dir = path.join(folder.data, 'morva-cache', 'pipelines');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'created-pipelines.bin'), 'pipelines');
}

// A file of the test's own that a scenario waits for (`@wait-file`), made when the test has
// seen what it waited for.
export function signal(file) {
  fs.writeFileSync(file, '');
}
