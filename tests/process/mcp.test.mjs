// The MCP path end to end: the official SDK client starts `aruv-browser mcp`, which reaches a
// host started by the fake extension; plus hostile and broken peers on the host's endpoint.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { connectClient, RawPeer, startRelay } from '../support/mcp-peers.mjs';

after(killLeftovers);

const HEX64 = /^[0-9a-f]{64}$/;
const LATEST = '2025-11-25';
const isCommand = (f) => f && typeof f.id === 'number' && typeof f.name === 'string' && !('type' in f);
const commands = (ext, name) => ext.frames.filter((f) => isCommand(f) && (!name || f.name === name));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function eventually(cond, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!cond() && Date.now() < deadline) await sleep(20);
  return cond();
}

// Runs one more agent session to its end and waits for its "disconnect": the host handles a
// connection's end before it serves a session that started after it, and its frames reach the
// extension in order, so anything it was going to send for the earlier sessions has arrived.
async function afterOneMoreSession(host) {
  const from = host.ext.frames.length;
  const { client } = await connectClient(host.env);
  try {
    await client.callTool({ name: 'list_tabs', arguments: {} });
  } finally {
    await client.close();
  }
  const call = host.ext.frames.slice(from).find((f) => isCommand(f) && f.name === 'list_tabs');
  await host.ext.waitFor((f) => isCommand(f) && f.name === 'disconnect' && f.session === call.session);
}

// A path as the executable under test sees it (wine maps the Unix root to drive Z:).
const hostPath = (p) => (underWine() ? `Z:${p.replaceAll('/', '\\')}` : p);

// The host ends cleanly when the extension closes its stdin, with nothing unexpected on stderr
// (sanitizer builds report there).
async function closeHost(ext) {
  const { code, stderr } = await ext.close();
  assert.equal(code, 0, stderr);
  assert.doesNotMatch(stderr, /Sanitizer|runtime error/);
}

async function startHost(onCommand) {
  const env = await tokenEnv();
  const ext = await FakeExtension.start({ env, onCommand });
  const ready = await ext.ready();
  assert.equal(ready.type, 'ready');
  return { ext, env };
}

// Every tool with arguments that pass validation.
const SAMPLE_CALLS = (uploadPath) => [
  ['open_tab', { url: 'https://example.com/' }],
  ['list_tabs', {}],
  ['snapshot', { tab: 't1', find: 'Save' }],
  ['click', { tab: 't1', uid: 'e1' }],
  ['hover', { tab: 't1', uid: 'e2' }],
  ['fill', { tab: 't1', uid: 'e3', value: 'hello', submit: true }],
  ['select_option', { tab: 't1', uid: 'e4', value: 'Red' }],
  ['press_key', { tab: 't1', key: 'Control+a' }],
  ['scroll', { tab: 't1', pixels: -300 }],
  ['upload_file', { tab: 't1', uid: 'e5', path: uploadPath }],
  ['screenshot', { tab: 't1' }],
  ['navigate', { tab: 't1', url: 'back' }],
  ['close_tab', { tab: 't1' }],
];

const EXPECTED_TOOLS = [
  ['open_tab', ['url'], ['url']],
  ['list_tabs', [], []],
  ['snapshot', ['tab'], ['find', 'tab']],
  ['click', ['tab', 'uid'], ['tab', 'uid']],
  ['hover', ['tab', 'uid'], ['tab', 'uid']],
  ['fill', ['tab', 'uid', 'value'], ['submit', 'tab', 'uid', 'value']],
  ['select_option', ['tab', 'uid', 'value'], ['tab', 'uid', 'value']],
  ['press_key', ['tab', 'key'], ['key', 'tab']],
  ['scroll', ['tab'], ['pixels', 'tab', 'uid']],
  ['upload_file', ['tab', 'uid', 'path'], ['path', 'tab', 'uid']],
  ['screenshot', ['tab'], ['tab']],
  ['navigate', ['tab', 'url'], ['tab', 'url']],
  ['close_tab', ['tab'], ['tab']],
];

