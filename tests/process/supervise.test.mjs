// What a chat turn's agent leaves behind, by tree shape and by how the turn or the host ends.
// The stand-in agent (a copy of the test child named claude) logs its own pid and that of what
// it starts: a grandchild in its group, in a group or session of its own, or a daemon whose
// parent ended at once (fork, setsid, fork), keeping the agent's output or not. A normal end
// answers "end" in time and leaves the rest running until the host ends; a stop, a shutdown and
// a killed host leave nothing.
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { binaryPath, FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { alive, processesNaming } from '../support/processes.mjs';
import { wineLocalAppData } from '../support/wine-appdata.mjs';

after(killLeftovers);

const INIT = '{"type":"system","subtype":"init","session_id":"s-1","model":"m"}';
const RESULT = '{"type":"result","subtype":"success","is_error":false,"session_id":"s-1","duration_ms":5}';
const SHAPES = ['grandchild', 'grandchild-group', 'grandchild-away', 'daemon', 'daemon-quiet'];
// The drain after the agent's exit is 0.5 s quiet and 5 s at most; the turn's "end" comes well
// within this.
const TURN_LIMIT_MS = 8000;

async function eventually(cond, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!cond() && Date.now() < deadline) await sleep(20);
  return cond();
}

const eventsOf = (ext, chat) => ext.frames.filter((f) => f.type === 'chat_event' && f.chat === chat).map((f) => f.event.type);

