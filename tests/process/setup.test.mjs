// The installer as a user runs it: install, install again, uninstall, and the health check with
// every link broken on purpose, against real hosts on loopback.
import assert from 'node:assert/strict';
import { chmodSync, chownSync, existsSync, lstatSync, mkdirSync, readFileSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import net from 'node:net';
import os from 'node:os';
import { randomBytes } from 'node:crypto';
import { after, describe, test } from 'node:test';

import { binaryPath, FakeExtension, freePort, killLeftovers, underWine } from '../fakes/fake-extension.mjs';
import {
  binWithAgent, homeEnv, installedPaths, makeHome, readText, reg, registryDefault, removeHomes, removeWinePrefix, runSetup, searchPathEnv,
  setupBinaryPath,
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
const isRoot = process.getuid?.() === 0;
// Another user's id, for folders and files that are not ours (giving them away needs root).
const NOBODY = 65534;
// A program that exists but is not the installed host, as the host's OS writes its path.
const otherProgram = () => (underWine() ? `Z:${setupBinaryPath().replaceAll('/', '\\')}` : setupBinaryPath());
const REGISTRY_KEYS = [
  `Software\\Google\\Chrome\\NativeMessagingHosts\\${HOST}`,
  `Software\\Chromium\\NativeMessagingHosts\\${HOST}`,
  `Software\\Microsoft\\Edge\\NativeMessagingHosts\\${HOST}`,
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

describe('help and version', () => {
  for (const args of [['--help'], ['-h'], ['install', '--help'], ['check', '--extension-id', 'bad', '--help']]) {
    test(`${JSON.stringify(args)} prints what the program is for and every command`, async () => {
      const { home } = makeHome();
      const { code, stdout, stderr } = await runSetup(args, homeEnv(home));
      assert.equal(code, 0, stderr);
      assert.equal(stderr, '');
      assert.match(stdout, /^aruv-browser-setup installs Aruv Browser for this user/);
      for (const option of ['install', 'uninstall', 'check', '--extension-id ID', '--agents LIST', '--dry-run', '--remove-token', '--report', '--host-name NAME', '--user-data-dir DIR', '--version']) {
        assert.ok(stdout.includes(option), option);
      }
      assert.equal(existsSync(installedPaths(home, HOST).dir), false, 'nothing installed');
    });
  }
  test('--version prints the version', async () => {
    const { home } = makeHome();
    const { code, stdout } = await runSetup(['--version'], homeEnv(home));
    assert.equal(code, 0);
    assert.match(stdout, /^aruv-browser-setup \d+\.\d+\.\d+\n$/);
  });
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

describe('install never trusts what others could swap', () => {
  // Each case prepares the install folder, runs install, and checks what it said and left.
  const cases = [
    { name: 'an install folder of ours open to everyone is made private',
      setup: ({ where }) => { mkdirSync(where.dir, { recursive: true }); chmodSync(where.dir, 0o777); },
      code: 0, check: ({ where }) => assert.equal(statSync(where.dir).mode & 0o777, 0o700) },
    { name: 'a chat folder of ours open to everyone is made private',
      setup: ({ where }) => { mkdirSync(path.join(where.dir, 'chat'), { recursive: true }); chmodSync(path.join(where.dir, 'chat'), 0o777); },
      code: 0, check: ({ where }) => assert.equal(statSync(path.join(where.dir, 'chat')).mode & 0o777, 0o700) },
    { name: 'an install folder of another user is refused', rootOnly: true,
      setup: ({ where }) => { mkdirSync(where.dir, { recursive: true }); chownSync(where.dir, NOBODY, NOBODY); },
      code: 1, stderr: /^Cannot use the folder .*AruvBrowser: it belongs to another user\.$/m,
      check: ({ where }) => { assert.equal(existsSync(where.binary), false); assert.equal(existsSync(where.token), false); } },
    { name: 'a chat folder of another user is refused', rootOnly: true,
      setup: ({ where }) => { mkdirSync(path.join(where.dir, 'chat'), { recursive: true }); chownSync(path.join(where.dir, 'chat'), NOBODY, NOBODY); },
      code: 1, stderr: /^Cannot use the folder .*AruvBrowser[\\/]chat: it belongs to another user\.$/m,
      check: ({ where }) => assert.equal(existsSync(where.binary), false) },
    { name: 'a token open to others is kept and made private',
      setup: ({ where }) => { mkdirSync(where.dir, { recursive: true, mode: 0o700 }); writeFileSync(where.token, 'a'.repeat(64)); chmodSync(where.token, 0o622); },
      code: 0, stdout: /^Kept the existing installation token .*\nMade the installation token private: others could read or write it$/m,
      check: ({ where }) => { assert.equal(statSync(where.token).mode & 0o777, 0o600); assert.equal(readText(where.token), 'a'.repeat(64)); } },
    { name: 'a dangling link at the token path is refused, naming it',
      setup: ({ where, home }) => { mkdirSync(where.dir, { recursive: true, mode: 0o700 }); symlinkSync(path.join(home, 'nowhere'), where.token); },
      code: 1, stderr: /^The installation token .*agent\.token is a link, and the host reads only a file of its own there\. Delete the link, then run install; it creates a new token\.$/m,
      check: ({ where, home }) => { assert.ok(lstatSync(where.token).isSymbolicLink()); assert.equal(existsSync(path.join(home, 'nowhere')), false); } },
    { name: 'a NativeMessagingHosts folder open to everyone is refused',
      setup: ({ where }) => { mkdirSync(path.dirname(where.manifests[0]), { recursive: true }); chmodSync(path.dirname(where.manifests[0]), 0o777); },
      code: 1, stderr: /^Cannot install the manifest into .*google-chrome\/NativeMessagingHosts: the folder .*google-chrome\/NativeMessagingHosts can be changed by other users \(mode 0777\), so another user could make Chrome run their program as you\. Run chmod go-w .*NativeMessagingHosts, then install again\.$/m,
      check: ({ where }) => { assert.equal(existsSync(where.binary), false); for (const m of where.manifests) assert.equal(existsSync(m), false); } },
    { name: 'an install folder whose parent others may write to is refused',
      setup: ({ where }) => { mkdirSync(path.dirname(where.dir), { recursive: true }); chmodSync(path.dirname(where.dir), 0o777); },
      code: 1, stderr: /^Cannot install the host program into .*\/\.local\/share: the folder .*\/\.local\/share can be changed by other users \(mode 0777\)/m,
      check: ({ where }) => assert.equal(existsSync(where.dir), false) },
    { name: 'an install folder whose parent belongs to another user is refused', rootOnly: true,
      setup: ({ where }) => { mkdirSync(path.dirname(where.dir), { recursive: true }); chownSync(path.dirname(where.dir), NOBODY, NOBODY); },
      code: 1, stderr: /^Cannot install the host program into .*\/\.local\/share: the folder .*\/\.local\/share belongs to another user, who may change it/m,
      check: ({ where }) => assert.equal(existsSync(where.dir), false) },
    { name: 'an install folder in a shared folder with the sticky bit is fine',
      setup: ({ where }) => { mkdirSync(path.dirname(where.dir), { recursive: true }); chmodSync(path.dirname(where.dir), 0o1777); },
      code: 0, check: ({ where }) => assert.equal(statSync(where.dir).mode & 0o777, 0o700) },
    { name: 'a link to a real token is refused too',
      setup: ({ where, home }) => { mkdirSync(where.dir, { recursive: true, mode: 0o700 }); writeFileSync(path.join(home, 'elsewhere'), 'b'.repeat(64)); symlinkSync(path.join(home, 'elsewhere'), where.token); },
      code: 1, stderr: /^The installation token .*agent\.token is a link/m },
  ];
  for (const c of cases) {
    const skip = underWine() ? 'POSIX owners, modes and links' : (c.rootOnly && !isRoot ? 'giving a folder away needs root' : false);
    test(c.name, { skip }, async () => {
      const { home } = makeHome();
      const where = installedPaths(home, HOST);
      const ctx = { home, where };
      c.setup(ctx);
      const result = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], homeEnv(home));
      assert.equal(result.code, c.code, `${result.stdout}${result.stderr}`);
      if (c.code === 0) assert.equal(result.stderr, '');
      if (c.stdout) assert.match(result.stdout, c.stdout);
      if (c.stderr) assert.match(result.stderr, c.stderr);
      if (c.code !== 0) assert.doesNotMatch(result.stdout, /Kept|Created|Installed/);
      c.check?.(ctx);
    });
  }
});

describe('uninstall says only what it removed', () => {
  test('the chat folder the host made goes with the program, the install folder with the token', async () => {
    const { home } = makeHome();
    const env = homeEnv(home);
    const where = installedPaths(home, HOST);
    assert.equal((await runSetup(['install', '--extension-id', ID, '--host-name', HOST], env)).code, 0);
    mkdirSync(path.join(where.dir, 'chat', 'sub'), { recursive: true });
    writeFileSync(path.join(where.dir, 'chat', 'mcp.json'), '{}');
    const dry = await runSetup(['uninstall', '--host-name', HOST, '--dry-run', '--remove-token'], env);
    assert.match(dry.stdout, /^Would remove the chat folder .*AruvBrowser[\\/]chat$/m);
    assert.ok(existsSync(path.join(where.dir, 'chat', 'mcp.json')), 'the dry run removes nothing');
    const removed = await runSetup(['uninstall', '--host-name', HOST, '--remove-token'], env);
    assert.equal(removed.code, 0, removed.stderr);
    assert.match(removed.stdout, /^Removed the chat folder .*AruvBrowser[\\/]chat$/m);
    assert.equal(existsSync(where.dir), false, 'nothing of ours is left in the install folder');
  });

  test('nothing installed, a second run, and files already gone by hand', async () => {
    const { home } = makeHome();
    const env = homeEnv(home);
    const where = installedPaths(home, HOST);
    rmSync(where.dir, { recursive: true, force: true });
    const nothing = await runSetup(['uninstall', '--host-name', HOST, '--remove-token'], env);
    assert.equal(nothing.code, 0, nothing.stderr);
    assert.equal(nothing.stdout, `Nothing to remove: no installation of ${HOST} was found.\n`);

    assert.equal((await runSetup(['install', '--extension-id', ID, '--host-name', HOST], env)).code, 0);
    // One manifest (Linux) and the program are removed by hand before uninstall runs.
    const [kept, ...goneByHand] = where.manifests.length > 1 ? [where.manifests[0], where.manifests[1]] : [where.manifests[0]];
    for (const file of goneByHand) rmSync(file);
    rmSync(where.binary);
    const first = await runSetup(['uninstall', '--host-name', HOST], env);
    assert.equal(first.code, 0, first.stderr);
    const removed = first.stdout.split('\n').filter((line) => line.startsWith('Removed'));
    const expected = [
      ...(underWine() ? REGISTRY_KEYS.map((key) => `Removed HKEY_CURRENT_USER\\${key}`) : []),
      `Removed the manifest ${underWine() ? first.stdout.match(/Removed the manifest (.*)/)[1] : kept}`,
    ];
    assert.deepEqual(removed, expected);
    assert.doesNotMatch(first.stdout, /host program/);
    assert.match(first.stdout, /^Kept the installation token .* \(--remove-token removes it\)$/m);

    const second = await runSetup(['uninstall', '--host-name', HOST], env);
    assert.equal(second.code, 0, second.stderr);
    assert.doesNotMatch(second.stdout, /Removed/);
    assert.match(second.stdout, /^Kept the installation token /m);

    const purge = await runSetup(['uninstall', '--host-name', HOST, '--remove-token'], env);
    assert.equal(purge.stdout, `Removed the installation token ${purge.stdout.match(/token (.*)\n/)[1]}\n`);
    assert.equal(existsSync(where.token), false);
  });
});

// A server on a free port that is not our host: by default it answers like a web server.
function impostor(behave = (socket) => socket.end('HTTP/1.1 400 Bad Request\r\n\r\n')) {
  return new Promise((resolve) => {
    const sockets = new Set();
    const server = net.createServer((socket) => {
      sockets.add(socket);
      socket.on('error', () => {});
      behave(socket);
    });
    const close = () => {
      server.close();
      for (const socket of sockets) socket.destroy();
    };
    server.listen(0, '127.0.0.1', () => resolve({ port: server.address().port, close }));
  });
}

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

async function startHost(env, binary = binaryPath()) {
  const ext = await FakeExtension.start({ env, binary });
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
    { name: 'manifest pointing at another program',
      setup: async ({ where }) => {
        const [manifest] = where.manifests;
        const text = JSON.parse(readText(manifest));
        writeFileSync(manifest, JSON.stringify({ ...text, path: otherProgram() }));
      },
      expect: () => new RegExp(`BROKEN {2}The manifest .* points at ${escape(otherProgram())}, not at the installed program .*aruv-browser(\\.exe)?, so Chrome would start another program as the host\\.\n {8}Fix: Run aruv-browser-setup install`) },
    { name: 'install folder open to others', posixOnly: true, setup: async ({ where }) => { chmodSync(where.dir, 0o777); },
      expect: /ok {6}Manifest .*\nBROKEN {2}The folder .*AruvBrowser can be read or written by other users, who could replace the host program or the token\.\n {8}Fix: Run chmod 700 .*AruvBrowser / },
    { name: 'install folder of another user', posixOnly: true, rootOnly: true, setup: async ({ where }) => { chownSync(where.dir, NOBODY, NOBODY); },
      expect: /BROKEN {2}The folder .*AruvBrowser belongs to another user, who could replace the host program or the token\.\n {8}Fix: Have that user or an administrator remove / },
    { name: 'chat folder open to others', posixOnly: true,
      setup: async ({ where }) => { mkdirSync(path.join(where.dir, 'chat')); chmodSync(path.join(where.dir, 'chat'), 0o757); },
      expect: /ok {6}Folder .*AruvBrowser is private\nBROKEN {2}The folder .*AruvBrowser\/chat can be read or written by other users/ },
    { name: 'token readable by others', posixOnly: true, setup: async ({ where }) => { chmodSync(where.token, 0o644); },
      expect: /BROKEN {2}The installation token .* can be read or written by other users\.\n {8}Fix: Run chmod 600 / },
    { name: 'token writable by others', posixOnly: true, setup: async ({ where }) => { chmodSync(where.token, 0o622); },
      expect: /BROKEN {2}The installation token .* can be read or written by other users\./ },
    { name: 'dangling link at the token path', posixOnly: true,
      setup: async ({ where }) => { rmSync(where.token); symlinkSync(`${where.dir}/gone`, where.token); },
      expect: /BROKEN {2}The installation token .*agent\.token is a link; the host and the relays read only a file of their own there\.\n {8}Fix: Delete the link .*agent\.token, then run aruv-browser-setup install .*; it creates a new token\./ },
    { name: "host not running, the manifest's extension shown", expect: new RegExp(`BROKEN {2}The host is not running: nothing answers on 127\\.0\\.0\\.1:\\d+ .*\n {8}Fix: Open the extension in Chrome; Chrome starts the host for it\\. The manifest allows only chrome-extension://${ID}/: if chrome://extensions shows another id for Aruv Browser, run aruv-browser-setup install --extension-id ID with that id\\.`) },
    { name: 'port held by something else, named with its program and pid',
      setup: async (ctx) => { const server = await impostor(); ctx.port = server.port; ctx.cleanup.push(server.close); },
      expect: () => new RegExp(`BROKEN {2}Something that is not an Aruv Browser host holds 127\\.0\\.0\\.1:\\d+ \\(.*\\)\\.${underWine() ? '' : ` It is .*node.* \\(pid ${process.pid}\\)\\.\n {8}Fix: Stop .*node.* \\(pid ${process.pid}\\), or set ARUV_BROWSER_PORT`}`) },
    // Its answer comes a byte at a time, each well within a read's time-out: the deadline for the
    // whole handshake ends the check's wait (without it, this case would wait for minutes).
    { name: 'port held by a program that trickles its answer',
      setup: async (ctx) => {
        const server = await impostor((socket) => {
          const bytes = `{"host_nonce":"${'a'.repeat(64)}","proof":"${'b'.repeat(64)}"}\n`;
          let at = 0;
          const timer = setInterval(() => { if (at < bytes.length) socket.write(bytes[at++]); }, 200);
          socket.on('close', () => clearInterval(timer));
        });
        ctx.port = server.port;
        ctx.cleanup.push(server.close);
      },
      expect: /BROKEN {2}Something that is not an Aruv Browser host holds 127\.0\.0\.1:\d+ \(it did not answer the handshake within 5 s\)\./ },
    { name: 'another installation (a test run) holds the port with another token',
      setup: async (ctx) => {
        const ext = await startHost({ ...ctx.hostEnv(), ARUV_BROWSER_TOKEN: randomBytes(32).toString('hex') });
        ctx.cleanup.push(() => ext.close());
        ctx.hostPid = ext.child.pid;
      },
      expect: (ctx) => (underWine()
        ? /BROKEN {2}The host on 127\.0\.0\.1:\d+ /
        : new RegExp(`BROKEN {2}The host on 127\\.0\\.0\\.1:\\d+ is another installation's program, ${escape(binaryPath())} \\(pid ${ctx.hostPid}\\), with another installation token, so agents of this installation are refused\\.\n {8}Fix: Stop it \\(close the Chrome that runs it, or end pid ${ctx.hostPid} if it is a test run\\)`)) },
    { name: 'the installed host running with an older token',
      setup: async (ctx) => {
        const ext = await startHost({ ...ctx.hostEnv(), ARUV_BROWSER_TOKEN: randomBytes(32).toString('hex') }, ctx.where.binary);
        ctx.cleanup.push(() => ext.close());
      },
      expect: /BROKEN {2}The host on 127\.0\.0\.1:\d+ holds a different installation token than .*agent\.token\.( It is .*aruv-browser(\.exe)? \(pid \d+\)\.)?\n {8}Fix: The host read the token before it changed: close Chrome and open it again/ },
    { name: 'a stale ARUV_BROWSER_TOKEN where the relay would use it',
      setup: async (ctx) => {
        const ext = await startHost(ctx.hostEnv());
        ctx.cleanup.push(() => ext.close());
        ctx.checkEnv = { ARUV_BROWSER_TOKEN: randomBytes(32).toString('hex') };
      },
      expect: /BROKEN {2}The host on 127\.0\.0\.1:\d+ holds another installation token than ARUV_BROWSER_TOKEN, so relays started with it are refused\.( It is .* \(pid \d+\)\.)?\n {8}Fix: Unset ARUV_BROWSER_TOKEN \(relays then read .*agent\.token\), or set it to that file's token\./ },
    { name: 'an ARUV_BROWSER_TOKEN of the wrong length',
      setup: async (ctx) => { ctx.checkEnv = { ARUV_BROWSER_TOKEN: 'short' }; },
      expect: /ok {6}Installation token .* is private\nBROKEN {2}ARUV_BROWSER_TOKEN is set but has the wrong length: it must be 32 to 256 characters\.\n {8}Fix: Unset ARUV_BROWSER_TOKEN; relays then read .*agent\.token\./ },
    { name: 'no agent CLI on PATH',
      setup: async (ctx) => { const ext = await startHost(ctx.hostEnv()); ctx.cleanup.push(() => ext.close()); },
      expect: () => new RegExp(`ok {6}The host on 127\\.0\\.0\\.1:\\d+ holds the same installation token as the file .*agent\\.token\nok {6}An agent's .* mcp lists 1\\d tools and got an answer from the browser for list_tabs\n${underWine() ? "ok {6}Agent CLIs are looked for on this shell's PATH: the running host's could not be read" : 'ok {6}Agent CLIs are looked for on PATH as Chrome gave it to the host \\(pid \\d+\\)'}\nBROKEN {2}No agent CLI on PATH: none of claude, codex or cursor-agent was found\\.`) },
    { name: 'no agent CLI on PATH, the relay token from ARUV_BROWSER_TOKEN',
      setup: async (ctx) => {
        const ext = await startHost(ctx.hostEnv());
        ctx.cleanup.push(() => ext.close());
        ctx.checkEnv = { ARUV_BROWSER_TOKEN: readText(ctx.where.token) };
      },
      expect: /ok {6}The host on 127\.0\.0\.1:\d+ holds the same installation token as ARUV_BROWSER_TOKEN\nok {6}An agent's .* mcp lists 1\d tools and got an answer from the browser for list_tabs\nok {6}Agent CLIs are looked for on .*PATH.*\nBROKEN {2}No agent CLI on PATH: / },
    { name: 'the relay reaches the host but the browser answers list_tabs with an error',
      setup: async (ctx) => {
        const onCommand = () => ({ content: [{ type: 'text', text: 'The browser window is closed.' }], isError: true });
        const ext = await FakeExtension.start({ env: ctx.hostEnv(), onCommand });
        assert.equal((await ext.ready()).type, 'ready');
        ctx.cleanup.push(() => ext.close());
      },
      expect: /BROKEN {2}An agent's .*aruv-browser(\.exe)? mcp lists 1\d tools, but list_tabs did not reach the browser: The browser window is closed\.\n {8}Fix: Open the Aruv Browser extension in Chrome/ },
    // Each way another local user could get Chrome to run their program as this user.
    { name: 'host program writable by others', posixOnly: true, setup: async ({ where }) => { chmodSync(where.binary, 0o722); },
      expect: /ok {6}Folder .*AruvBrowser is private\nBROKEN {2}The file .*AruvBrowser\/aruv-browser can be changed by other users \(mode 0722\), so another user could make Chrome run their program as you through the host program .*\/aruv-browser\.\n {8}Fix: Run chmod go-w .*\/aruv-browser, then run aruv-browser-setup install/ },
    { name: 'host program of another user', posixOnly: true, rootOnly: true, setup: async ({ where }) => { chownSync(where.binary, NOBODY, NOBODY); },
      expect: /BROKEN {2}The file .*AruvBrowser\/aruv-browser belongs to another user, who may change it, so another user could make Chrome run their program as you through the host program .*\n {8}Fix: Have that user or an administrator give .*aruv-browser to you \(chown\), or remove it/ },
    { name: 'host program without its execute bit', posixOnly: true, setup: async ({ where }) => { chmodSync(where.binary, 0o600); },
      expect: /BROKEN {2}The host program .*\/aruv-browser cannot be run: it has lost its execute permission, so Chrome reports "Native host has exited\."\n {8}Fix: Run chmod 700 .*\/aruv-browser, or aruv-browser-setup install/ },
    { name: 'manifest writable by others', posixOnly: true, setup: async ({ where }) => { chmodSync(where.manifests[0], 0o666); },
      expect: /BROKEN {2}The file .*google-chrome\/NativeMessagingHosts\/com\.aruv\.browser\.json can be changed by other users \(mode 0666\), so another user could make Chrome run their program as you through the manifest / },
    { name: 'manifest of another user', posixOnly: true, rootOnly: true, setup: async ({ where }) => { chownSync(where.manifests[0], NOBODY, NOBODY); },
      expect: /BROKEN {2}The file .*com\.aruv\.browser\.json belongs to another user, who may change it, so another user could make Chrome run their program as you through the manifest / },
    { name: 'NativeMessagingHosts folder open to everyone', posixOnly: true, setup: async ({ where }) => { chmodSync(path.dirname(where.manifests[0]), 0o777); },
      expect: /BROKEN {2}The folder .*google-chrome\/NativeMessagingHosts can be changed by other users \(mode 0777\), so another user could make Chrome run their program as you through the manifest / },
    { name: "install folder's parent writable by others", posixOnly: true, setup: async ({ where }) => { chmodSync(path.dirname(where.dir), 0o757); },
      expect: /ok {6}Folder .*AruvBrowser is private\nBROKEN {2}The folder .*\/\.local\/share can be changed by other users \(mode 0757\), so another user could make Chrome run their program as you through the host program / },
    { name: "install folder's parent of another user", posixOnly: true, rootOnly: true, setup: async ({ where }) => { chownSync(path.dirname(where.dir), NOBODY, NOBODY); },
      expect: /BROKEN {2}The folder .*\/\.local\/share belongs to another user, who may change it, so another user could make Chrome run their program as you through the host program / },
    { name: 'manifest pointing through a link in a folder others may change', posixOnly: true,
      setup: async ({ where }) => {
        const shared = path.join(path.dirname(where.dir), 'shared');
        mkdirSync(shared);
        chmodSync(shared, 0o777);
        symlinkSync(where.binary, path.join(shared, 'aruv-browser'));
        for (const manifest of where.manifests) writeFileSync(manifest, JSON.stringify({ ...JSON.parse(readText(manifest)), path: path.join(shared, 'aruv-browser') }));
      },
      expect: /BROKEN {2}The folder .*\/shared can be changed by other users \(mode 0777\), so another user could make Chrome run their program as you through the host program .*\/shared\/aruv-browser\./ },
    { name: 'manifest with two "path" keys',
      setup: async ({ where }) => {
        const [manifest] = where.manifests;
        const text = readText(manifest);
        writeFileSync(manifest, text.replace('"name"', `"path": ${JSON.stringify(otherProgram())},\n  "name"`));
      },
      expect: /BROKEN {2}The manifest .* has the key "path" more than once; Chrome may read another value than this check does\.\n {8}Fix: Run aruv-browser-setup install .*\. It writes the manifest anew\./ },
  ];

  for (const c of cases) {
    const skip = c.posixOnly && underWine() ? 'POSIX file modes and links' : (c.rootOnly && !isRoot ? 'giving a folder away needs root' : false);
    test(`names the broken link: ${c.name}`, { skip }, async () => {
      const { home, emptyBin } = makeHome();
      const where = installedPaths(home, HOST);
      rmSync(where.dir, { recursive: true, force: true });
      const ctx = { where, port: await freePort(), cleanup: [] };
      // Chrome gives the host a PATH with no agent CLI on it.
      ctx.hostEnv = () => homeEnv(home, { ARUV_BROWSER_PORT: String(ctx.port), ...searchPathEnv(emptyBin) });
      try {
        const installed = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], homeEnv(home));
        assert.equal(installed.code, 0, installed.stderr);
        if (c.setup) await c.setup(ctx);
        const env = homeEnv(home, { ARUV_BROWSER_PORT: String(ctx.port), ...searchPathEnv(emptyBin), ...ctx.checkEnv });
        const { code, stdout } = await runSetup(['check', '--host-name', HOST, ...(c.args ?? [])], env);
        assert.equal(code, 1, stdout);
        assert.match(stdout, typeof c.expect === 'function' ? c.expect(ctx) : c.expect);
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

  test('every link holds with the installed token, a running host and an agent CLI on the PATH Chrome gave it', async () => {
    const { home, emptyBin } = makeHome();
    const port = await freePort();
    const where = installedPaths(home, HOST);
    const installed = await runSetup(['install', '--extension-id', ID, '--host-name', HOST], homeEnv(home));
    assert.equal(installed.code, 0, installed.stderr);
    // The host reads the installed token file: no ARUV_BROWSER_TOKEN anywhere.
    const agentBin = binWithAgent(home);
    const ext = await startHost(homeEnv(home, { ARUV_BROWSER_PORT: String(port), ...searchPathEnv(underWine() ? emptyBin : agentBin) }));
    try {
      // The shell's PATH holds no agent: under Linux the host's is read; under Wine the shell's is said to be used.
      const env = homeEnv(home, { ARUV_BROWSER_PORT: String(port), ...searchPathEnv(underWine() ? agentBin : emptyBin) });
      const { code, stdout } = await runSetup(['check', '--extension-id', ID, '--host-name', HOST], env);
      assert.equal(code, 0, stdout);
      assert.match(stdout, /ok {6}Installation token .* is private\n/);
      assert.match(stdout, new RegExp(`${underWine() ? "ok {6}Agent CLIs are looked for on this shell's PATH: the running host's could not be read" : `ok {6}Agent CLIs are looked for on PATH as Chrome gave it to the host \\(pid ${ext.child.pid}\\)`}\nok {6}Agent CLIs on PATH: claude \\(.*bin-agent[\\\\/]claude(\\.cmd)?\\)\n`));
      assert.match(stdout, /ok {6}Host program .* can be run and only you can change it\n/);
      assert.match(stdout, /Every link holds\.\n$/);
      assert.ok(!stdout.includes(readText(where.token)));
      // The proof an agent gets an answer: one list_tabs through a real relay, and nothing else.
      assert.match(stdout, /ok {6}An agent's .*aruv-browser(\.exe)? mcp lists 1\d tools and got an answer from the browser for list_tabs\n/);
      assert.deepEqual(ext.frames.filter((f) => !('type' in f) && f.name !== 'disconnect').map((f) => f.name), ['list_tabs']);
    } finally {
      await ext.close();
    }
  });
});

// What keeps a browser from starting a per-user host at all, and which browsers get a manifest.
describe('browser policies and browsers', () => {
  const linuxPolicy = (home, folder, json) => {
    const dir = path.join(home, 'system', folder);
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, 'policy.json'), JSON.stringify(json));
  };
  const cases = [
    { name: 'per-user hosts turned off (Linux, Chrome)', posixOnly: true,
      setup: (home) => linuxPolicy(home, 'etc/opt/chrome/policies/managed', { NativeMessagingUserLevelHosts: false }),
      expect: /^BROKEN {2}The policy NativeMessagingUserLevelHosts is off in .*\/system\/etc\/opt\/chrome\/policies\/managed\/policy\.json: Google Chrome starts no native host installed for one user, so it never starts this one\.\n {8}Fix: Ask your administrator/m },
    { name: 'every host blocked (Linux, Chromium)', posixOnly: true,
      setup: (home) => linuxPolicy(home, 'etc/chromium/policies/managed', { NativeMessagingBlocklist: ['*'] }),
      expect: new RegExp(`^BROKEN {2}The policy NativeMessagingBlocklist in .*etc/chromium/policies/managed/policy\\.json blocks every native host, and NativeMessagingAllowlist does not name ${escape(HOST)}, so Chromium refuses to start it\\.\n {8}Fix: Ask your administrator to change it: add ${escape(HOST)} to NativeMessagingAllowlist\\.`, 'm') },
    { name: 'every host blocked but ours allowed (Linux)', posixOnly: true, holds: true,
      setup: (home) => linuxPolicy(home, 'etc/opt/chrome/policies/managed', { NativeMessagingBlocklist: ['*'], NativeMessagingAllowlist: [HOST] }),
      expect: /^ok {6}The browser policies \(1 found\) allow this host$/m },
    { name: 'per-user hosts turned off (Windows, HKCU)', wineOnly: true,
      setup: () => reg('add', 'HKCU\\Software\\Policies\\Google\\Chrome', '/v', 'NativeMessagingUserLevelHosts', '/t', 'REG_DWORD', '/d', '0', '/f'),
      cleanup: () => reg('delete', 'HKCU\\Software\\Policies\\Google\\Chrome', '/f'),
      expect: /^BROKEN {2}The policy NativeMessagingUserLevelHosts is off in HKEY_CURRENT_USER\\Software\\Policies\\Google\\Chrome: Google Chrome starts no native host/m },
    { name: 'our host blocked by the machine, allowed by the user (Windows, HKLM first)', wineOnly: true,
      setup: () => {
        reg('add', 'HKLM\\Software\\Policies\\Microsoft\\Edge\\NativeMessagingBlocklist', '/v', '1', '/t', 'REG_SZ', '/d', HOST, '/f');
        reg('add', 'HKCU\\Software\\Policies\\Microsoft\\Edge\\NativeMessagingAllowlist', '/v', '1', '/t', 'REG_SZ', '/d', 'other.host', '/f');
      },
      cleanup: () => {
        reg('delete', 'HKLM\\Software\\Policies\\Microsoft\\Edge', '/f');
        reg('delete', 'HKCU\\Software\\Policies\\Microsoft\\Edge', '/f');
      },
      expect: new RegExp(`^BROKEN {2}The policy NativeMessagingBlocklist in HKEY_LOCAL_MACHINE\\\\Software\\\\Policies\\\\Microsoft\\\\Edge blocks the host ${escape(HOST)}, and NativeMessagingAllowlist does not name ${escape(HOST)}, so Microsoft Edge refuses to start it\\.`, 'm') },
  ];
  for (const c of cases) {
    const skip = (c.posixOnly && underWine()) ? 'Linux policy folders' : (c.wineOnly && !underWine()) ? 'Windows policy keys' : false;
    test(c.name, { skip }, async () => {
      const { home } = makeHome();
      const env = homeEnv(home);
      try {
        assert.equal((await runSetup(['install', '--extension-id', ID], env)).code, 0);
        c.setup(home);
        const { code, stdout } = await runSetup(['check'], homeEnv(home, { ARUV_BROWSER_PORT: String(await freePort()) }));
        assert.match(stdout, c.expect);
        assert.equal(code, 1);
        if (!c.holds) assert.equal(stdout.match(/BROKEN/g).length, 1, stdout);
        else assert.match(stdout, /BROKEN {2}The host is not running/);
      } finally {
        c.cleanup?.();
        await runSetup(['uninstall', '--remove-token'], env);
      }
    });
  }

  test('an installed Brave gets its own manifest; uninstall removes it and the folders it made', { skip: underWine() && 'Linux folders' }, async () => {
    const { home } = makeHome();
    const brave = path.join(home, 'system', 'opt', 'brave.com', 'brave', 'brave');
    mkdirSync(path.dirname(brave), { recursive: true });
    writeFileSync(brave, '');
    const env = homeEnv(home);
    const installed = await runSetup(['install', '--extension-id', ID], env);
    assert.equal(installed.code, 0, installed.stderr);
    const manifest = path.join(home, '.config', 'BraveSoftware', 'Brave-Browser', 'NativeMessagingHosts', `${HOST}.json`);
    assert.equal(JSON.parse(readText(manifest)).path, installedPaths(home).binary);
    const check = await runSetup(['check'], homeEnv(home, { ARUV_BROWSER_PORT: String(await freePort()) }));
    assert.match(check.stdout, new RegExp(`^ok {6}Browsers: Brave \\(${escape(brave)}\\)$`, 'm'));
    assert.match(check.stdout, new RegExp(`^ok {6}Manifest ${escape(manifest)} points at`, 'm'));
    const removed = await runSetup(['uninstall', '--remove-token'], env);
    assert.match(removed.stdout, new RegExp(`^Removed the manifest ${escape(manifest)}$`, 'm'));
    for (const folder of ['BraveSoftware', 'google-chrome', 'chromium']) assert.equal(existsSync(path.join(home, '.config', folder)), false, folder);
    assert.equal(existsSync(installedPaths(home).dir), false);
  });
});

describe('check --report', () => {
  test('the whole walk, pasteable, with no home path, user name or token in it', async () => {
    const { home, emptyBin } = makeHome();
    const port = await freePort();
    assert.equal((await runSetup(['install', '--extension-id', ID], homeEnv(home))).code, 0);
    const token = readText(installedPaths(home).token);
    const envToken = randomBytes(32).toString('hex');
    // The browser's answer carries both tokens and a URL secret, as a page title or address might.
    // (Under Wine the home the program knows is the prefix's profile, not this one.)
    const shownHome = underWine() ? '' : ` at ${home}/x`;
    const onCommand = () => ({ isError: true, content: [{ type: 'text', text: `Tab https://site.test/cb?access_token=q9Zr7Tx2Lm4Pw8Ks${shownHome} with ${token} ${envToken}` }] });
    const ext = await FakeExtension.start({ env: homeEnv(home, { ARUV_BROWSER_PORT: String(port), ARUV_BROWSER_TOKEN: envToken }), onCommand });
    assert.equal((await ext.ready()).type, 'ready');
    try {
      const env = homeEnv(home, { ARUV_BROWSER_PORT: String(port), ARUV_BROWSER_TOKEN: envToken, ...searchPathEnv(emptyBin) });
      const plain = await runSetup(['check'], env);
      assert.ok(plain.stdout.includes(envToken) || plain.stdout.includes(token), 'without --report the answer is shown as it came');
      const { code, stdout } = await runSetup(['check', '--report'], env);
      assert.equal(code, 1);
      assert.match(stdout, /^Aruv Browser check report\naruv-browser-setup \d+\.\d+\.\d+ on (Linux|Windows)\n\n/);
      assert.match(stdout, /BROKEN {2}An agent's .* mcp lists 1\d tools, but list_tabs did not reach the browser: Tab https:\/\/site\.test\/cb\?\[redacted\]( at ~\/x)? with \[redacted\] \[redacted\]/);
      assert.match(stdout, /A link is broken \(see BROKEN above\)\.\n$/);
      for (const secret of [token, envToken, 'q9Zr7Tx2Lm4Pw8Ks', home]) assert.ok(!stdout.includes(secret), `${secret} is in the report`);
      const user = os.userInfo().username;
      assert.doesNotMatch(stdout, new RegExp(`(^|[^A-Za-z0-9_.-])${user}([^A-Za-z0-9_.-]|$)`), 'the user name');
      assert.match(stdout, /ok {6}Manifest ~/);
    } finally {
      await ext.close();
      await runSetup(['uninstall', '--remove-token'], homeEnv(home));
    }
  });
});
