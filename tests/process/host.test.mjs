// The native host as Chrome sees it: start-up, framing limits, dispatch and exit codes.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  encodeFrame, FakeExtension, freePort, killLeftovers, programStderr, spawnAruv, tokenEnv, underWine,
} from '../fakes/fake-extension.mjs';
import { casesFor, expectedTokenError, makeTokenCase } from '../support/token-cases.mjs';
import { lockWineAppData, wineLocalAppData } from '../support/wine-appdata.mjs';

after(killLeftovers);

const READY = '{"capabilities":{"library":1,"workspace":1,"workspaceAgents":["claude","codex","cursor"]},"type":"ready","version":"0.3.0"}';

// Runs the executable to completion and returns {code, stdout, stderr}.
function run(args, env = {}) {
  return new Promise((resolve) => {
    const child = spawnAruv(args, env);
    const out = [];
    let stderr = '';
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.stdin.end();
    child.on('close', (code) => resolve({ code, stdout: Buffer.concat(out), stderr: programStderr(stderr) }));
  });
}


// A folder to serve as LOCALAPPDATA, with the given token file content (none when undefined).
function appDataWithToken(content) {
  const dir = underWine() ? wineLocalAppData() : mkdtempSync(path.join(os.tmpdir(), 'aruv-appdata-'));
  const tokenDir = path.join(dir, 'AruvBrowser');
  rmSync(tokenDir, { recursive: true, force: true });
  if (content !== undefined) {
    // As the installer leaves them: closed to other users.
    mkdirSync(tokenDir, { recursive: true, mode: 0o700 });
    writeFileSync(path.join(tokenDir, 'agent.token'), content, { mode: 0o600 });
  }
  return { ARUV_BROWSER_TOKEN: undefined, LOCALAPPDATA: dir, XDG_DATA_HOME: undefined };
}

describe('command line', () => {
  test('--version prints the version', async () => {
    const { code, stdout, stderr } = await run(['--version']);
    assert.equal(code, 0);
    assert.equal(stdout.toString(), 'Aruv Browser 0.3.0\n');
    assert.equal(stderr, '');
  });

  for (const args of [['mcp', 'extra'], ['--version', 'extra'], ['chrome-extension:/'], ['serve']]) {
    test(`usage error for ${JSON.stringify(args)}`, async () => {
      const { code, stdout, stderr } = await run(args);
      assert.equal(code, 1);
      assert.equal(stdout.length, 0);
      assert.equal(stderr, 'Usage: aruv-browser mcp | --version. Chrome launches the native host.\n');
    });
  }
});