describe('what a turn leaves running', { skip: underWine() && 'pids of Linux process trees', timeout: 300_000 }, () => {
  let root;
  let env;
  let cases = 0;

  before(() => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-supervise-'));
    const bin = path.join(root, 'bin');
    mkdirSync(bin);
    copyFileSync(path.join(path.dirname(binaryPath()), 'test_child'), path.join(bin, 'claude'));
    env = { PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: path.join(root, 'appdata') };
  });

  after(() => {
    if (root) rmSync(root, { recursive: true, force: true });
  });

  async function startHost() {
    const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), ...env } });
    assert.equal((await ext.ready()).type, 'ready');
    return ext;
  }

  // Starts a turn whose agent starts `shape`, then ends (normally) or keeps running; resolves
  // with the agent's pid and its leftover's once both run.
  async function startTurn(ext, shape, { ends }) {
    const log = path.join(root, `pids-${++cases}`);
    const lines = [`line ${INIT}`, `log ${log}`, 'pid', shape];
    lines.push(...(ends ? [`line ${RESULT}`] : ['sleep 600000']));
    ext.send({ type: 'chat', action: 'send', chat: 'c1', turnId: 't1', agent: 'claude', model: 'haiku', text: lines.join('\n') });
    assert.ok(await eventually(() => existsSync(log) && readFileSync(log, 'utf8').trim().split('\n').length >= 2), 'no pids logged');
    const [agent, left] = readFileSync(log, 'utf8').trim().split('\n').map(Number);
    return { agent, left };
  }

  const endOf = (ext, ms) => ext.waitFor((f) => f.type === 'chat_event' && f.chat === 'c1' && f.event.type === 'end', ms);

  for (const shape of SHAPES) {
    test(`${shape}: a normal end answers in time and leaves it running until the host ends`, async () => {
      const ext = await startHost();
      const started = Date.now();
      const { left } = await startTurn(ext, shape, { ends: true });
      await endOf(ext, TURN_LIMIT_MS);
      assert.ok(Date.now() - started < TURN_LIMIT_MS);
      assert.deepEqual(eventsOf(ext, 'c1'), ['start', 'session', 'done', 'end']);
      assert.ok(alive(left), 'the leftover was killed with the turn');
      // The chat is free again.
      ext.send({ type: 'chat', action: 'send', chat: 'c1', turnId: 't2', agent: 'claude', model: 'haiku', text: `line ${RESULT}` });
      await ext.waitFor((f) => f.chat === 'c1' && f.turnId === 't2' && f.event?.type === 'end', TURN_LIMIT_MS);
      assert.ok(alive(left));
      const { code } = await ext.close();
      assert.equal(code, 0);
      assert.ok(await eventually(() => !alive(left)), `${left} outlived the host`);
    });

    test(`${shape}: a stop ends the turn and the whole tree`, async () => {
      const ext = await startHost();
      const { agent, left } = await startTurn(ext, shape, { ends: false });
      ext.send({ type: 'chat', action: 'stop', chat: 'c1', turnId: 't1' });
      await endOf(ext, TURN_LIMIT_MS);
      assert.deepEqual(eventsOf(ext, 'c1'), ['start', 'session', 'error', 'end']);
      assert.ok(await eventually(() => !alive(agent) && !alive(left)), `still running: ${[agent, left].filter(alive)}`);
      assert.equal((await ext.close()).code, 0);
    });

    test(`${shape}: closing the host's input ends it in time and the whole tree`, async () => {
      const ext = await startHost();
      const { agent, left } = await startTurn(ext, shape, { ends: false });
      const { code, stderr } = await ext.close(TURN_LIMIT_MS);
      assert.equal(code, 0, stderr);
      assert.doesNotMatch(stderr, /did not end/);
      assert.ok(await eventually(() => !alive(agent) && !alive(left)), `still running: ${[agent, left].filter(alive)}`);
    });

    test(`${shape}: a host killed outright leaves nothing of the tree, ended turn or running`, async () => {
      const ext = await startHost();
      const ended = await startTurn(ext, shape, { ends: true });
      await endOf(ext, TURN_LIMIT_MS);
      ext.send({ type: 'chat', action: 'send', chat: 'c2', agent: 'claude', model: 'haiku',
        text: [`line ${INIT}`, `log ${path.join(root, `pids-${++cases}`)}`, 'pid', shape, 'sleep 600000'].join('\n') });
      const log = path.join(root, `pids-${cases}`);
      assert.ok(await eventually(() => existsSync(log) && readFileSync(log, 'utf8').trim().split('\n').length >= 2));
      const running = readFileSync(log, 'utf8').trim().split('\n').map(Number);
      ext.kill();
      assert.equal((await ext.exit()).signal, 'SIGKILL');
      const pids = [ended.left, ...running];
      assert.ok(await eventually(() => !pids.some(alive)), `outlived the host: ${pids.filter(alive)}`);
    });
  }

  test('a loopback server the agent left answers after "end" and is gone once the host exits', async () => {
    // A stand-in agent that starts a dev server the way a daemon does, and ends its turn.
    const bin = mkdtempSync(path.join(root, 'server-bin-'));
    const portFile = path.join(root, 'port');
    const server = path.join(root, 'server.mjs');
    writeFileSync(server, `import http from 'node:http';
import { writeFileSync } from 'node:fs';
const s = http.createServer((req, res) => res.end('still here'));
s.listen(0, '127.0.0.1', () => writeFileSync(${JSON.stringify(portFile)}, JSON.stringify({ port: s.address().port, pid: process.pid })));
`);
    writeFileSync(path.join(bin, 'claude'), `#!/bin/sh
cat > /dev/null
( setsid ${JSON.stringify(process.execPath)} ${JSON.stringify(server)} & )
while [ ! -s ${JSON.stringify(portFile)} ]; do sleep 0.05; done
echo '${INIT}'
echo '${RESULT}'
`);
    chmodSync(path.join(bin, 'claude'), 0o755);
    const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), ...env, PATH: `${bin}${path.delimiter}${process.env.PATH}` } });
    assert.equal((await ext.ready()).type, 'ready');
    ext.send({ type: 'chat', action: 'send', chat: 'c1', agent: 'claude', model: 'haiku', text: 'start the dev server' });
    await endOf(ext, TURN_LIMIT_MS);
    assert.deepEqual(eventsOf(ext, 'c1'), ['start', 'session', 'done', 'end']);
    const { port, pid } = JSON.parse(readFileSync(portFile, 'utf8'));
    const answer = await fetch(`http://127.0.0.1:${port}/`);
    assert.equal(await answer.text(), 'still here');
    assert.equal((await ext.close()).code, 0);
    assert.ok(await eventually(() => !alive(pid)), 'the server outlived the host');
  });
});