describe('MCP through the relay', () => {
  let host;
  let dir;
  before(async () => {
    dir = realpathSync(mkdtempSync(path.join(os.tmpdir(), 'aruv-mcp-')));
    host = await startHost((command) => ({
      content: [{ type: 'text', text: `did ${command.name}` }],
      isError: false,
      echo: { args: command.args },
    }));
  });
  after(async () => {
    await closeHost(host.ext);
    rmSync(dir, { recursive: true, force: true });
  });

  test('initialize negotiates the version and lists the thirteen tools exactly', async () => {
    const { client } = await connectClient(host.env);
    try {
      assert.equal(client.getServerVersion().name, 'aruv-browser');
      assert.equal(client.getServerVersion().version, '0.3.0');
      assert.deepEqual(client.getServerCapabilities(), { tools: {} });
      const instructions = client.getInstructions();
      assert.equal(Buffer.byteLength(instructions), 768);
      assert.match(instructions, /^Aruv Browser drives visible Chrome tabs/);
      const { tools } = await client.listTools();
      assert.deepEqual(tools.map((t) => t.name), EXPECTED_TOOLS.map(([name]) => name));
      for (const [index, [name, required, properties]] of EXPECTED_TOOLS.entries()) {
        const schema = tools[index].inputSchema;
        assert.equal(schema.type, 'object', name);
        assert.equal(schema.additionalProperties, false, name);
        assert.deepEqual(schema.required, required, name);
        assert.deepEqual(Object.keys(schema.properties).sort(), properties, name);
      }
      assert.deepEqual(tools[8].inputSchema.properties.pixels, { maximum: 5000, minimum: -5000, type: 'integer' });
      assert.equal(tools[9].inputSchema.properties.path.description, 'Absolute path of the local file to attach');
      assert.equal(tools[12].description, 'Close your tab.');
    } finally {
      await client.close();
    }
  });

  test('tools/list is byte for byte the catalogue', async () => {
    const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'tools-list-result.json');
    const relay = startRelay(host.env);
    relay.send({ jsonrpc: '2.0', id: 1, method: 'tools/list' });
    const { code, stdout } = await waitThenEnd(relay, () => relay.output().includes('\n'));
    assert.equal(code, 0);
    assert.equal(stdout, `{"id":1,"jsonrpc":"2.0","result":${readFileSync(fixture, 'utf8').trim()}}\n`);
  });

  test('each protocol version is echoed, others get the newest', async () => {
    for (const [asked, answered] of [['2024-11-05', '2024-11-05'], ['2025-03-26', '2025-03-26'],
      ['2025-06-18', '2025-06-18'], ['2025-11-25', '2025-11-25'], ['2099-01-01', LATEST]]) {
      const relay = startRelay(host.env);
      relay.send({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: asked } });
      relay.send({ jsonrpc: '2.0', method: 'notifications/initialized' });
      relay.send({ jsonrpc: '2.0', id: 2, method: 'ping' });
      const { code, stdout } = await waitThenEnd(relay, () => relay.output().split('\n').length > 2);
      assert.equal(code, 0);
      const [init, ping] = stdout.trim().split('\n').map((l) => JSON.parse(l));
      assert.equal(init.result.protocolVersion, answered);
      assert.deepEqual(ping, { id: 2, jsonrpc: '2.0', result: {} });
    }
  });

  test('every tool reaches the extension unbound and comes back unchanged; closing sends one disconnect', async () => {
    const roots = path.join(dir, 'uploads');
    mkdirSync(roots, { recursive: true });
    writeFileSync(path.join(roots, 'a.txt'), 'a');
    const before = commands(host.ext).length;
    const { client } = await connectClient({ ...host.env, ARUV_BROWSER_UPLOAD_ROOTS: hostPath(roots) });
    let session;
    try {
      const calls = SAMPLE_CALLS(hostPath(path.join(roots, 'a.txt')));
      for (const [name, args] of calls) {
        const result = await client.callTool({ name, arguments: args });
        assert.deepEqual(result, { content: [{ type: 'text', text: `did ${name}` }], isError: false, echo: { args } });
      }
      // Relays of earlier tests may still be saying their disconnects.
      const seen = commands(host.ext).slice(before).filter((f) => f.name !== 'disconnect');
      assert.equal(seen.length, calls.length);
      session = seen[0].session;
      assert.match(session, HEX64);
      for (const [index, [name, args]] of calls.entries()) {
        assert.deepEqual(seen[index], { args, id: seen[index].id, name, session });
        assert.ok(!('turnId' in seen[index]));
      }
      assert.equal(commands(host.ext, 'disconnect').filter((f) => f.session === session).length, 0);
    } finally {
      await client.close();
    }
    const bye = await host.ext.waitFor((f) => isCommand(f) && f.name === 'disconnect' && f.session === session);
    assert.deepEqual(bye.args, {});
    await afterOneMoreSession(host);
    assert.equal(commands(host.ext, 'disconnect').filter((f) => f.session === session).length, 1);
  });

  test('a chat-bound relay tags commands with the chat and turn and sends no disconnect', async () => {
    for (const [chat, turn] of [['c123', undefined], ['abc_1-x', 't-1_a']]) {
      const before = host.ext.frames.length;
      const env = { ...host.env, ARUV_BROWSER_CHAT: chat, ...(turn ? { ARUV_BROWSER_TURN: turn } : {}) };
      const { client } = await connectClient(env);
      try {
        await client.callTool({ name: 'click', arguments: { tab: 't', uid: 'e9' } });
      } finally {
        await client.close();
      }
      await afterOneMoreSession(host);
      const mine = host.ext.frames.slice(before).filter((f) => isCommand(f) && f.session === `chat-${chat}`);
      const expected = { args: { tab: 't', uid: 'e9' }, id: mine[0].id, name: 'click', session: `chat-${chat}` };
      if (turn) expected.turnId = turn;
      assert.deepEqual(mine, [expected]);
    }
  });

  test('validation failures are JSON-RPC errors and never reach the extension', async () => {
    const forwarded = () => commands(host.ext).filter((f) => f.name !== 'disconnect').length;
    const before = forwarded();
    const { client } = await connectClient(host.env);
    try {
      for (const [name, args, message] of [
        ['open_tab', { url: 'ftp://x' }, 'Invalid url'],
        ['click', { tab: 't' }, 'Missing uid'],
        ['scroll', { tab: 't' }, 'scroll needs exactly one of pixels or uid'],
        ['teleport', {}, 'Unknown browser tool'],
      ]) {
        await assert.rejects(client.callTool({ name, arguments: args }), (e) => e.code === -32602 && e.message.includes(message));
      }
      assert.equal(forwarded(), before);
    } finally {
      await client.close();
    }
  });
});