describe('start-up', () => {
  // Some cases write the token file, which under Wine is shared with other test files.
  let unlock;
  before(async () => { if (underWine()) unlock = await lockWineAppData(); });
  after(() => unlock?.());

  test('ready frame byte for byte, then a clean exit when stdin closes', async () => {
    for (const args of [[], ['native', 'extra'], ['chrome-extension://abcdefghijklmnop/', '--parent-window=0']]) {
      const ext = await FakeExtension.start({ args, env: await tokenEnv() });
      await ext.ready();
      assert.equal(ext.rawFrames[0].toString('utf8'), READY);
      const { code, stderr } = await ext.close();
      assert.equal(code, 0, stderr);
      assert.equal(ext.frames.length, 1);
    }
  });

  test('token read from the installation file, with byte-order mark and newline', async () => {
    const env = { ...(await tokenEnv()), ...appDataWithToken('\uFEFF' + 'k'.repeat(40) + '\r\n') };
    const ext = await FakeExtension.start({ env });
    assert.equal((await ext.ready()).type, 'ready');
    assert.equal((await ext.close()).code, 0);
  });

  const startupErrors = [
    ['missing token', async () => ({ ...appDataWithToken(undefined), ARUV_BROWSER_PORT: 'x' }),
      /^Cannot read Aruv Browser installation token\. Run the installer\. ./],
    ['short token', async () => ({ ...(await tokenEnv()), ARUV_BROWSER_TOKEN: 'k'.repeat(31) }),
      /^Invalid Aruv Browser token length$/],
    ['bad port', async () => ({ ...(await tokenEnv()), ARUV_BROWSER_PORT: '65536' }),
      /^number too large to fit in target type$/],
    ['port zero', async () => ({ ...(await tokenEnv()), ARUV_BROWSER_PORT: '+0' }), /^Invalid Aruv Browser port$/],
  ];
  for (const [name, makeEnv, expected] of startupErrors) {
    test(`start-up error frame: ${name}`, async () => {
      const ext = await FakeExtension.start({ env: await makeEnv() });
      const frame = await ext.ready();
      assert.deepEqual(Object.keys(frame), ['message', 'type']);
      assert.equal(frame.type, 'error');
      assert.match(frame.message, expected);
      const { code } = await ext.exit();
      assert.equal(code, 0);
      assert.equal(ext.frames.length, 1);
    });
  }

  // Another local user must not be able to read or plant the token, and no file may hang or
  // exhaust the host before it answers.
  for (const tokenCase of casesFor({ wine: underWine(), root: process.getuid?.() === 0 })) {
    test(`start-up error frame: token file ${tokenCase.name}`, async () => {
      const dir = underWine() ? wineLocalAppData() : mkdtempSync(path.join(os.tmpdir(), 'aruv-appdata-'));
      const file = makeTokenCase(tokenCase, dir);
      try {
        const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), ARUV_BROWSER_TOKEN: undefined, LOCALAPPDATA: dir, XDG_DATA_HOME: undefined } });
        const frame = await ext.ready();
        assert.equal(frame.type, 'error', JSON.stringify(frame));
        assert.match(frame.message, expectedTokenError(tokenCase, file));
        assert.equal((await ext.exit()).code, 0);
        assert.equal(ext.frames.length, 1);
      } finally {
        rmSync(path.join(dir, 'AruvBrowser'), { recursive: true, force: true });
      }
    });
  }

  test('start-up error frame: port already bound', async () => {
    const port = await freePort();
    const holder = net.createServer();
    await new Promise((resolve) => holder.listen(port, '127.0.0.1', resolve));
    try {
      const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), ARUV_BROWSER_PORT: String(port) } });
      const frame = await ext.ready();
      assert.equal(frame.type, 'error');
      assert.ok(frame.message.startsWith(`Cannot bind 127.0.0.1:${port}. Another Chrome profile may already be connected. `),
        frame.message);
      // The frame is the report; Chrome does not read the exit code.
      const { code, stderr } = await ext.exit();
      assert.equal(code, 0);
      assert.equal(stderr, '');
      assert.equal(ext.frames.length, 1);
    } finally {
      holder.close();
    }
  });
  test('a restarted host binds at once although the old host left connections behind', async () => {
    const env = await tokenEnv();
    const first = await FakeExtension.start({ env });
    assert.equal((await first.ready()).type, 'ready');
    // A client that stays connected while the host goes away leaves the host's side of the
    // connection in FIN_WAIT/TIME_WAIT on the port.
    const client = net.connect(Number(env.ARUV_BROWSER_PORT), '127.0.0.1');
    client.on('error', () => {});
    await new Promise((resolve) => client.once('connect', resolve));
    assert.equal((await first.close()).code, 0);
    try {
      const second = await FakeExtension.start({ env });
      const frame = await second.ready();
      assert.equal(frame.type, 'ready', JSON.stringify(frame));
      // One host per port still holds: a third host beside the live second one is refused.
      const third = await FakeExtension.start({ env });
      const refused = await third.ready();
      assert.equal(refused.type, 'error');
      assert.ok(refused.message.startsWith(`Cannot bind 127.0.0.1:${env.ARUV_BROWSER_PORT}. `), refused.message);
      assert.equal((await third.exit()).code, 0);
      assert.equal((await second.close()).code, 0);
    } finally {
      client.destroy();
    }
  });
});

