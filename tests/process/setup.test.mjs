// The installer as a user runs it: install, install again, uninstall, and the health check with
// every link broken on purpose, against real hosts on loopback.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, rmSync, statSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { after, describe, test } from 'node:test';

import { FakeExtension, freePort, killLeftovers, underWine } from '../fakes/fake-extension.mjs';
import {
  binWithAgent, homeEnv, installedPaths, makeHome, readText, registryDefault, removeHomes, removeWinePrefix, runSetup, searchPathEnv,
} from '../support/setup-runner.mjs';

after(async () => {
  killLeftovers();
  await removeWinePrefix();
  removeHomes();
});

const ID = 'abcdefghijklmnopabcdefghijklmnop';
const OTHER_ID = 'ponmlkjihgfedcbaponmlkjihgfedcba';
const HEX64 = /^[0-9a-f]{64}$/;
const HOST = 'com.aruv.browser';
const REGISTRY_KEYS = [
  `Software\\Google\\Chrome\\NativeMessagingHosts\\${HOST}`,
  `Software\\Chromium\\NativeMessagingHosts\\${HOST}`,
];

describe('usage errors', () => {
  const cases = [
    [[], 'Name a command: install, uninstall or check.'],
    [['install'], 'install needs --extension-id ID'],
    [['install', '--extension-id', 'abc'], 'Invalid extension id "abc": an id is 32 letters from a to p'],
    [['install', '--extension-id', `${ID.slice(0, 31)}z`], 'Invalid extension id'],
    [['install', '--extension-id', ID, '--host-name', 'Bad-Name'], 'Invalid host name "Bad-Name"'],
    [['install', '--extension-id', ID, '--remove-token'], '--remove-token belongs to uninstall.'],
  ];
  for (const [args, message] of cases) {
    test(`${JSON.stringify(args)} is refused`, async () => {
      const { home } = makeHome();
      const { code, stdout, stderr } = await runSetup(args, homeEnv(home));
      assert.equal(code, 2, stderr);
      assert.equal(stdout, '');
      assert.ok(stderr.startsWith(message), stderr);
      assert.match(stderr, /Usage:\n {2}aruv-browser-setup install --extension-id ID/);
      assert.equal(existsSync(installedPaths(home, HOST).dir), false, 'nothing installed');
    });
  }
});