// Sends nothing more, waits until cond holds (or 10 s), then ends stdin.
async function waitThenEnd(relay, cond) {
  const deadline = Date.now() + 10000;
  while (!cond() && Date.now() < deadline) await sleep(20);
  return relay.end();
}

describe('upload_file limits', () => {
  let host;
  let dir;
  before(async () => {
    dir = realpathSync(mkdtempSync(path.join(os.tmpdir(), 'aruv-upload-')));
    mkdirSync(path.join(dir, 'root', 'sub'), { recursive: true });
    mkdirSync(path.join(dir, 'outside'));
    writeFileSync(path.join(dir, 'root', 'in.txt'), 'x');
    writeFileSync(path.join(dir, 'outside', 'secret.txt'), 'x');
    symlinkSync(path.join(dir, 'outside', 'secret.txt'), path.join(dir, 'root', 'escape.txt'));
    host = await startHost();
  });
  after(async () => {
    await closeHost(host.ext);
    rmSync(dir, { recursive: true, force: true });
  });

  async function upload(roots, file) {
    const env = { ...host.env };
    if (roots !== undefined) env.ARUV_BROWSER_UPLOAD_ROOTS = roots;
    const before = commands(host.ext, 'upload_file').length;
    const { client } = await connectClient(env);
    try {
      const result = await client.callTool({ name: 'upload_file', arguments: { tab: 't', uid: 'e1', path: file } });
      const sent = commands(host.ext, 'upload_file').slice(before);
      return { result, sent };
    } catch (error) {
      assert.equal(commands(host.ext, 'upload_file').length, before, 'a refused upload reached the extension');
      return { error };
    } finally {
      await client.close();
    }
  }

  const at = (...parts) => hostPath(path.join(dir, ...parts));

  test('is off without roots', async () => {
    const { error } = await upload(undefined, at('root', 'in.txt'));
    assert.equal(error.code, -32602);
    assert.match(error.message, /upload_file is off\. Set ARUV_BROWSER_UPLOAD_ROOTS in this MCP server's environment/);
  });

  test('a file inside a root is forwarded with its canonical path', async () => {
    const { sent } = await upload(at('root'), at('outside', '..', 'root', 'in.txt'));
    assert.equal(sent.length, 1);
    assert.equal(sent[0].args.path, at('root', 'in.txt'));
  });

  for (const [label, file, text] of [
    ['a directory', ['root', 'sub'], (p) => `${p} is not a file`],
    ['a missing file', ['root', 'nope.txt'], (p) => `No file at ${p}`],
    ['a file outside every root', ['outside', 'secret.txt'], (p) => `${p} is outside ARUV_BROWSER_UPLOAD_ROOTS`],
    ['a link that escapes its root', ['root', 'escape.txt'], (p) => `${p} is outside ARUV_BROWSER_UPLOAD_ROOTS`],
  ]) {
    test(`refuses ${label}`, async () => {
      const given = at(...file);
      const { error } = await upload(at('root'), given);
      assert.ok(error, 'expected a refusal');
      assert.equal(error.code, -32602);
      assert.ok(error.message.includes(text(given)), error.message);
    });
  }

  test('a root given in another letter case', async () => {
    const upper = at('root').toUpperCase();
    const outcome = await upload(upper, at('root', 'in.txt'));
    if (underWine()) {
      // Windows paths are case-insensitive: the canonical forms match.
      assert.equal(outcome.sent?.length, 1, outcome.error?.message);
      assert.equal(outcome.sent[0].args.path, at('root', 'in.txt'));
    } else {
      assert.match(outcome.error.message, /is outside ARUV_BROWSER_UPLOAD_ROOTS/);
    }
  });
});

describe('hostile and broken peers', () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(async () => {
    await closeHost(host.ext);
  });
  const port = () => Number(host.env.ARUV_BROWSER_PORT);

  // A normal client still gets through, proving the host kept serving. With `onceFree`, right
  // after many peers closed: the host turns a client away until it has seen one of them leave.
  async function stillServes({ onceFree = false } = {}) {
    const deadline = Date.now() + 10000;
    for (;;) {
      const { client } = await connectClient(host.env);
      try {
        const result = await client.callTool({ name: 'list_tabs', arguments: {} });
        // Turned away while the host has not yet seen every closed agent leave: a close, or a
        // reset when the host closes with the relay's first bytes still unread.
        const full = /^(Chrome session disconnected|.*os error.*)$/.test(result.content?.[0]?.text ?? '');
        if (onceFree && full && Date.now() < deadline) continue;
        assert.deepEqual(result.content, [{ type: 'text', text: 'ok list_tabs' }]);
        return;
      } finally {
        await client.close();
      }
    }
  }

  test('a relay with the wrong token is refused and nothing is forwarded', async () => {
    const before = host.ext.frames.length;
    // In a chat the relay ends; outside one it stays and tells the agent why its calls fail.
    const chatRelay = startRelay({ ...host.env, ARUV_BROWSER_TOKEN: 'f'.repeat(64), ARUV_BROWSER_CHAT: 'c1' });
    chatRelay.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } });
    const chat = await chatRelay.end();
    assert.equal(chat.code, 1);
    assert.equal(chat.stdout, '');
    assert.equal(chat.stderr, 'Authentication failed\n');

    const relay = startRelay({ ...host.env, ARUV_BROWSER_TOKEN: 'f'.repeat(64) });
    relay.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } });
    const { code, stdout, stderr } = await waitThenEnd(relay, () => relay.output().includes('\n'));
    assert.equal(code, 0);
    const answer = JSON.parse(stdout);
    assert.equal(answer.result.isError, true);
    assert.match(answer.result.content[0].text,
      /^Aruv Browser refused this MCP server's credentials \(Authentication failed\)\. Another Aruv Browser installation .*ARUV_BROWSER_TOKEN/);
    assert.ok(stderr.startsWith(`${answer.result.content[0].text}\n`), stderr);
    // The relay has been refused and has ended: nothing of its can still be on its way.
    assert.equal(host.ext.frames.length, before);
    await stillServes();
  });

  test('a raw client with a bad proof is cut off', async () => {
    const peer = await RawPeer.connect(port());
    peer.send({ client_nonce: 'a'.repeat(64) });
    const second = await peer.line();
    assert.match(second.host_nonce, HEX64);
    peer.send({ proof: '0'.repeat(64) });
    assert.equal(await peer.line(), null);
    assert.ok(await eventually(() => host.ext.stderr.includes('Local client disconnected: Authentication failed\n')),
      host.ext.stderr);
  });

  test('a nonce with a non-hex character ends the handshake', async () => {
    const peer = await RawPeer.connect(port());
    peer.send({ client_nonce: `g${'a'.repeat(63)}` });
    assert.equal(await peer.line(), null);
    assert.ok(await eventually(() => host.ext.stderr.includes('Local client disconnected: Invalid authentication handshake\n')),
      host.ext.stderr);
  });

  test('a client that sends nothing is cut at 5 s', async () => {
    const peer = await RawPeer.connect(port());
    const start = Date.now();
    await peer.closed;
    const elapsed = Date.now() - start;
    assert.ok(elapsed >= 4500 && elapsed < 9000, `closed after ${elapsed} ms`);
    assert.deepEqual(peer.lines, []);
  });

  test('a line over 1 MiB ends the session, which still says disconnect', async () => {
    const peer = await RawPeer.connect(port());
    await peer.authenticate(host.env.ARUV_BROWSER_TOKEN);
    const before = commands(host.ext, 'disconnect').length;
    peer.send(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping', pad: 'x'.repeat(1024 * 1024) }));
    assert.equal(await peer.line(), null);
    await host.ext.waitFor((f) => isCommand(f) && f.name === 'disconnect' && commands(host.ext, 'disconnect').length > before);
    assert.ok(await eventually(() => host.ext.stderr.includes('Local client disconnected: Incomplete or oversized message\n')),
      host.ext.stderr);
  });

  test('an invalid chat id ends the connection without a disconnect', async () => {
    const before = commands(host.ext).length;
    const relay = startRelay({ ...host.env, ARUV_BROWSER_CHAT: 'bad.chat' });
    relay.send({ jsonrpc: '2.0', id: 1, method: 'ping' });
    const { code, stdout, stderr } = await relay.exited;
    assert.equal(code, 1);
    assert.equal(stdout, '');
    assert.match(stderr, /^(Chrome session disconnected|.*os error.*)\n$/);
    assert.ok(await eventually(() => host.ext.stderr.includes('Local client disconnected: Invalid browser chat id\n')),
      host.ext.stderr);
    assert.equal(commands(host.ext).length, before);
  });

  // A client let in as soon as the host has seen a closed one leave: until then it is turned away.
  async function authenticatedOnceFree(ms = 10000) {
    const deadline = Date.now() + ms;
    for (;;) {
      const peer = await RawPeer.connect(port());
      try {
        await peer.authenticate(host.env.ARUV_BROWSER_TOKEN);
        // A full host closes an agent right after its handshake: an answer shows it was let in.
        peer.send({ jsonrpc: '2.0', id: 'in', method: 'ping' });
        if ((await peer.line())?.id !== 'in') throw new Error('closed after the handshake');
        return peer;
      } catch (error) {
        await peer.close();
        if (Date.now() > deadline) throw error;
      }
    }
  }

  test('the 65th concurrent agent is closed once it has proved the token', async () => {
    const peers = [];
    try {
      // Each one known to be let in: an agent of the test before may not have left yet, and
      // the host then turns one of these away and lets the 65th in instead.
      for (let i = 0; i < 64; i++) peers.push(await authenticatedOnceFree());
      // Only agents that proved the token take one of the 64 places.
      const extra = await RawPeer.connect(port());
      await extra.authenticate(host.env.ARUV_BROWSER_TOKEN);
      let timer;
      const closed = await Promise.race([extra.closed.then(() => true), new Promise((resolve) => { timer = setTimeout(resolve, 15000, false); })]);
      clearTimeout(timer);
      assert.ok(closed, `the 65th agent was let in:\n${host.ext.stderr}`);
      assert.deepEqual(extra.lines, []);
      assert.ok(await eventually(() => host.ext.stderr.includes('Local client disconnected: Too many agent connections (64)\n')),
        host.ext.stderr);
      // Freeing one slot lets the next client in.
      await peers.pop().close();
      peers.push(await authenticatedOnceFree());
    } finally {
      await Promise.all(peers.map((p) => p.close()));
    }
    // Every slot is given back: 64 clients fit at once again.
    const after = [];
    try {
      for (let i = 0; i < 64; i++) after.push(await authenticatedOnceFree());
    } finally {
      await Promise.all(after.map((p) => p.close()));
    }
    await stillServes({ onceFree: true });
  });
  // 60,000 levels: far beyond any real message, and deep enough to overflow a stack when copied.
  const deep = (n = 60000) => '['.repeat(n) + ']'.repeat(n);

  test('deeply nested JSON ends that session only; the host keeps serving', async () => {
    const peer = await RawPeer.connect(port());
    await peer.authenticate(host.env.ARUV_BROWSER_TOKEN);
    peer.send(`{"jsonrpc":"2.0","method":"ping","id":${deep()}}`);
    assert.equal(await peer.line(), null);
    assert.ok(await eventually(() => host.ext.stderr.includes(
      'Local client disconnected: parse error at line 1, column 550: nesting deeper than 512 levels\n')), host.ext.stderr);

    // Through the relay, inside tools/call arguments: the relay refuses the line itself.
    const relay = startRelay(host.env);
    relay.send(`{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_tabs","arguments":{"a":${deep()}}}}`);
    const { code, stdout, stderr } = await relay.exited;
    assert.equal(code, 1);
    assert.equal(stdout, '');
    assert.equal(stderr, 'parse error at line 1, column 602: nesting deeper than 512 levels\n');
    await stillServes();
  });

  test('numeric request ids come back as they were written', async () => {
    const ids = ['1E2', '123456789012345678901234567890', '-7.50', '0.1e-3', '42'];
    const peer = await RawPeer.connect(port());
    await peer.authenticate(host.env.ARUV_BROWSER_TOKEN);
    for (const id of ids) {
      peer.send(`{"jsonrpc":"2.0","method":"ping","id":${id}}`);
      assert.equal(await peer.textLine(), `{"id":${id},"jsonrpc":"2.0","result":{}}`);
    }
    // No double holds 1e400: refused with the id as written, and the session goes on.
    peer.send('{"jsonrpc":"2.0","method":"ping","id":1e400}');
    assert.equal(await peer.textLine(), '{"error":{"code":-32600,"message":"Invalid Request"},"id":1e400,"jsonrpc":"2.0"}');
    peer.send('{"jsonrpc":"2.0","method":"tools/call","id":7E0,"params":{"name":"list_tabs"}}');
    assert.equal(await peer.textLine(), '{"id":7E0,"jsonrpc":"2.0","result":{"content":[{"text":"ok list_tabs","type":"text"}]}}');
    await peer.close();

    // The relay passes ids through untouched, and answers what the host could not read.
    const relay = startRelay(host.env);
    relay.send('{"jsonrpc":"2.0","method":"ping","id":1E2}');
    relay.send('{"jsonrpc":"2.0","method":"ping","id":1e400}');
    relay.send('{"jsonrpc":"2.0","method":"tools/call","id":2.50,"params":{"name":"upload_file","arguments":{"tab":"t","uid":"e","path":"/x"}}}');
    const { code, stdout } = await relay.end();
    assert.equal(code, 0);
    const lines = stdout.trimEnd().split('\n');
    assert.equal(lines[0], '{"id":1E2,"jsonrpc":"2.0","result":{}}');
    assert.equal(lines[1], '{"error":{"code":-32600,"message":"Invalid Request"},"id":1e400,"jsonrpc":"2.0"}');
    assert.match(lines[2], /^\{"error":\{"code":-32602,"message":"upload_file is off[^"]*"\},"id":2\.50,"jsonrpc":"2\.0"\}$/);
  });
});

// Linux only (prlimit on a running process); not under the sanitizers, whose runtimes open
// descriptors of their own while starting threads and fail in their own ways without them.
const fdLimitSkip = underWine() || process.platform !== 'linux' || process.env.ARUV_SANITIZED === '1';
describe('accept failures that pass', { skip: fdLimitSkip }, () => {
  test('out of descriptors: the endpoint says so, waits, and serves again', async () => {
    const { ext, env } = await startHost();
    const peers = [];
    try {
      const pid = ext.child.pid;
      const open = readdirSync(`/proc/${pid}/fd`).length;
      execFileSync('prlimit', ['--pid', String(pid), `--nofile=${open + 4}:${open + 4}`]);
      for (let i = 0; i < 12; i++) peers.push(await RawPeer.connect(Number(env.ARUV_BROWSER_PORT)));
      assert.ok(await eventually(() => ext.stderr.includes(
        'Cannot accept agent connections for now: Too many open files (os error 24)\n')), ext.stderr);
      await Promise.all(peers.splice(0).map((p) => p.close()));
      const peer = await RawPeer.connect(Number(env.ARUV_BROWSER_PORT));
      peers.push(peer);
      await peer.authenticate(env.ARUV_BROWSER_TOKEN);
      peer.send({ jsonrpc: '2.0', id: 1, method: 'ping' });
      assert.deepEqual(await peer.line(), { id: 1, jsonrpc: '2.0', result: {} });
    } finally {
      await Promise.all(peers.map((p) => p.close()));
      await closeHost(ext);
    }
  });
});

describe('failures on the way', () => {
  test('a host dying mid-request: a chat relay ends, any other answers the call as a tool error and stays', async () => {
    for (const chat of ['c1', undefined]) {
      const { ext, env } = await startHost(() => ({ noReply: true }));
      const relay = startRelay({ ...env, ...(chat ? { ARUV_BROWSER_CHAT: chat } : {}) });
      try {
        relay.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } });
        await ext.waitFor((f) => isCommand(f) && f.name === 'list_tabs');
        ext.kill();
        if (chat) {
          const { code, stdout, stderr } = await relay.exited;
          assert.equal(code, 1);
          assert.equal(stdout, '');
          assert.equal(stderr, 'Chrome session disconnected\n');
        } else {
          const { code, stdout, stderr } = await waitThenEnd(relay, () => relay.output().includes('\n'));
          assert.equal(code, 0);
          assert.equal(stdout, '{"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Chrome session disconnected","type":"text"}],"isError":true}}\n');
          assert.equal(stderr, 'Chrome session disconnected\n');
        }
      } finally {
        relay.kill();
        ext.kill();
        await ext.exit();
      }
    }
  });

  test('no host listening: a chat relay ends, any other keeps answering', async () => {
    const { env } = { env: await tokenEnv() };
    const chat = await startRelay({ ...env, ARUV_BROWSER_CHAT: 'c1' }).end();
    assert.equal(chat.code, 1);
    assert.match(chat.stderr, /^Open the Aruv Browser extension in your Chrome profile and connect it\. .+\n$/);

    // What the relay answers itself never waits for a connection; only the tool call tries one.
    const relay = startRelay(env);
    relay.send({ jsonrpc: '2.0', id: 1, method: 'ping' });
    relay.send({ jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } });
    const { code, stdout, stderr } = await waitThenEnd(relay, () => relay.output().split('\n').length > 2);
    assert.equal(code, 0);
    const [ping, call] = stdout.trim().split('\n').map((line) => JSON.parse(line));
    assert.deepEqual(ping, { id: 1, jsonrpc: '2.0', result: {} });
    assert.match(call.result.content[0].text, /^Open the Aruv Browser extension in your Chrome profile and connect it\. /);
    assert.match(stderr, /^Open the Aruv Browser extension in your Chrome profile and connect it\. .+\n$/);
  });

  test('a command the extension never answers becomes an isError result after 45 s', { timeout: 90000 }, async () => {
    const { ext, env } = await startHost(() => ({ noReply: true }));
    const { client } = await connectClient(env);
    try {
      const started = Date.now();
      const result = await client.callTool({ name: 'screenshot', arguments: { tab: 't' } }, undefined, { timeout: 80000 });
      assert.ok(Date.now() - started >= 44000);
      assert.deepEqual(result, {
        content: [{
          type: 'text',
          text: 'Chrome operation did not complete (timed out waiting on channel); inspect the tab before retrying',
        }],
        isError: true,
      });
    } finally {
      await client.close();
      await ext.close();
    }
  });
});