describe('framing and dispatch', () => {
  async function readyHost() {
    const ext = await FakeExtension.start({ env: await tokenEnv() });
    await ext.ready();
    return ext;
  }

  test('the largest inbound frame is accepted', async () => {
    const ext = await readyHost();
    const padding = 8 * 1024 * 1024 - '{"id":7,"result":{"p":""}}'.length;
    const frame = encodeFrame(`{"id":7,"result":{"p":"${'x'.repeat(padding)}"}}`);
    assert.equal(frame.length, 4 + 8 * 1024 * 1024);
    ext.sendRaw(frame);
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });

  const fatal = [
    ['length above 8 MiB', () => { const h = Buffer.alloc(4); h.writeUInt32LE(8 * 1024 * 1024 + 1); return h; },
      'Invalid Chrome native message size\n'],
    ['length zero', () => Buffer.alloc(4), 'Invalid Chrome native message size\n'],
    ['end inside the length', () => Buffer.from([2, 0]), 'failed to fill whole buffer\n'],
    ['end inside the body', () => encodeFrame('{"id":1}').subarray(0, 8), 'failed to fill whole buffer\n'],
    ['unknown type without id', () => encodeFrame('{"type":"Chat"}'), 'Missing native reply id\n'],
    ['array message', () => encodeFrame('[1,2]'), 'Missing native reply id\n'],
    ['fractional id', () => encodeFrame('{"id":5.0,"result":{}}'), 'Missing native reply id\n'],
    ['string id', () => encodeFrame('{"id":"5"}'), 'Missing native reply id\n'],
  ];
  for (const [name, bytes, stderrText] of fatal) {
    test(`fatal input: ${name}`, async () => {
      const ext = await readyHost();
      ext.sendRaw(bytes());
      const { code, stderr } = await ext.close();
      assert.equal(code, 1);
      assert.equal(stderr, stderrText);
    });
  }

  test('body that is not JSON ends the host with the parser position', async () => {
    const ext = await readyHost();
    ext.sendRaw(encodeFrame('{"id":\n x}'));
    const { code, stderr } = await ext.close();
    assert.equal(code, 1);
    assert.match(stderr, /line 2, column 2/);
    assert.equal(stderr.split('\n').length, 2);
  });

  test('a reply nested 60,000 deep ends the host as invalid JSON does, without a crash', async () => {
    const ext = await readyHost();
    const depth = 60000;
    ext.sendRaw(encodeFrame(`{"id":5,"result":{"a":${'['.repeat(depth)}${']'.repeat(depth)}}}`));
    const { code, stderr } = await ext.close();
    assert.equal(code, 1, stderr);
    assert.match(stderr, /^parse error at line 1, column \d+: nesting deeper than 512 levels\n$/);
  });

  test('a reply nobody waits for is ignored and reading goes on', async () => {
    const ext = await readyHost();
    ext.send({ id: 7, result: { content: [] } });
    ext.sendRaw(encodeFrame('{"id":18446744073709551615,"result":"late"}'));
    ext.send({ type: 'library', requestId: 'r' });
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });

  test('answers posted just before stdin closes are still written', async () => {
    const ext = await readyHost();
    const folder = mkdtempSync(path.join(os.tmpdir(), 'aruv-last-'));
    const target = underWine() ? `Z:${folder.replaceAll('/', '\\')}` : folder;
    ext.send({ type: 'workspace', action: 'validate', requestId: 'last', path: target });
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
    const answer = ext.frames.find((frame) => frame.type === 'workspace_result');
    assert.equal(answer?.requestId, 'last');
    assert.equal(answer?.status, 'selected');
  });

  test('lone surrogate escapes in a frame read as U+FFFD and the host goes on', async () => {
    const ext = await readyHost();
    const folder = mkdtempSync(path.join(os.tmpdir(), 'aruv-lone-'));
    const target = underWine() ? `Z:${folder.replaceAll('/', '\\')}` : folder;
    // JSON.stringify writes these as \ud800 and \udc00, as the extension does for page text.
    ext.send({ id: 3, result: { content: [{ type: 'text', text: '\ud800' }] } });
    ext.send({ type: 'workspace', action: 'validate', requestId: 'r\ud800\udc00\udc00', path: target });
    const answer = await ext.waitFor((frame) => frame.type === 'workspace_result');
    assert.equal(answer.requestId, 'r\u{10000}\ufffd');
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });

  test('frame bytes 0x0A, 0x0D and 0x1A pass untranslated', async () => {
    const ext = await readyHost();
    // Length 0x1A0A, and CR LF whitespace inside the body: any text-mode translation breaks the frame.
    const head = '{"id":9,\r\n"result":{"p":"';
    const body = head + 'y'.repeat(0x1a0a - head.length - 3) + '"}}';
    assert.equal(Buffer.byteLength(body), 0x1a0a);
    ext.sendRaw(encodeFrame(body));
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });
});
