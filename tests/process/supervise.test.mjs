// What a chat turn's agent leaves behind, by tree shape and by how the turn or the host ends.
// The stand-in agent (a copy of the test child named claude) logs its own pid and that of what
// it starts: a grandchild in its group, in a group or session of its own, or a daemon whose
// parent ended at once (fork, setsid, fork), keeping the agent's output or not, and the same
// started with an empty environment (`env -i`: no marker of ours). A normal end answers "end"
// in time and leaves the rest running until the host ends; a stop, a shutdown and a killed host
// leave nothing. The same for the pool's commands (a probed server, a Cursor CLI command): what
// they leave ends with them, with a shutdown and with a killed host. Each table runs twice: with
// a cgroup per tree where this machine lets the host make them, and with the host in a cgroup
// that allows none below it, as where none is delegated.
import assert from 'node:assert/strict';
import { accessSync, chmodSync, constants, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { binaryPath, FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { alive, processesNaming } from '../support/processes.mjs';
import { lockWineAppData, wineLocalAppData } from '../support/wine-appdata.mjs';

after(killLeftovers);

const INIT = '{"type":"system","subtype":"init","session_id":"s-1","model":"m"}';
const RESULT = '{"type":"result","subtype":"success","is_error":false,"session_id":"s-1","duration_ms":5}';
const BARE_SHAPES = ['grandchild-away-bare', 'daemon-bare', 'daemon-bare-quiet'];
const SHAPES = ['grandchild', 'grandchild-group', 'grandchild-away', 'daemon', 'daemon-quiet', ...BARE_SHAPES];

// Our cgroup (v2) folder, when this process may make cgroups below it (root, or a delegated one).
function ownCgroupFolder() {
  try {
    const own = readFileSync('/proc/self/cgroup', 'utf8').split('\n').find((l) => l.startsWith('0::'))?.slice(3);
    const mount = readFileSync('/proc/self/mountinfo', 'utf8').split('\n').find((l) => / - cgroup2 /.test(l));
    if (!own || !mount) return null;
    const [, , , root, point] = mount.split(' ');
    if (root !== '/' || !own.startsWith('/')) return null;
    const folder = path.join(point, own);
    accessSync(path.join(folder, 'cgroup.procs'), constants.W_OK);
    accessSync(folder, constants.W_OK);
    return folder;
  } catch {
    return null;
  }
}
const CGROUPS = underWine() ? null : ownCgroupFolder();
const treeCgroup = (pid) => {
  try {
    return /\/aruv-\d+-\d+$/.test(readFileSync(`/proc/${pid}/cgroup`, 'utf8').trim());
  } catch {
    return false;
  }
};

// The two ways the host runs: as it is (a cgroup per tree where it may make them), and inside a
// cgroup that allows no descendants, so it must do without.
const MODES = [
  { name: 'as the system allows', confined: false },
  { name: 'without a cgroup per tree', confined: true },
];

// A program that puts itself into `folder`'s cgroup, then runs the host in its place.
function confinedHost(root) {
  const folder = path.join(CGROUPS, `aruv-test-${process.pid}-confined`);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'cgroup.max.descendants'), '0');
  const wrapper = path.join(root, 'confined-host');
  writeFileSync(wrapper, `#!/bin/sh\necho $$ > ${folder}/cgroup.procs || exit 99\nexec ${JSON.stringify(binaryPath())} "$@"\n`);
  chmodSync(wrapper, 0o755);
  // Once the last host (and its guard) has gone.
  const populated = () => /populated 1/.test(readFileSync(path.join(folder, 'cgroup.events'), 'utf8'));
  return { binary: wrapper, remove: async () => { await eventually(() => !populated()); rmdirSync(folder); } };
}
// The drain after the agent's exit is 0.5 s quiet and 5 s at most; the turn's "end" comes well
// within this.
const TURN_LIMIT_MS = 8000;

async function eventually(cond, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!cond() && Date.now() < deadline) await sleep(20);
  return cond();
}

const eventsOf = (ext, chat) => ext.frames.filter((f) => f.type === 'chat_event' && f.chat === chat).map((f) => f.event.type);

