// Runs aruv-browser-setup (the installer) from the build under test, in a home folder of its own.
import { execFile, execFileSync, spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { binaryPath, programStderr, underWine } from '../fakes/fake-extension.mjs';

// Beside the host program, as the build puts it.
export function setupBinaryPath() {
  return path.join(path.dirname(binaryPath()), underWine() ? 'aruv-browser-setup.exe' : 'aruv-browser-setup');
}

// A throwaway home: the installer's token folder and the browsers' folders all live below it.
// (Under Wine the folders are the prefix's own, whatever HOME says.)
const homes = [];
export function makeHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'aruv-setup-home-'));
  homes.push(home);
  // A PATH folder with no agent CLI in it.
  const emptyBin = path.join(home, 'bin-none');
  mkdirSync(emptyBin);
  mkdirSync(path.join(home, 'system'));
  return { home, emptyBin };
}

// A folder holding a stand-in `claude` program (and claude.cmd for Windows), for the PATH link of the check.
export function binWithAgent(home) {
  const dir = path.join(home, 'bin-agent');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, 'claude');
  writeFileSync(file, '#!/bin/sh\necho stand-in\n');
  chmodSync(file, 0o755);
  writeFileSync(path.join(dir, 'claude.cmd'), '@echo stand-in\r\n');
  return dir;
}

// The installer's PATH is only this folder. Under Wine, PATH still finds wine itself, and the
// Windows program's search path comes from WINEPATH in front of the prefix's system folders.
export function searchPathEnv(dir) {
  if (underWine()) return { WINEPATH: `Z:${dir.replaceAll('/', '\\')}` };
  return { PATH: dir };
}

// Removes every home made by this file (run after its tests).
export function removeHomes() {
  for (const home of homes.splice(0)) rmSync(home, { recursive: true, force: true });
}

// Under Wine the installer writes to the prefix's own AppData and registry, which other test files
// share: this file gets a prefix of its own, with the big read-only parts linked from the shared one
// and the registry and user folders copied.
let ownPrefix = null;
export function winePrefix() {
  if (ownPrefix) return ownPrefix;
  const shared = process.env.WINEPREFIX || path.join(os.homedir(), '.wine');
  ownPrefix = mkdtempSync(path.join(os.tmpdir(), 'aruv-wineprefix-'));
  for (const file of ['system.reg', 'user.reg', 'userdef.reg', '.update-timestamp']) {
    if (existsSync(path.join(shared, file))) copyFileSync(path.join(shared, file), path.join(ownPrefix, file));
  }
  mkdirSync(path.join(ownPrefix, 'dosdevices'));
  symlinkSync('../drive_c', path.join(ownPrefix, 'dosdevices', 'c:'));
  symlinkSync('/', path.join(ownPrefix, 'dosdevices', 'z:'));
  mkdirSync(path.join(ownPrefix, 'drive_c'));
  for (const entry of readdirSync(path.join(shared, 'drive_c'))) {
    const from = path.join(shared, 'drive_c', entry);
    const to = path.join(ownPrefix, 'drive_c', entry);
    if (entry === 'users') cpSync(from, to, { recursive: true, verbatimSymlinks: true });
    else symlinkSync(from, to);
  }
  // Whatever other tests left in the shared prefix's token folder is not ours.
  rmSync(path.join(ownPrefix, 'drive_c', 'users', os.userInfo().username, 'AppData', 'Local', 'AruvBrowser'), { recursive: true, force: true });
  // A Wine program waiting on its input keeps the prefix's server up between runs: each run then
  // takes about a second instead of starting Wine again. The server is made to stay until it is
  // ended here, and the keeper starts first: a server left to end by itself after a single run can
  // be on its way out just as the next runs connect, and those then fail before the program starts.
  const env = { ...process.env, WINEPREFIX: ownPrefix, WINEDEBUG: '-all' };
  spawnSync('wineserver', ['-p'], { env, stdio: 'ignore' });
  keeper = spawn('wine', ['cmd'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  keeper.stdin.on('error', () => {});
  // The first program in a new prefix starts its server; waiting for a run that works here keeps a
  // slow start-up from showing up as the first test's failure.
  let started = null;
  for (let attempt = 0; attempt < 3; attempt += 1) {
    started = spawnSync('wine', ['cmd', '/c', 'echo', 'ready'], { env, encoding: 'utf8', timeout: 120000 });
    if (started.status === 0 && started.stdout.includes('ready')) break;
  }
  if (started.status !== 0 || !started.stdout.includes('ready')) {
    throw new Error(`Wine does not start in ${ownPrefix}: status ${started.status}, ${started.stderr}`);
  }
  return ownPrefix;
}
let keeper = null;

// Ends the own prefix's Wine server (started by this file's runs) and removes the prefix.
export async function removeWinePrefix() {
  if (!ownPrefix) return;
  if (keeper && keeper.exitCode === null) {
    const exited = new Promise((resolve) => keeper.once('exit', resolve));
    keeper.stdin.end();
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
    if (keeper.exitCode === null) keeper.kill('SIGKILL');
  }
  keeper = null;
  spawnSync('wineserver', ['-k'], { env: { ...process.env, WINEPREFIX: ownPrefix } });
  rmSync(ownPrefix, { recursive: true, force: true });
  ownPrefix = null;
}

// The environment for the installer and for hosts it installed: only the home decides where things go.
export function homeEnv(home, extra = {}) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('ARUV_BROWSER_')));
  // The installer's test seam: the system folders it reads (/etc policies, /opt browsers) are
  // looked up below the home's own "system" folder, never this machine's.
  Object.assign(env, { HOME: home, WINEDEBUG: '-all', ARUV_SETUP_TEST_SYSTEM_ROOT: path.join(home, 'system') });
  if (underWine()) env.WINEPREFIX = winePrefix();
  // Nothing may lead the installer to this machine's own agent configuration either.
  for (const key of ['LOCALAPPDATA', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'CLAUDE_CONFIG_DIR', 'CODEX_HOME']) delete env[key];
  Object.assign(env, extra);
  for (const [key, value] of Object.entries(env)) if (value === undefined) delete env[key];
  return env;
}

