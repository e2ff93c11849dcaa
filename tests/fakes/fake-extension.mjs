// A stand-in for the Aruv Browser extension: starts aruv-browser as Chrome would, speaks native
// messaging on its stdin/stdout, records every frame and answers browser commands.
// Used by the process-level tests, the benchmarks and the "try it without Chrome" demo.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

// The executable under test: ARUV_BIN, else the Linux build. ARUV_WINE=1 runs it under wine.
export function binaryPath() {
  return process.env.ARUV_BIN ? path.resolve(process.env.ARUV_BIN) : path.join(repoRoot, 'build', 'linux', 'aruv-browser');
}

export function underWine() {
  return process.env.ARUV_WINE === '1';
}

// Wine writes diagnostics of its own on the program's stderr (for instance when a process ends
// while another of its threads waits in the Wine server); they are not the program's output.
export function programStderr(text) {
  if (!underWine()) return text;
  return text.replace(/^wine(?: client error:|:)[^\n]*(?:\n|$)/gm, '');
}

// Starts the executable with arguments, stdio piped. Extra env is merged over a copy of ours.
export function spawnAruv(args = [], env = {}, binary = binaryPath()) {
  // The program's own variables come only from the test: a developer's ARUV_BROWSER_UPLOAD_ROOTS
  // or token must not change what a test sees.
  const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('ARUV_BROWSER_')));
  const fullEnv = { ...inherited, WINEDEBUG: '-all', ...env };
  for (const [key, value] of Object.entries(fullEnv)) if (value === undefined) delete fullEnv[key];
  const [command, argv] = underWine() ? ['wine', [binary, ...args]] : [binary, args];
  return trackChild(spawn(command, argv, { env: fullEnv, stdio: ['pipe', 'pipe', 'pipe'] }));
}

// Children still running. A test that fails half-way may never end its own, and a live child
// keeps the test file from ever finishing: killLeftovers, run after each file, ends them.
const leftovers = new Set();
export function trackChild(child) {
  leftovers.add(child);
  child.once('exit', () => leftovers.delete(child));
  return child;
}

export function killLeftovers() {
  for (const child of leftovers) if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  leftovers.clear();
}

// A free loopback port (closed again before it is returned).
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A private token and port for one host, so parallel tests never meet.
export async function tokenEnv() {
  return { ARUV_BROWSER_TOKEN: randomBytes(32).toString('hex'), ARUV_BROWSER_PORT: String(await freePort()) };
}

export function encodeFrame(value) {
  const body = Buffer.from(typeof value === 'string' ? value : JSON.stringify(value), 'utf8');
  const header = Buffer.alloc(4);
  header.writeUInt32LE(body.length, 0);
  return Buffer.concat([header, body]);
}

function defaultResult(command) {
  return { content: [{ type: 'text', text: `ok ${command.name}` }] };
}

export class FakeExtension {
  // options: args, env, binary (another copy of the program), onCommand(command) -> result | {delayMs, result} | {noReply: true}
  static async start(options = {}) {
    const ext = new FakeExtension(options);
    return ext;
  }

  #requests = 0;
  // The exit itself, which may come long before 'close' (see #afterKill).
  #ended;