// The two modes run side by side, each with its own folder, hosts and cgroup (their tests mostly
// wait on turns and trees); within a mode, one test at a time.
describe('what a turn leaves running', { concurrency: true }, () => {
for (const mode of MODES) {
describe(`what a turn leaves running, ${mode.name}`, {
  skip: (underWine() && 'pids of Linux process trees') || (mode.confined && !CGROUPS && 'this machine lets the host make no cgroups anyway'),
  timeout: 300_000,
  concurrency: 1,
}, () => {
  let root;
  let env;
  let cases = 0;
  let confined;
  // Whether each tree gets a cgroup of its own here.
  const perTree = () => !mode.confined && Boolean(CGROUPS);

  before(() => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-supervise-'));
    const bin = path.join(root, 'bin');
    mkdirSync(bin);
    copyFileSync(path.join(path.dirname(binaryPath()), 'test_child'), path.join(bin, 'claude'));
    env = { PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: path.join(root, 'appdata') };
    if (mode.confined) confined = confinedHost(root);
  });

  after(async () => {
    await confined?.remove();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  async function startHost(extraEnv = {}) {
    const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), ...env, ...extraEnv }, binary: confined?.binary });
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
    // Each tree in a cgroup of its own exactly where the host may make them.
    assert.equal(treeCgroup(left), perTree(), `the leftover's cgroup: ${readFileSync(`/proc/${left}/cgroup`, 'utf8')}`);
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
      // Without a cgroup, what cleared its environment and left the running agent's session is
      // reached only once the host has seen it come back as its child (at a turn's end, a kill):
      // here it never had the chance.
      const pids = [ended.left, ...(!perTree() && BARE_SHAPES.includes(shape) ? running.slice(0, 1) : running)];
      assert.ok(await eventually(() => !pids.some(alive)), `outlived the host: ${pids.filter(alive)}`);
      if (pids.length < 3) try { process.kill(running[1], 'SIGKILL'); } catch { /* reached after all */ }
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
    const ext = await startHost({ PATH: `${bin}${path.delimiter}${process.env.PATH}` });
    ext.send({ type: 'chat', action: 'send', chat: 'c1', agent: 'claude', model: 'haiku', text: 'start the dev server' });
    await endOf(ext, TURN_LIMIT_MS);
    assert.deepEqual(eventsOf(ext, 'c1'), ['start', 'session', 'done', 'end']);
    const { port, pid } = JSON.parse(readFileSync(portFile, 'utf8'));
    const answer = await fetch(`http://127.0.0.1:${port}/`);
    assert.equal(await answer.text(), 'still here');
    assert.equal((await ext.close()).code, 0);
    assert.ok(await eventually(() => !alive(pid)), 'the server outlived the host');
  });

  // The pool's commands: a probed MCP server (a real one from npm, or one that never answers)
  // and a Cursor CLI command (the model listing), each started through a shell that first runs
  // the test child to leave `shape` behind. What they leave ends when their user is done (the
  // probe's answer, the listing), with a shutdown, and with a killed host.
  const POOL_SHAPES = ['daemon', ...BARE_SHAPES];
  const everything = path.join(path.dirname(binaryPath()), '..', '..', 'tests', 'node_modules', '@modelcontextprotocol',
    'server-everything', 'dist', 'index.js');
  const testChild = () => path.join(path.dirname(binaryPath()), 'test_child');

  // Where the pool command logs its leftover's pid, and the host that runs it.
  async function poolHost(kind, shape, { hangs }) {
    const log = path.join(root, `pool-${++cases}`);
    const leave = `${JSON.stringify(testChild())} log ${log} pid ${shape} >&2`;
    const home = mkdtempSync(path.join(root, 'home-'));
    const bin = mkdtempSync(path.join(root, 'pool-bin-'));
    const extra = { HOME: home, PATH: `${bin}${path.delimiter}${process.env.PATH}` };
    if (kind === 'probe') {
      const server = hangs ? 'exec sleep 600' : `exec ${JSON.stringify(process.execPath)} ${JSON.stringify(everything)} stdio`;
      writeFileSync(path.join(home, '.claude.json'), JSON.stringify({ mcpServers: { s: { command: 'sh', args: ['-c', `${leave}; ${server}`] } } }));
    } else {
      writeFileSync(path.join(bin, 'cursor-agent'), `#!/bin/sh\n${leave}\n${hangs ? 'exec sleep 600' : "echo 'gpt-5 - GPT-5'"}\n`);
      chmodSync(path.join(bin, 'cursor-agent'), 0o755);
    }
    const ext = await startHost(extra);
    // A request that hangs is only sent: nothing waits for an answer that never comes.
    let answer = null;
    if (kind === 'probe') {
      const listing = await ext.request('library', { action: 'list', agent: 'claude' }, 20000);
      const d = listing.library.mcp.find((m) => m.name === 's');
      const probe = { action: 'probe', agent: 'claude', id: d.id, fingerprint: d.fingerprint };
      if (hangs) ext.send({ type: 'library', requestId: 'hanging', ...probe });
      else answer = ext.request('library', probe, 40000);
    } else {
      ext.send({ type: 'chat', action: 'agents', chat: 'a' });
      if (!hangs) answer = ext.waitFor((f) => f.type === 'chat_event' && f.chat === 'a' && f.event.type === 'agents', 40000);
    }
    assert.ok(await eventually(() => existsSync(log) && readFileSync(log, 'utf8').trim().split('\n').length >= 2), 'no pids logged');
    const left = Number(readFileSync(log, 'utf8').trim().split('\n')[1]);
    // One that ends at once may be gone already (it sleeps for ten minutes: only a kill ends it).
    if (hangs) {
      assert.ok(alive(left));
      assert.equal(treeCgroup(left), perTree());
    }
    return { ext, left, answer };
  }

  for (const kind of ['probe', 'cursor']) {
    for (const shape of POOL_SHAPES) {
      test(`${kind} leaving ${shape}: it ends once its user is done`, async () => {
        const { ext, left, answer } = await poolHost(kind, shape, { hangs: false });
        const reply = await answer;
        if (kind === 'probe') assert.equal(reply.probe.state, 'connected', JSON.stringify(reply));
        else assert.ok(JSON.stringify(reply.event).includes('gpt-5'), JSON.stringify(reply.event));
        assert.ok(await eventually(() => !alive(left)), `${left} outlived its ${kind}`);
        assert.equal((await ext.close()).code, 0);
      });

      test(`${kind} leaving ${shape}: closing the host's input ends it`, async () => {
        const { ext, left } = await poolHost(kind, shape, { hangs: true });
        const { code, stderr } = await ext.close(TURN_LIMIT_MS);
        assert.equal(code, 0, stderr);
        assert.ok(await eventually(() => !alive(left)), `${left} outlived the host`);
      });

      test(`${kind} leaving ${shape}: a host killed outright leaves nothing`, async () => {
        const { ext, left } = await poolHost(kind, shape, { hangs: true });
        ext.kill();
        assert.equal((await ext.exit()).signal, 'SIGKILL');
        // Without a cgroup, see the agents' case above: an environment cleared and the session
        // left while the host never looked.
        if (!perTree() && BARE_SHAPES.includes(shape)) {
          try { process.kill(left, 'SIGKILL'); } catch { /* reached after all */ }
          return;
        }
        assert.ok(await eventually(() => !alive(left)), `${left} outlived the host`);
      });
    }
  }
});
}
});

// Under wine the job object holds the tree: what the stand-in starts (in its group, in a group of
// its own, or asking to leave the job, holding the agent's output or not) goes with a stop, a
// shutdown and a killed host, and what a turn that ended normally left keeps running until the
// host exits. Wine's process ids mean nothing outside, so the processes are found by the folder
// their program file is in.
describe('what a turn leaves running, under wine', { skip: !underWine() && 'job objects are Windows', timeout: 300_000 }, () => {
  const WINE_SHAPES = ['grandchild', 'grandchild-away', 'daemon', 'daemon-quiet', 'daemon-bare'];
  const hostPath = (p) => `Z:${p.replaceAll('/', '\\')}`;
  let root;
  let appData;
  let cases = 0;
  // The turns' files go to the prefix's folder, which other test files change too.
  let unlock;

  before(async () => {
    unlock = await lockWineAppData();
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-supervise-wine-'));
    // Wine sets LOCALAPPDATA from its prefix whatever the Unix environment says.
    appData = wineLocalAppData();
    mkdirSync(appData, { recursive: true });
  });

  after(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    unlock?.();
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