describe('install and uninstall', () => {
  test('installing twice keeps the token and writes the same manifest', async () => {
    const { home } = makeHome();
    const env = homeEnv(home);
    const where = installedPaths(home, HOST);
    rmSync(where.dir, { recursive: true, force: true });
    const first = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], env);
    assert.equal(first.code, 0, first.stderr);
    const token = readText(where.token);
    assert.match(token, HEX64);
    assert.ok(!first.stdout.includes(token), 'the token is never printed');
    assert.match(first.stdout, /^Agents start the MCP server as: .*AruvBrowser[\\/]aruv-browser(\.exe)? mcp$/m);
    assert.ok(existsSync(where.binary));
    const manifests = where.manifests.map(readText);
    for (const text of manifests) {
      const manifest = JSON.parse(text);
      assert.deepEqual(Object.keys(manifest).sort(), ['allowed_origins', 'description', 'name', 'path', 'type']);
      assert.equal(manifest.name, HOST);
      assert.equal(manifest.type, 'stdio');
      assert.deepEqual(manifest.allowed_origins, [`chrome-extension://${ID}/`]);
      assert.ok(manifest.path.endsWith(underWine() ? '\\AruvBrowser\\aruv-browser.exe' : '/AruvBrowser/aruv-browser'), manifest.path);
    }
    if (underWine()) {
      for (const key of REGISTRY_KEYS) assert.match(registryDefault(key), new RegExp(`\\\\AruvBrowser\\\\${HOST.replaceAll('.', '\\.')}\\.json$`));
    } else {
      assert.equal(JSON.parse(manifests[0]).path, where.binary);
      assert.equal(statSync(where.token).mode & 0o777, 0o600);
      assert.equal(statSync(where.dir).mode & 0o777, 0o700);
      assert.equal(statSync(where.binary).mode & 0o777, 0o700);
      assert.equal(statSync(where.manifests[0]).mode & 0o777, 0o600);
    }

    const second = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], env);
    assert.equal(second.code, 0, second.stderr);
    assert.match(second.stdout, /Kept the existing installation token/);
    assert.equal(readText(where.token), token);
    assert.deepEqual(where.manifests.map(readText), manifests);

    const removed = await runSetup(['uninstall', '--host-name', HOST], env);
    assert.equal(removed.code, 0, removed.stderr);
    for (const file of where.manifests) assert.equal(existsSync(file), false, file);
    assert.equal(existsSync(where.binary), false);
    assert.equal(readText(where.token), token, 'the token stays without --remove-token');
    if (underWine()) for (const key of REGISTRY_KEYS) assert.equal(registryDefault(key), null, key);

    const purged = await runSetup(['uninstall', '--host-name', HOST, '--remove-token'], env);
    assert.equal(purged.code, 0, purged.stderr);
    assert.equal(existsSync(where.token), false);
  });

  test('an existing token is never replaced, even a bad one', async () => {
    const { home } = makeHome();
    const where = installedPaths(home, HOST);
    rmSync(where.dir, { recursive: true, force: true });
    const env = homeEnv(home);
    assert.equal((await runSetup(['install', '--extension-id', ID, '--host-name', HOST], env)).code, 0);
    writeFileSync(where.token, 'short');
    const again = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], env);
    assert.equal(again.code, 0, again.stderr);
    assert.equal(readText(where.token), 'short');
    await runSetup(['uninstall', '--host-name', HOST, '--remove-token'], env);
  });

  test('a profile folder of its own gets the manifest', { skip: underWine() && 'Chrome on Windows finds hosts through the registry' }, async () => {
    const { home } = makeHome();
    const profile = `${home}/profile`;
    const env = homeEnv(home);
    const result = await runSetup(['install', '--extension-id', ID, '--user-data-dir', profile], env);
    assert.equal(result.code, 0, result.stderr);
    const [manifest] = installedPaths(home, HOST, profile).manifests;
    assert.equal(JSON.parse(readText(manifest)).path, installedPaths(home).binary);
    for (const other of installedPaths(home, HOST).manifests) assert.equal(existsSync(other), false, other);
  });
});

// A server on a free port that answers like a web server, not like our host.
function impostor() {
  return new Promise((resolve) => {
    const sockets = new Set();
    const server = net.createServer((socket) => {
      sockets.add(socket);
      socket.on('error', () => {});
      socket.end('HTTP/1.1 400 Bad Request\r\n\r\n');
    });
    const close = () => {
      server.close();
      for (const socket of sockets) socket.destroy();
    };
    server.listen(0, '127.0.0.1', () => resolve({ port: server.address().port, close }));
  });
}

async function startHost(env) {
  const ext = await FakeExtension.start({ env });
  const ready = await ext.ready();
  assert.equal(ready.type, 'ready', JSON.stringify(ready));
  return ext;
}

