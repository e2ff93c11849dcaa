// Agent-side peers for the MCP path: the SDK stdio client over `aruv-browser mcp`, a raw relay
// process, and a raw TCP client that speaks the handshake itself (for hostile-peer tests).
import { createHmac, randomBytes } from 'node:crypto';
import net from 'node:net';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { binaryPath, programStderr, spawnAruv, trackChild, underWine } from '../fakes/fake-extension.mjs';

// What the relay needs from the test's environment besides its own variables.
function passThroughEnv() {
  const env = {};
  for (const key of ['WINEPREFIX', 'WINEDEBUG', 'ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS', 'HOME', 'PATH']) {
    if (process.env[key] !== undefined) env[key] = process.env[key];
  }
  if (underWine()) env.WINEDEBUG = '-all';
  return env;
}

// An SDK client connected through a fresh relay. env: the relay's ARUV_* variables.
export async function connectClient(env, { cwd } = {}) {
  const [command, args] = underWine() ? ['wine', [binaryPath(), 'mcp']] : [binaryPath(), ['mcp']];
  const transport = new StdioClientTransport({ command, args, env: { ...passThroughEnv(), ...env }, stderr: 'pipe', cwd });
  let stderr = '';
  transport.stderr.setEncoding('utf8');
  transport.stderr.on('data', (text) => { stderr += text; });
  const client = new Client({ name: 'aruv-e2e', version: '1.0.0' });
  await client.connect(transport);
  // The transport keeps its child private; tracking it lets a failed test's relay be ended.
  if (transport._process) trackChild(transport._process);
  return { client, transport, stderr: () => stderr };
}

// A relay process driven line by line; resolves exit with {code, stdout, stderr}.
export function startRelay(env) {
  const child = spawnAruv(['mcp'], { ...env });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => { stdout += text; });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => { stderr += text; });
  child.stdin.on('error', () => {});
  const exited = new Promise((resolve) => child.on('close', (code) => resolve({ code, stdout, stderr: programStderr(stderr) })));
  return {
    child,
    send: (value) => child.stdin.write(`${typeof value === 'string' ? value : JSON.stringify(value)}\n`),
    output: () => stdout,
    end: () => { child.stdin.end(); return exited; },
    exited,
    kill: () => { if (child.exitCode === null) child.kill('SIGKILL'); },
  };
}

const LABEL = 'aruv-browser-mcp';
// Bound to the connection: the relay's own port and the host's, as two big-endian 16-bit numbers.
export function proof(token, role, clientNonce, hostNonce, clientPort, hostPort) {
  const ports = Buffer.alloc(4);
  ports.writeUInt16BE(clientPort, 0);
  ports.writeUInt16BE(hostPort, 2);
  return createHmac('sha256', token).update(LABEL + role + clientNonce + hostNonce).update(ports).digest('hex');
}

// A raw loopback connection with a line reader.
export class RawPeer {
  static connect(port) {
    return new Promise((resolve, reject) => {
      const socket = net.connect({ host: '127.0.0.1', port }, () => resolve(new RawPeer(socket)));
      socket.once('error', reject);
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.buffer = '';
    this.lines = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => socket.on('close', () => { this.isClosed = true; this.#wake(); resolve(); }));
    socket.on('error', () => {});
    socket.setEncoding('utf8');
    socket.on('data', (text) => {
      this.buffer += text;
      let nl;
      while ((nl = this.buffer.indexOf('\n')) >= 0) {
        this.lines.push(this.buffer.slice(0, nl));
        this.buffer = this.buffer.slice(nl + 1);
      }
      this.#wake();
    });
  }

  #wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const wake of waiters) wake();
  }

  send(value) { this.socket.write(`${typeof value === 'string' ? value : JSON.stringify(value)}\n`); }

  // The next line as JSON, or null once the host has closed the connection.
  async line(ms = 10000) {
    const text = await this.textLine(ms);
    return text === null ? null : JSON.parse(text);
  }

  // The next line as the host wrote it, or null once the host has closed the connection.
  async textLine(ms = 10000) {
    const deadline = Date.now() + ms;
    while (this.lines.length === 0) {
      if (this.isClosed) return null;
      if (Date.now() > deadline) throw new Error('no line from the host');
      await new Promise((resolve) => { this.waiters.push(resolve); setTimeout(resolve, 100); });
    }
    return this.lines.shift();
  }

  async authenticate(token) {
    const clientNonce = randomBytes(32).toString('hex');
    this.send({ client_nonce: clientNonce });
    const second = await this.line();
    if (!second) throw new Error('host closed during the handshake');
    const ports = [this.socket.localPort, this.socket.remotePort];
    if (second.proof !== proof(token, 'host', clientNonce, second.host_nonce, ...ports)) throw new Error('host proof mismatch');
    this.send({ proof: proof(token, 'client', clientNonce, second.host_nonce, ...ports) });
    const fourth = await this.line();
    if (!fourth || fourth.authenticated !== true) throw new Error(`not accepted: ${JSON.stringify(fourth)}`);
  }

  close() { this.socket.destroy(); return this.closed; }
}