// What today's clients read: titles and hints, and cancellation honoured end to end. One host
// whose extension holds every screenshot reply until the test sends it.
describe('titles, hints and cancellation', () => {
  let host;
  before(async () => {
    host = await startHost((command) => (command.name === 'screenshot' ? { noReply: true } : { content: [{ type: 'text', text: `ok ${command.name}` }] }));
  });
  after(() => closeHost(host.ext));

  test('every tool has its title and the hints of what it does', async () => {
    const { client } = await connectClient(host.env);
    try {
      const { tools } = await client.listTools();
      const hints = Object.fromEntries(tools.map((t) => [t.name, t.annotations]));
      for (const name of ['list_tabs', 'snapshot', 'screenshot']) assert.equal(hints[name].readOnlyHint, true, name);
      for (const name of ['open_tab', 'hover', 'scroll', 'navigate']) {
        assert.equal(hints[name].readOnlyHint, false, name);
        assert.equal(hints[name].destructiveHint, false, name);
      }
      for (const name of ['click', 'fill', 'select_option', 'press_key', 'upload_file', 'close_tab']) {
        assert.equal(hints[name].readOnlyHint, false, name);
        assert.equal(hints[name].destructiveHint, true, name);
      }
      assert.deepEqual(tools.filter((t) => t.annotations.idempotentHint).map((t) => t.name), ['hover', 'select_option', 'close_tab']);
      assert.deepEqual(tools.filter((t) => !t.annotations.openWorldHint).map((t) => t.name), ['list_tabs', 'close_tab']);
      for (const tool of tools) {
        assert.ok(tool.title && tool.title === tool.annotations.title, tool.name);
        assert.equal(tool.outputSchema, undefined, tool.name);
      }
    } finally {
      await client.close();
    }
  });

  for (const chat of [undefined, 'c9']) {
    test(`a cancelled call is never answered and the next request is served at once (${chat ? 'chat-bound' : 'lasting'} relay)`, async () => {
      const { client } = await connectClient({ ...host.env, ...(chat ? { ARUV_BROWSER_CHAT: chat } : {}) });
      const errors = [];
      client.onerror = (error) => errors.push(error);
      try {
        const earlier = new Set(commands(host.ext, 'screenshot').map((f) => f.id));
        const abort = new AbortController();
        const pending = client.callTool({ name: 'screenshot', arguments: { tab: 't1' } }, undefined, { signal: abort.signal });
        const held = await host.ext.waitFor((f) => isCommand(f) && f.name === 'screenshot' && !earlier.has(f.id));
        assert.equal(held.session, chat ? `chat-${chat}` : held.session);
        abort.abort('the user pressed Esc');
        await assert.rejects(pending);
        // Well inside the 45 s the held command could still take.
        assert.deepEqual(await client.ping({ timeout: 10_000 }), {});
        const listed = await client.callTool({ name: 'list_tabs', arguments: {} }, undefined, { timeout: 10_000 });
        assert.deepEqual(listed.content, [{ type: 'text', text: 'ok list_tabs' }]);
        // The extension's late reply goes nowhere: the client hears of no answer it did not expect.
        host.ext.send({ id: held.id, result: { content: [{ type: 'text', text: 'late' }] } });
        assert.deepEqual(await client.ping({ timeout: 10_000 }), {});
        assert.deepEqual(errors.map(String), []);
      } finally {
        await client.close();
      }
    });
  }

  test('a cancel after the answer, or for an id never sent, changes nothing', async () => {
    const relay = startRelay(host.env);
    relay.send({ jsonrpc: '2.0', id: 5, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } });
    assert.ok(await eventually(() => relay.output().includes('"id":5')));
    relay.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 5 } });
    relay.send({ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 99 } });
    relay.send({ jsonrpc: '2.0', id: 6, method: 'ping' });
    const { code, stdout } = await waitThenEnd(relay, () => relay.output().includes('"id":6'));
    assert.equal(code, 0);
    assert.deepEqual(stdout.trimEnd().split('\n'), [
      '{"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"ok list_tabs","type":"text"}]}}',
      '{"id":6,"jsonrpc":"2.0","result":{}}',
    ]);
  });
});
