// Another local user, or a stray program, on the agent endpoint's port: connection floods that
// never authenticate, a host whose stderr nobody reads, a program that passes the handshake on
// to the real host, and strangers that answer something else or nothing at all.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, before, describe, test } from 'node:test';

import { FakeExtension, freePort, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { connectClient, RawPeer, startRelay } from '../support/mcp-peers.mjs';

after(killLeftovers);

const isCommand = (f) => f && typeof f.id === 'number' && typeof f.name === 'string' && !('type' in f);
const FIX = 'Stop that program, or set ARUV_BROWSER_PORT to a free port for Chrome and the agents.';
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const strangerText = (port, detail) =>
  new RegExp(`^${escape(`Something that is not an Aruv Browser host holds 127.0.0.1:${port} (`)}${detail}\\)\\. ${escape(FIX)}$`);

async function startHost() {
  const env = await tokenEnv();
  const ext = await FakeExtension.start({ env });
  assert.equal((await ext.ready()).type, 'ready', ext.stderr);
  return { ext, env };
}

async function waitUntil(cond) {
  while (!cond()) await new Promise((resolve) => setTimeout(resolve, 20));
}

// Loops that connect, say nothing (or `say`), and connect again as soon as they are cut.
function flood(port, loops, { say } = {}) {
  let running = true;
  let connections = 0;
  let cut = 0;
  const sockets = new Set();
  const loop = () => {
    if (!running) return;
    const socket = net.connect({ host: '127.0.0.1', port });
    sockets.add(socket);
    connections += 1;
    socket.on('connect', () => { if (say) socket.write(say); });
    socket.on('error', () => {});
    socket.on('data', () => {});
    socket.on('close', () => { sockets.delete(socket); if (running) cut += 1; setImmediate(loop); });
  };
  for (let i = 0; i < loops; i++) loop();
  return {
    connections: () => connections,
    cut: () => cut,
    stop: () => { running = false; for (const socket of sockets) socket.destroy(); },
  };
}

// One agent session from start to a served tool call.
async function agentCall(env) {
  const { client } = await connectClient(env);
  try {
    return await client.callTool({ name: 'list_tabs', arguments: {} });
  } finally {
    await client.close();
  }
}

// Twelve thousand handshakes, each one failed and logged, take a sanitized host, or one under
// Wine, several times as long.
const FLOOD_MS = process.env.ARUV_SANITIZED === '1' || underWine() ? 180_000 : 60_000;
describe('floods of connections that never authenticate', { timeout: FLOOD_MS }, () => {
  test('80 loops that reconnect as soon as they are cut do not keep agents out', async () => {
    const host = await startHost();
    const attack = flood(Number(host.env.ARUV_BROWSER_PORT), 80);
    try {
      // The host cuts connections only once the flood holds every place it has for them.
      await waitUntil(() => attack.cut() >= 20);
      for (let i = 0; i < 3; i++) {
        const result = await agentCall(host.env);
        assert.deepEqual(result.content, [{ type: 'text', text: 'ok list_tabs' }], JSON.stringify(result));
      }
      assert.equal(host.ext.frames.filter((f) => isCommand(f) && f.name === 'list_tabs').length, 3);
      // The flood went on meanwhile: its connections were cut and came back.
      assert.ok(attack.connections() > 80 + 16, String(attack.connections()));
    } finally {
      attack.stop();
      assert.equal((await host.ext.close()).code, 0);
    }
  });

  test('a host whose stderr nobody reads keeps serving agents, and says how many lines it dropped', async () => {
    const host = await startHost();
    host.ext.child.stderr.pause();
    // Each failed handshake is a stderr line: far more than the pipe, the reader's buffer and the
    // host's own queue hold together.
    const port = Number(host.env.ARUV_BROWSER_PORT);
    const attack = flood(port, 40, { say: 'x\n' });
    try {
      await waitUntil(() => attack.connections() >= 12000);
    } finally {
      attack.stop();
    }
    const result = await agentCall(host.env);
    assert.deepEqual(result.content, [{ type: 'text', text: 'ok list_tabs' }], JSON.stringify(result));
    host.ext.child.stderr.resume();
    await waitUntil(() => /\d+ diagnostic lines were dropped: nothing read this program's stderr for a while\.\n/.test(host.ext.stderr));
    assert.match(host.ext.stderr, /^Local client disconnected: parse error at line 1, column 1: /);
    assert.equal((await host.ext.close()).code, 0);
  });
});

// Passes every byte on between each connection it accepts and the real host, recording what the
// relay sent through it.
async function startForwarder(to) {
  const seen = [];
  const server = net.createServer((outer) => {
    const inner = net.connect({ host: '127.0.0.1', port: to });
    outer.on('data', (chunk) => seen.push(chunk.toString('utf8')));
    outer.pipe(inner);
    inner.pipe(outer);
    const end = () => { outer.destroy(); inner.destroy(); };
    outer.on('error', end);
    inner.on('error', end);
    outer.on('close', end);
    inner.on('close', end);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, seen: () => seen.join(''), close: () => new Promise((resolve) => server.close(resolve)) };
}

describe('a program that passes the handshake on to the real host', () => {
  let host;
  let forwarder;
  before(async () => {
    host = await startHost();
    forwarder = await startForwarder(Number(host.env.ARUV_BROWSER_PORT));
  });
  after(async () => {
    await forwarder.close();
    assert.equal((await host.ext.close()).code, 0);
  });

  test('the relay refuses it, says what holds its port, and sends no call through it', async () => {
    const relay = startRelay({ ...host.env, ARUV_BROWSER_PORT: String(forwarder.port) });
    relay.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'fill', arguments: { tab: 't1', uid: 'e1', value: 'my password' } } });
    await waitUntil(() => relay.output().includes('\n'));
    const answer = JSON.parse(relay.output());
    assert.equal(answer.result.isError, true);
    assert.match(answer.result.content[0].text,
      strangerText(forwarder.port, escape(`it passed the handshake on to port ${host.env.ARUV_BROWSER_PORT}`)));
    assert.equal((await relay.end()).code, 0);
    assert.doesNotMatch(forwarder.seen(), /my password|tools\/call/);
    assert.equal(host.ext.frames.filter(isCommand).length, 0);
    await waitUntil(() => host.ext.stderr.includes('Local client disconnected: Peer disconnected during authentication\n'));
  });

  test('the host refuses a client that sends its proof through it anyway', async () => {
    const peer = await RawPeer.connect(forwarder.port);
    // The proof covers the ports this client sees: its own and the forwarder's.
    await assert.rejects(peer.authenticate(host.env.ARUV_BROWSER_TOKEN), /host proof mismatch/);
    const { proof } = await import('../support/mcp-peers.mjs');
    const nonce = 'b'.repeat(64);
    const again = await RawPeer.connect(forwarder.port);
    again.send({ client_nonce: nonce });
    const second = await again.line();
    again.send({ proof: proof(host.env.ARUV_BROWSER_TOKEN, 'client', nonce, second.host_nonce, again.socket.localPort, forwarder.port) });
    assert.equal(await again.line(), null);
    await waitUntil(() => host.ext.stderr.includes('Local client disconnected: Authentication failed\n'));
    await peer.close();
  });
});

// Programs on the port that are no Aruv Browser host, and what the relay tells the agent about each.
const STRANGERS = [
  ['a web server', (socket) => socket.end('HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n'),
    escape("parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'H'")],
  ['an endless line', (socket) => socket.write('x'.repeat(100_000)), escape('Incomplete or oversized message')],
  ['another JSON protocol', (socket) => socket.write('{"hello":"world"}\n'), escape('Invalid authentication handshake')],
  ['a silent listener', () => {}, escape('it did not answer the handshake within 5 s')],
  // One byte at a time, each well within any read time-out: only a deadline for the whole exchange ends it.
  ['a slow impostor', (socket) => {
    const bytes = '{"host_nonce":"' + 'a'.repeat(64) + '","proof":"' + 'b'.repeat(64) + '"}\n';
    let at = 0;
    const timer = setInterval(() => { if (at < bytes.length) socket.write(bytes[at++]); }, 200);
    socket.on('close', () => clearInterval(timer));
  }, escape('it did not answer the handshake within 5 s')],
];

describe('strangers on the port', { concurrency: true }, () => {
  for (const [name, behave, detail] of STRANGERS) {
    test(`${name}: what the relay answers itself comes at once, a tool call says what holds the port`, async () => {
      const sockets = new Set();
      const stranger = net.createServer((socket) => { sockets.add(socket); socket.on('error', () => {}); behave(socket); });
      await new Promise((resolve) => stranger.listen(0, '127.0.0.1', resolve));
      const { port } = stranger.address();
      try {
        const relay = startRelay({ ...(await tokenEnv()), ARUV_BROWSER_PORT: String(port) });
        relay.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-06-18' } });
        relay.send({ jsonrpc: '2.0', id: 2, method: 'tools/list' });
        relay.send({ jsonrpc: '2.0', id: 3, method: 'ping' });
        await waitUntil(() => relay.output().split('\n').length > 3);
        // Nothing has tried the port yet.
        assert.equal(sockets.size, 0);
        relay.send({ jsonrpc: '2.0', id: 4, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } });
        await waitUntil(() => relay.output().split('\n').length > 4);
        const answers = relay.output().trim().split('\n').map((line) => JSON.parse(line));
        assert.deepEqual(answers.map((a) => a.id), [1, 2, 3, 4]);
        assert.equal(answers[0].result.serverInfo.name, 'aruv-browser');
        assert.equal(answers[1].result.tools.length, 13);
        assert.equal(answers[3].result.isError, true);
        assert.match(answers[3].result.content[0].text, strangerText(port, detail));
        const { code, stderr } = await relay.end();
        assert.equal(code, 0);
        assert.match(stderr.split('\n')[0], strangerText(port, detail));
      } finally {
        for (const socket of sockets) socket.destroy();
        await new Promise((resolve) => stranger.close(resolve));
      }
    });
  }

  test('a chat relay ends with the same text', async () => {
    const stranger = net.createServer((socket) => { socket.resume(); socket.end('HTTP/1.1 400 Bad Request\r\n\r\n'); });
    await new Promise((resolve) => stranger.listen(0, '127.0.0.1', resolve));
    const { port } = stranger.address();
    try {
      const relay = startRelay({ ...(await tokenEnv()), ARUV_BROWSER_PORT: String(port), ARUV_BROWSER_CHAT: 'c1' });
      const { code, stderr } = await relay.end();
      assert.equal(code, 1);
      assert.match(stderr.trimEnd(), strangerText(port, escape("parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'H'")));
    } finally {
      await new Promise((resolve) => stranger.close(resolve));
    }
  });
});