  constructor({ args = [], env = {}, binary = binaryPath(), onCommand = defaultResult } = {}) {
    this.onCommand = onCommand;
    this.frames = [];
    this.rawFrames = [];
    this.stderr = '';
    this.waiters = [];
    this.pending = Buffer.alloc(0);
    this.child = spawnAruv(args, env, binary);
    this.exited = new Promise((resolve) => {
      // 'close' comes after the exit and after stdout and stderr are drained.
      this.child.on('close', (code, signal) => resolve({ code, signal }));
    });
    this.#ended = new Promise((resolve) => this.child.on('exit', (code, signal) => resolve({ code, signal })));
    this.child.stdout.on('data', (chunk) => this.#onData(chunk));
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text) => { this.stderr += text; });
    // The host may exit before reading everything we wrote.
    this.child.stdin.on('error', () => {});
  }

  #onData(chunk) {
    this.pending = Buffer.concat([this.pending, chunk]);
    while (this.pending.length >= 4) {
      const size = this.pending.readUInt32LE(0);
      if (this.pending.length < 4 + size) break;
      const body = this.pending.subarray(4, 4 + size);
      this.pending = this.pending.subarray(4 + size);
      this.rawFrames.push(Buffer.from(body));
      const message = JSON.parse(body.toString('utf8'));
      this.frames.push(message);
      this.#notify(message);
      if (message && typeof message === 'object' && !('type' in message) && typeof message.id === 'number' &&
          typeof message.name === 'string') {
        this.#answer(message);
      }
    }
  }

  async #answer(command) {
    let answer = await this.onCommand(command);
    if (answer && answer.noReply) return;
    let delay = 0;
    if (answer && 'delayMs' in answer) {
      delay = answer.delayMs;
      answer = answer.result;
    }
    const reply = () => this.send({ id: command.id, result: answer });
    if (delay > 0) setTimeout(reply, delay); else reply();
  }

  #notify(message) {
    this.waiters = this.waiters.filter((waiter) => {
      if (!waiter.pred(message)) return true;
      clearTimeout(waiter.timer);
      waiter.resolve(message);
      return false;
    });
  }

  send(value) { this.sendRaw(encodeFrame(value)); }

  sendRaw(bytes) {
    if (!this.child.stdin.destroyed) this.child.stdin.write(bytes);
  }

  // The first frame so far or later that matches pred.
  waitFor(pred, ms = 10000) {
    const seen = this.frames.find(pred);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const waiter = { pred, resolve };
      waiter.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((w) => w !== waiter);
        reject(new Error(`no matching frame within ${ms} ms; frames: ${JSON.stringify(this.frames).slice(0, 2000)}; stderr: ${this.stderr}`));
      }, ms);
      this.waiters.push(waiter);
    });
  }

  ready(ms = 30000) { return this.waitFor(() => true, ms); }

  // Sends a request of this type with a fresh requestId and waits for its "<type>_result".
  request(type, fields, ms = 20000) {
    const requestId = `${type}-${++this.#requests}`;
    this.send({ type, requestId, ...fields });
    return this.waitFor((m) => m.type === `${type}_result` && m.requestId === requestId, ms);
  }

  // Resolves with {code, signal, stderr} once the host has exited.
  async exit(ms = 30000) {
    if (this.child.killed) return { ...(await this.#afterKill()), stderr: programStderr(this.stderr) };
    let timer;
    const timeout = new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); });
    const result = await Promise.race([this.exited, timeout]);
    clearTimeout(timer);
    if (!result) {
      this.kill();
      return { ...(await this.#afterKill()), stderr: programStderr(this.stderr), timedOut: true };
    }
    return { ...result, stderr: programStderr(this.stderr) };
  }

  // A killed host's output may stay open in something it started that the kill did not reach
  // (under Wine, a console helper): its exit is awaited, its output only for 2 s more.
  async #afterKill() {
    let timer;
    const late = this.#ended.then((status) => new Promise((resolve) => { timer = setTimeout(() => resolve(status), 2000); }));
    const status = await Promise.race([this.exited, late]);
    clearTimeout(timer);
    this.child.stdout.destroy();
    this.child.stderr.destroy();
    return status;
  }

  // Closes the host's stdin (Chrome going away) and waits for it to end.
  close(ms = 30000) {
    this.child.stdin.end();
    return this.exit(ms);
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
  }
}

// Demo: start a host and show what passes; every line typed on stdin is sent as a frame.
async function demo() {
  const argv = process.argv.slice(2);
  const option = (name, fallback) => {
    const at = argv.indexOf(name);
    return at >= 0 ? argv[at + 1] : fallback;
  };
  if (option('--bin')) process.env.ARUV_BIN = option('--bin');
  const delayMs = Number(option('--delay', '0'));
  const size = Number(option('--size', '0'));
  // Unlike a test's host, the demo's host gets the program's variables from the demo's own
  // environment (the token an agent is told to use), and --port over them.
  const env = Object.fromEntries(Object.entries(process.env).filter(([key]) => key.startsWith('ARUV_BROWSER_')));
  if (option('--port')) env.ARUV_BROWSER_PORT = option('--port');
  const ext = await FakeExtension.start({
    env,
    onCommand: (command) => {
      const text = size > 0 ? 'x'.repeat(size) : `ok ${command.name}`;
      return { delayMs, result: { content: [{ type: 'text', text }] } };
    },
  });
  const show = (direction, value) => process.stdout.write(`${direction} ${JSON.stringify(value)}\n`);
  // The host speaks first; show its ready (or error) message before anything typed is sent.
  let shown = 0;
  if (await ext.ready().catch(() => null)) show('host>', ext.frames[shown++]);
  const timer = setInterval(() => { while (shown < ext.frames.length) show('host>', ext.frames[shown++]); }, 20);
  const input = readline.createInterface({ input: process.stdin });
  input.on('line', (line) => {
    if (!line.trim()) return;
    try {
      const value = JSON.parse(line);
      show('ext> ', value);
      ext.send(value);
    } catch (error) {
      process.stderr.write(`not JSON: ${error.message}\n`);
    }
  });
  // Ctrl-D closes the host's stdin, as Chrome does; the demo ends with the host, however it ends.
  input.on('close', () => ext.child.stdin.end());
  ext.exited.then(({ code, signal }) => {
    clearInterval(timer);
    while (shown < ext.frames.length) show('host>', ext.frames[shown++]);
    const stderr = programStderr(ext.stderr);
    if (stderr) process.stderr.write(stderr);
    process.stdout.write(signal ? `host ended by ${signal}\n` : `host exited with code ${code}\n`);
    process.exit(code ?? 1);
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) demo();
