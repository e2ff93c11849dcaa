// An agent's `aruv-browser mcp` outside a chat keeps its MCP session while Chrome's host comes
// and goes: the official SDK client stays connected to one relay process through no host, a
// host starting, a host stopping in the middle of a call, and a new host with a new token.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { FakeExtension, freePort, killLeftovers, underWine } from '../fakes/fake-extension.mjs';
import { connectClient, startRelay } from '../support/mcp-peers.mjs';
import { casesFor, expectedTokenError, makeTokenCase } from '../support/token-cases.mjs';
import { lockWineAppData, wineLocalAppData } from '../support/wine-appdata.mjs';

after(killLeftovers);

const isCommand = (f) => f && typeof f.id === 'number' && typeof f.name === 'string' && !('type' in f);
const commands = (ext, name) => ext.frames.filter((f) => isCommand(f) && f.name === name);
const hostPath = (p) => (underWine() ? `Z:${p.replaceAll('/', '\\')}` : p);
const NO_HOST = /^Open the Aruv Browser extension in your Chrome profile and connect it\. ./;

// Under Wine the token file lives in the prefix's own folder, shared with other test files.
const localAppData = (root) => (underWine() ? wineLocalAppData() : path.join(root, 'appdata'));

describe('a relay outside a chat outlives its host', { timeout: 180_000 }, () => {
  let root;
  let tokenFile;
  let env;
  let relay;
  let host;

  // Every host of this relay: screenshots are never answered, so a call can be left in flight.
  async function startHost() {
    const ext = await FakeExtension.start({ env, onCommand: (c) => (c.name === 'screenshot' ? { noReply: true } : { content: [{ type: 'text', text: `ok ${c.name}` }] }) });
    assert.equal((await ext.ready()).type, 'ready', ext.stderr);
    return ext;
  }
  const newToken = () => writeFileSync(tokenFile, `${randomBytes(32).toString('hex')}\n`, { mode: 0o600 });

  let unlock;
  before(async () => {
    if (underWine()) unlock = await lockWineAppData();
    root = realpathSync(mkdtempSync(path.join(os.tmpdir(), 'aruv-relay-')));
    const appData = localAppData(root);
    mkdirSync(path.join(appData, 'AruvBrowser'), { recursive: true, mode: 0o700 });
    tokenFile = path.join(appData, 'AruvBrowser', 'agent.token');
    newToken();
    // The token comes from the file only, as for an agent set up by the README.
    env = { ARUV_BROWSER_PORT: String(await freePort()), LOCALAPPDATA: hostPath(appData) };
    relay = await connectClient(env);
  });

  after(async () => {
    await relay?.client.close();
    if (host) await host.close();
    if (underWine() && tokenFile) rmSync(tokenFile, { force: true });
    if (root) rmSync(root, { recursive: true, force: true });
    unlock?.();
  });

  test('with no host: initialize, tools/list and ping are answered, a tool call says why it failed', async () => {
    const { client } = relay;
    assert.deepEqual(client.getServerVersion(), { name: 'aruv-browser', version: '0.3.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });
    assert.equal(Buffer.byteLength(client.getInstructions()), 768);
    const fixture = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures', 'tools-list-result.json');
    assert.deepEqual(await client.listTools(), JSON.parse(readFileSync(fixture, 'utf8')));
    assert.deepEqual(await client.ping(), {});
    const result = await client.callTool({ name: 'list_tabs', arguments: {} });
    assert.equal(result.isError, true);
    assert.equal(result.content.length, 1);
    assert.match(result.content[0].text, NO_HOST);
    // Arguments are still checked as the host checks them.
    await assert.rejects(client.callTool({ name: 'click', arguments: { tab: 't' } }), (e) => e.code === -32602 && /Missing uid/.test(e.message));
    assert.match(relay.stderr(), /Open the Aruv Browser extension/);
  });

  test('a host that comes up serves the next call', async () => {
    host = await startHost();
    const result = await relay.client.callTool({ name: 'list_tabs', arguments: {} });
    assert.deepEqual(result.content, [{ type: 'text', text: 'ok list_tabs' }]);
    assert.equal(commands(host, 'list_tabs').length, 1);
  });

  // JSON.stringify writes a lone surrogate as "\ud800"; pages and agents send such text.
  test('lone surrogates from the agent and from the page read as U+FFFD; relay and host go on', async () => {
    const answer = host.onCommand;
    host.onCommand = (c) => (c.name === 'fill' ? { content: [{ type: 'text', text: 'page \ud800 and \udc00' }] } : answer(c));
    try {
      const result = await relay.client.callTool({ name: 'fill', arguments: { tab: 't1', uid: 'e1', value: 'a\ud800b\udbff' } });
      assert.deepEqual(result.content, [{ type: 'text', text: 'page \ufffd and \ufffd' }]);
      const [sent] = commands(host, 'fill');
      assert.equal(JSON.stringify(sent).includes('"a\ufffdb\ufffd"'), true, JSON.stringify(sent));
    } finally {
      host.onCommand = answer;
    }
    const next = await relay.client.callTool({ name: 'list_tabs', arguments: {} });
    assert.deepEqual(next.content, [{ type: 'text', text: 'ok list_tabs' }]);
  });

  for (const [how, stop, text] of [
    // The host answers what it still owes before it ends.
    ['closes its stdin', (ext) => ext.close(), /^(Chrome operation did not complete \(.*\); inspect the tab before retrying|Chrome session disconnected)$/],
    ['is killed', (ext) => { ext.kill(); return ext.exit(); }, /^Chrome session disconnected$/],
  ]) {
    test(`a host that ${how} during a call: that call fails once, the next reaches the new host with the new token`, async () => {
      const pending = relay.client.callTool({ name: 'screenshot', arguments: { tab: 't1' } });
      await host.waitFor((f) => isCommand(f) && f.name === 'screenshot');
      await stop(host);
      const failed = await pending;
      assert.equal(failed.isError, true, JSON.stringify(failed));
      assert.match(failed.content[0].text, text);

      newToken();
      host = await startHost();
      const result = await relay.client.callTool({ name: 'list_tabs', arguments: {} });
      assert.deepEqual(result.content, [{ type: 'text', text: 'ok list_tabs' }]);
      assert.equal(commands(host, 'list_tabs').length, 1);
      assert.equal(commands(host, 'screenshot').length, 0, 'the lost call was sent again');
    });
  }

  test('the relay ends with 0 when the agent closes its stdin', async () => {
    const { transport } = relay;
    const child = transport._process;
    // 'exit', not 'close': under Wine a wineserver started by this process may hold its stderr.
    const closed = new Promise((resolve) => {
      if (child.exitCode !== null) resolve(child.exitCode);
      else child.once('exit', (code) => resolve(code));
    });
    child.stdin.end();
    assert.equal(await closed, 0);
    relay = undefined;
  });
});

// The relay reads the token as the host does: a file others could read or plant is refused with
// the reason, and nothing the path names can hang it. The agent sees why in the tool result.
describe('the token file as others could leave it', () => {
  let unlock;
  before(async () => { if (underWine()) unlock = await lockWineAppData(); });
  after(() => unlock?.());

  for (const tokenCase of casesFor({ wine: underWine(), root: process.getuid?.() === 0 })) {
    test(`a tool call says why: ${tokenCase.name}`, async () => {
      const dir = underWine() ? wineLocalAppData() : mkdtempSync(path.join(os.tmpdir(), 'aruv-appdata-'));
      const file = makeTokenCase(tokenCase, dir);
      try {
        const relay = startRelay({ ARUV_BROWSER_PORT: String(await freePort()), LOCALAPPDATA: hostPath(dir) });
        relay.send({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'list_tabs', arguments: {} } });
        const line = await new Promise((resolve) => {
          const check = () => { if (relay.output().includes('\n')) resolve(relay.output()); else setTimeout(check, 20); };
          check();
        });
        const answer = JSON.parse(line);
        assert.equal(answer.result.isError, true, line);
        assert.match(answer.result.content[0].text, expectedTokenError(tokenCase, hostPath(file)));
        assert.equal((await relay.end()).code, 0);
      } finally {
        rmSync(path.join(dir, 'AruvBrowser'), { recursive: true, force: true });
      }
    });
  }
});