describe('check', () => {
  // Each case breaks one link and expects exactly that link to be named, after the ones before it held.
  const cases = [
    { name: 'manifest missing', setup: async ({ where }) => { rmSync(where.manifests[0]); },
      expect: /BROKEN {2}The manifest .* is missing, so Chrome cannot find the host\.\n {8}Fix: Run aruv-browser-setup install/ },
    { name: 'manifest pointing at a missing program', setup: async ({ where }) => { rmSync(where.binary); },
      expect: /BROKEN {2}The manifest .* points at .*aruv-browser(\.exe)?, which does not exist\./ },
    { name: 'extension not allowed', args: ['--extension-id', OTHER_ID],
      expect: new RegExp(`BROKEN {2}The manifest .* does not allow the extension ${OTHER_ID}, so Chrome refuses to start the host for it\\.`) },
    { name: 'token missing', setup: async ({ where }) => { rmSync(where.token); },
      expect: /BROKEN {2}The installation token .*agent\.token is missing, so the host cannot start\./ },
    { name: 'token of the wrong length', setup: async ({ where }) => { writeFileSync(where.token, 'x'.repeat(31)); },
      expect: /BROKEN {2}The installation token .* has the wrong length: it must be 32 to 256 characters\./ },
    { name: 'token readable by others', posixOnly: true, setup: async ({ where }) => { chmodSync(where.token, 0o644); },
      expect: /BROKEN {2}The installation token .* can be read by other users\.\n {8}Fix: Run chmod 600 / },
    { name: 'host not running', expect: /BROKEN {2}The host is not running: nothing answers on 127\.0\.0\.1:\d+ .*\n {8}Fix: Open the extension in Chrome/ },
    { name: 'port held by something else',
      setup: async (ctx) => { const server = await impostor(); ctx.port = server.port; ctx.cleanup.push(server.close); },
      expect: /BROKEN {2}Something that is not an Aruv Browser host holds 127\.0\.0\.1:\d+ \(/ },
    { name: 'host with another token',
      setup: async (ctx) => {
        const ext = await startHost({ ...ctx.hostEnv(), ARUV_BROWSER_TOKEN: randomBytes(32).toString('hex') });
        ctx.cleanup.push(() => ext.close());
      },
      expect: /BROKEN {2}The host on 127\.0\.0\.1:\d+ holds a different installation token: two installations are in use\./ },
    { name: 'no agent CLI on PATH',
      setup: async (ctx) => { const ext = await startHost(ctx.hostEnv()); ctx.cleanup.push(() => ext.close()); },
      expect: /ok {6}The host on 127\.0\.0\.1:\d+ holds the same installation token\nBROKEN {2}No agent CLI on PATH/ },
  ];

  for (const c of cases) {
    const skip = c.posixOnly && underWine() ? 'POSIX file modes and PATH' : false;
    test(`names the broken link: ${c.name}`, { skip }, async () => {
      const { home, emptyBin } = makeHome();
      const where = installedPaths(home, HOST);
      rmSync(where.dir, { recursive: true, force: true });
      const ctx = { where, port: await freePort(), cleanup: [] };
      ctx.hostEnv = () => homeEnv(home, { ARUV_BROWSER_PORT: String(ctx.port) });
      try {
        const installed = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], homeEnv(home));
        assert.equal(installed.code, 0, installed.stderr);
        if (c.setup) await c.setup(ctx);
        const env = homeEnv(home, { ARUV_BROWSER_PORT: String(ctx.port), ...searchPathEnv(emptyBin) });
        const { code, stdout } = await runSetup(['check', '--host-name', HOST, ...(c.args ?? [])], env);
        assert.equal(code, 1, stdout);
        assert.match(stdout, c.expect);
        assert.equal(stdout.match(/BROKEN/g).length, 1, 'only the first broken link is named');
        assert.ok(!stdout.includes('Every link holds'));
        const token = existsSync(where.token) ? readText(where.token) : '';
        if (HEX64.test(token)) assert.ok(!stdout.includes(token), 'the token is never printed');
      } finally {
        for (const step of ctx.cleanup.reverse()) await step();
        await runSetup(['uninstall', '--host-name', HOST, '--remove-token'], homeEnv(home));
      }
    });
  }

  test('every link holds with the installed token, a running host and an agent CLI', async () => {
    const { home } = makeHome();
    const port = await freePort();
    const where = installedPaths(home, HOST);
    const installed = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], homeEnv(home));
    assert.equal(installed.code, 0, installed.stderr);
    // The host reads the installed token file: no ARUV_BROWSER_TOKEN anywhere.
    const ext = await startHost(homeEnv(home, { ARUV_BROWSER_PORT: String(port) }));
    try {
      const env = homeEnv(home, { ARUV_BROWSER_PORT: String(port), ...searchPathEnv(binWithAgent(home)) });
      const { code, stdout } = await runSetup(['check', '--extension-id', ID, '--host-name', HOST], env);
      assert.equal(code, 0, stdout);
      assert.match(stdout, /ok {6}Installation token .* is private\n/);
      assert.match(stdout, /ok {6}Agent CLIs on PATH: claude \(.*bin-agent[\\/]claude(\.cmd)?\)\n/);
      assert.match(stdout, /Every link holds\.\n$/);
      assert.ok(!stdout.includes(readText(where.token)));
      // The check sends no browser command of its own.
      assert.deepEqual(ext.frames.filter((f) => !('type' in f) && f.name !== 'disconnect'), []);
    } finally {
      await ext.close();
    }
  });
});