// Under wine the job object holds the tree: what the stand-in starts (in its group, in a group of
// its own, or asking to leave the job, holding the agent's output or not) goes with a stop, a
// shutdown and a killed host, and what a turn that ended normally left keeps running until the
// host exits. Wine's process ids mean nothing outside, so the processes are found by the folder
// their program file is in.
describe('what a turn leaves running, under wine', { skip: !underWine() && 'job objects are Windows', timeout: 300_000 }, () => {
  const WINE_SHAPES = ['grandchild', 'grandchild-away', 'daemon', 'daemon-quiet'];
  const hostPath = (p) => `Z:${p.replaceAll('/', '\\')}`;
  let root;
  let appData;
  let cases = 0;

  before(() => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-supervise-wine-'));
    // Wine sets LOCALAPPDATA from its prefix whatever the Unix environment says.
    appData = wineLocalAppData();
    mkdirSync(appData, { recursive: true });
  });

  after(() => {
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // A host whose stand-in claude.exe is in a folder of its own, so its processes can be told apart.
  async function startHost() {
    const name = `wbin-${++cases}`;
    const bin = path.join(root, name);
    mkdirSync(bin);
    copyFileSync(path.join(path.dirname(binaryPath()), 'test_child.exe'), path.join(bin, 'claude.exe'));
    const ext = await FakeExtension.start({
      env: { ...(await tokenEnv()), WINEPATH: hostPath(bin), LOCALAPPDATA: hostPath(appData) },
    });
    assert.equal((await ext.ready()).type, 'ready');
    return { ext, name };
  }

  // The stand-in logs its pid and its leftover's; resolves once both have written.
  async function startTurn(ext, chat, shape, { ends }) {
    const log = path.join(root, `pids-${++cases}`);
    const lines = [`line ${INIT}`, `log ${hostPath(log)}`, 'pid', shape, ...(ends ? [`line ${RESULT}`] : ['sleep 600000'])];
    ext.send({ type: 'chat', action: 'send', chat, turnId: 't1', agent: 'claude', model: 'haiku', text: lines.join('\n') });
    assert.ok(await eventually(() => existsSync(log) && readFileSync(log, 'utf8').trim().split('\n').length >= 2, 30000),
      'no pids logged');
  }

  const endOf = (ext, chat) => ext.waitFor((f) => f.type === 'chat_event' && f.chat === chat && f.event.type === 'end', 30000);

  for (const shape of WINE_SHAPES) {
    test(`${shape}: a normal end leaves it running until the host exits`, async () => {
      const { ext, name } = await startHost();
      await startTurn(ext, 'c1', shape, { ends: true });
      await endOf(ext, 'c1');
      assert.deepEqual(eventsOf(ext, 'c1'), ['start', 'session', 'done', 'end']);
      // The agent has ended; what it started runs on.
      assert.ok(await eventually(() => processesNaming(name).length === 1), `processes: ${processesNaming(name)}`);
      assert.equal((await ext.close(30000)).code, 0);
      assert.ok(await eventually(() => processesNaming(name).length === 0), `outlived the host: ${processesNaming(name)}`);
    });

    test(`${shape}: a stop ends the turn and the whole tree`, async () => {
      const { ext, name } = await startHost();
      await startTurn(ext, 'c1', shape, { ends: false });
      assert.ok(await eventually(() => processesNaming(name).length >= 2), `processes: ${processesNaming(name)}`);
      ext.send({ type: 'chat', action: 'stop', chat: 'c1', turnId: 't1' });
      await endOf(ext, 'c1');
      assert.deepEqual(eventsOf(ext, 'c1'), ['start', 'session', 'error', 'end']);
      assert.ok(await eventually(() => processesNaming(name).length === 0), `still running: ${processesNaming(name)}`);
      assert.equal((await ext.close(30000)).code, 0);
    });

    test(`${shape}: closing the host's input ends it in time and the whole tree`, async () => {
      const { ext, name } = await startHost();
      await startTurn(ext, 'c1', shape, { ends: false });
      assert.ok(await eventually(() => processesNaming(name).length >= 2), `processes: ${processesNaming(name)}`);
      const { code, stderr } = await ext.close(30000);
      assert.equal(code, 0, stderr);
      assert.doesNotMatch(stderr, /did not end/);
      assert.ok(await eventually(() => processesNaming(name).length === 0), `outlived the host: ${processesNaming(name)}`);
    });

    test(`${shape}: a host killed outright leaves nothing, ended turn or running`, async () => {
      const { ext, name } = await startHost();
      await startTurn(ext, 'c1', shape, { ends: true });
      await endOf(ext, 'c1');
      await startTurn(ext, 'c2', shape, { ends: false });
      assert.ok(await eventually(() => processesNaming(name).length >= 3), `processes: ${processesNaming(name)}`);
      ext.kill();
      assert.equal((await ext.exit()).signal, 'SIGKILL');
      assert.ok(await eventually(() => processesNaming(name).length === 0, 30000), `outlived the host: ${processesNaming(name)}`);
    });
  }
});