// Resolves {code, stdout, stderr}. PATH in env applies to the installer, not to finding it.
export function runSetup(args, env) {
  const [command, argv] = underWine() ? ['wine', [setupBinaryPath(), ...args]] : [setupBinaryPath(), args];
  const once = () => new Promise((resolve) => {
    execFile(command, argv, { env, timeout: 60000 }, (error, stdout, stderr) => {
      resolve({ code: error ? (typeof error.code === 'number' ? error.code : -1) : 0, stdout, stderr: programStderr(stderr), raw: stderr });
    });
  });
  return once().then((result) => {
    // Wine itself failing to start the program (its own error lines, nothing from the program) is
    // not the installer's answer: that run is made once more.
    const wineFailed = underWine() && result.code !== 0 && !result.stdout && !result.stderr && /^wine/m.test(result.raw);
    return wineFailed ? once() : result;
  }).then(({ raw, ...result }) => (result.code !== 0 && !result.stderr && raw ? { ...result, stderr: raw } : result));
}

// Where the installed files are, as the test's own file system sees them.
export function installedPaths(home, hostName = 'com.aruv.browser', userDataDir = null) {
  if (underWine()) {
    const dir = path.join(winePrefix(), 'drive_c', 'users', os.userInfo().username, 'AppData', 'Local', 'AruvBrowser');
    return { dir, binary: path.join(dir, 'aruv-browser.exe'), token: path.join(dir, 'agent.token'), manifests: [path.join(dir, `${hostName}.json`)] };
  }
  const dir = path.join(home, '.local', 'share', 'AruvBrowser');
  const manifests = userDataDir
    ? [path.join(userDataDir, 'NativeMessagingHosts', `${hostName}.json`)]
    : ['google-chrome', 'chromium'].map((b) => path.join(home, '.config', b, 'NativeMessagingHosts', `${hostName}.json`));
  return { dir, binary: path.join(dir, 'aruv-browser'), token: path.join(dir, 'agent.token'), manifests };
}

// Wine's own reg tool on the test's prefix: reg('add', 'HKCU\\…', '/v', …).
export function reg(...args) {
  return spawnSync('wine', ['reg', ...args], { encoding: 'utf8', env: { ...process.env, WINEDEBUG: '-all', WINEPREFIX: winePrefix() } });
}

// The registry key's default value read back with Wine's own reg tool; null when absent.
export function registryDefault(key) {
  try {
    const out = execFileSync('wine', ['reg', 'query', `HKCU\\${key}`, '/ve'], { encoding: 'utf8', env: { ...process.env, WINEDEBUG: '-all', WINEPREFIX: winePrefix() } });
    const match = out.match(/REG_SZ\s+(.*?)\r?\n/);
    return match ? match[1] : null;
  } catch {
    return null;
  }
}

export const readText = (file) => readFileSync(file, 'utf8');
