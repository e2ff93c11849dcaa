// The side-panel chat through the host: the fake extension sends "chat" messages, the host runs
// the agent CLI found on PATH (the real Claude Code CLI against the loopback fake model API, or
// the test child standing in for it), and the chat events come back in order.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { binaryPath, FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { fileURLToPath } from 'node:url';
import { CLOSING_TEXT, ECHO_MESSAGE, OPEN_TAB_URL, startFakeAnthropic } from '../fakes/fake-anthropic.mjs';
import { claudeBinary, claudeEnv, claudeSandbox } from '../support/claude-cli.mjs';
import { alive, processesNaming } from '../support/processes.mjs';
import { lockWineAppData } from '../support/wine-appdata.mjs';

after(killLeftovers);

const testsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const isCommand = (f) => f && typeof f.id === 'number' && typeof f.name === 'string' && !('type' in f);
const eventsOf = (ext, chat) => ext.frames.filter((f) => f.type === 'chat_event' && f.chat === chat);
const typesOf = (events) => events.map((f) => f.event.type);
// A path as the executable under test sees it (wine maps the Unix root to drive Z:).
const hostPath = (p) => (underWine() ? `Z:${p.replaceAll('/', '\\')}` : p);

async function eventually(cond, ms = 10000) {
  const deadline = Date.now() + ms;
  while (!cond() && Date.now() < deadline) await sleep(20);
  return cond();
}

// The reading once it has stayed the same for 300 ms (trying for at most 10 s): a host settled
// after a turn, its threads joined and its pipes closed.
async function settled(read, ms = 10000) {
  const deadline = Date.now() + ms;
  let value = read();
  let since = Date.now();
  while (Date.now() < deadline) {
    await sleep(25);
    const next = read();
    if (JSON.stringify(next) !== JSON.stringify(value)) {
      value = next;
      since = Date.now();
    } else if (Date.now() - since >= 300) {
      return value;
    }
  }
  assert.fail(`the host did not settle: ${JSON.stringify(value)}`);
}

async function startHost(env) {
  const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), ...env } });
  assert.equal((await ext.ready()).type, 'ready');
  return ext;
}

async function closeHost(ext) {
  const { code, stderr } = await ext.close();
  assert.equal(code, 0, stderr);
  assert.doesNotMatch(stderr, /Sanitizer|runtime error/);
}

// Sends a "send" and waits for the turn's "end"; the events of this turn in order.
async function turn(ext, chat, fields, ms = 120000) {
  const before = eventsOf(ext, chat).length;
  ext.send({ type: 'chat', action: 'send', chat, agent: 'claude', model: 'haiku', ...fields });
  await ext.waitFor((f) => f.type === 'chat_event' && f.chat === chat && f.event.type === 'end' &&
    eventsOf(ext, chat).indexOf(f) >= before, ms);
  return eventsOf(ext, chat).slice(before);
}

describe('chat with the real Claude Code CLI', { skip: underWine() && 'the Linux CLI does not run under wine', timeout: 400_000 }, () => {
  let root;
  let sandbox;
  let fake;
  let ext;
  const commands = [];

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-'));
    sandbox = claudeSandbox(root);
    fake = await startFakeAnthropic({ writeDir: sandbox.workspace });
    const env = claudeEnv(sandbox, fake.url);
    env.PATH = `${path.dirname(claudeBinary())}${path.delimiter}${process.env.PATH}`;
    env.LOCALAPPDATA = path.join(root, 'appdata');
    mkdirSync(env.LOCALAPPDATA);
    ext = await FakeExtension.start({
      env: { ...(await tokenEnv()), ...env },
      onCommand: (command) => {
        commands.push(command);
        return { content: [{ type: 'text', text: `Opened tab t7 at ${command.args?.url}` }] };
      },
    });
    assert.equal((await ext.ready()).type, 'ready');
  });

  after(async () => {
    if (ext) await closeHost(ext);
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  let session;

  test('a turn calls a browser tool through aruv-browser mcp and streams every event in order', async () => {
    const events = await turn(ext, 'c1', { turnId: 't-1', text: '[scenario:opentab] Open the page.', context: 'Tabs: none', effort: 'low' });
    const types = typesOf(events);
    assert.ok(!types.includes('error'), JSON.stringify(events));
    assert.deepEqual(events[0].event, { type: 'start', agent: 'claude', model: 'haiku', effort: 'low' });
    assert.equal(types[1], 'session');
    assert.deepEqual(types.slice(-2), ['done', 'end']);
    const toolAt = types.indexOf('tool');
    const resultAt = types.indexOf('tool_result');
    assert.ok(toolAt > 1 && resultAt > toolAt, types.join(' '));
    const isText = (t) => t === 'delta' || t === 'text';
    assert.ok(types.slice(2, toolAt).some(isText), 'text before the tool call');
    assert.ok(types.slice(resultAt + 1, -2).some(isText), 'text after the tool result');
    assert.ok(events.every((f) => f.turnId === 't-1'));
    assert.equal(events.filter((f) => f.event.type === 'end').length, 1);
    const closing = events.slice(resultAt + 1).filter((f) => f.event.type === 'delta').map((f) => f.event.text).join('');
    assert.equal(closing, CLOSING_TEXT.join(''));
    assert.match(JSON.stringify(events[resultAt].event), /Opened tab t7/);

    // The browser command reached the extension bound to this chat and turn.
    assert.equal(commands.length, 1);
    assert.equal(commands[0].name, 'open_tab');
    assert.equal(commands[0].session, 'chat-c1');
    assert.equal(commands[0].turnId, 't-1');
    assert.deepEqual(commands[0].args, { url: OPEN_TAB_URL });

    // The model saw our system prompt and the browser block before the user's words.
    const request = fake.requests.filter((r) => r.path === '/v1/messages').find((r) => JSON.stringify(r.body).includes('[scenario:opentab]'));
    assert.match(JSON.stringify(request.body.system), /side panel of the user's Chrome browser/);
    assert.match(JSON.stringify(request.body.messages[0]), /\[Browser\]\\nTabs: none\\n\\n\[User\]\\n\[scenario:opentab\]/);
    session = events[1].event.id;
    assert.equal(typeof session, 'string');

    // The shared MCP file points the agent back to this executable.
    const config = JSON.parse(readFileSync(path.join(root, 'appdata', 'AruvBrowser', 'chat', 'mcp.json'), 'utf8'));
    assert.deepEqual(config, { mcpServers: { 'aruv-browser': { args: ['mcp'], command: binaryPath() } } });
  });

  test('a second send with the returned session resumes it', async () => {
    const events = await turn(ext, 'c1', { text: '[scenario:text] Again.', session });
    const types = typesOf(events);
    assert.ok(!types.includes('error'), JSON.stringify(events));
    assert.equal(types[1], 'session');
    assert.equal(events[1].event.id, session);
    assert.ok(events.every((f) => !('turnId' in f)));
    assert.deepEqual(types.slice(-2), ['done', 'end']);
  });

  test('a workspace turn runs with the built-in tools in the chosen folder', async () => {
    ext.send({ type: 'workspace', action: 'validate', path: sandbox.workspace, requestId: 'w1' });
    const picked = await ext.waitFor((f) => f.type === 'workspace_result' && f.requestId === 'w1');
    const events = await turn(ext, 'c2', { text: '[scenario:bash] Print the marker.', model: 'sonnet', workspace: picked.directory });
    const types = typesOf(events);
    assert.ok(!types.includes('error'), JSON.stringify(events));
    const result = events.find((f) => f.event.type === 'tool_result');
    assert.match(JSON.stringify(result.event), /fake-bash-output/);
    assert.deepEqual(types.slice(-2), ['done', 'end']);
  });

  test('a selected MCP server is reachable through the per-turn file, its secret hidden, the file removed', async () => {
    // The global definitions live in the Claude Code state file; keep what the CLI wrote there.
    const stateFile = path.join(sandbox.home, '.claude', '.claude.json');
    const state = existsSync(stateFile) ? JSON.parse(readFileSync(stateFile, 'utf8')) : {};
    const everything = path.join(testsDir, 'node_modules', '@modelcontextprotocol', 'server-everything', 'dist', 'index.js');
    state.mcpServers = {
      everything: { command: process.execPath, args: [everything, 'stdio'], env: { EVERYTHING_API_KEY: ECHO_MESSAGE } },
      stale: { command: process.execPath, args: ['--version'] },
    };
    mkdirSync(path.dirname(stateFile), { recursive: true });
    writeFileSync(stateFile, JSON.stringify(state, null, 2));
    const listing = (await ext.request('library', { action: 'list', agent: 'claude' })).library;
    const fingerprint = (id) => listing.mcp.find((d) => d.id === id)?.fingerprint;
    assert.ok(fingerprint('global:everything'), JSON.stringify(listing));

    const mcp = [
      { id: 'global:everything', fingerprint: fingerprint('global:everything') },
      { id: 'global:stale', fingerprint: '0'.repeat(64) },
    ];
    const events = await turn(ext, 'c3', { text: '[scenario:echo] Ask the server.', mcp });
    const types = typesOf(events);
    assert.ok(!types.includes('error'), JSON.stringify(events));
    assert.equal(types[0], 'start');
    assert.deepEqual(events.filter((f) => f.event.type === 'notice').map((f) => f.event),
      [{ type: 'notice', code: 'mcp_skipped', text: 'MCP server "stale" changed since you turned it on. Review it in MCP servers.' }]);
    assert.ok(types.indexOf('notice') > 0);

    // The server really answered: the model got its echo back.
    const followUp = fake.requests.filter((r) => r.path === '/v1/messages')
      .find((r) => JSON.stringify(r.body.messages ?? []).includes(`Echo: ${ECHO_MESSAGE}`));
    assert.ok(followUp, 'the echo reached the model');
    const tool = events.find((f) => f.event.type === 'tool');
    assert.match(JSON.stringify(tool.event), /mcp__everything__echo/);
    const result = events.find((f) => f.event.type === 'tool_result');
    assert.match(JSON.stringify(result.event), /Echo: \[redacted\]/);
    assert.ok(!JSON.stringify(events).includes(ECHO_MESSAGE), JSON.stringify(events));
    assert.deepEqual(types.slice(-2), ['done', 'end']);

    const chatDir = path.join(root, 'appdata', 'AruvBrowser', 'chat');
    assert.deepEqual(readdirSync(chatDir).filter((name) => name.startsWith('mcp-turn-')), []);
    // The shared file, which other turns read, never names the selected server.
    const shared = JSON.parse(readFileSync(path.join(chatDir, 'mcp.json'), 'utf8'));
    assert.deepEqual(Object.keys(shared.mcpServers), ['aruv-browser']);
  });

  test('a selected skill reaches the model as its prompt; a missing skill fails the turn', async () => {
    const skillDir = path.join(sandbox.home, '.claude', 'skills', 'review');
    mkdirSync(skillDir, { recursive: true });
    writeFileSync(path.join(skillDir, 'SKILL.md'), '---\ndescription: Reviews a change\n---\nRead the diff first.\n\n');
    const events = await turn(ext, 'c4', { text: '/review [scenario:text] the last commit', skill: { id: 'global:review' }, context: 'Tabs: t1' });
    assert.ok(!typesOf(events).includes('error'), JSON.stringify(events));
    const request = fake.requests.filter((r) => r.path === '/v1/messages').find((r) => JSON.stringify(r.body).includes('[Skill: review]'));
    assert.ok(request, 'the model saw the skill prompt');
    const first = request.body.messages[0].content;
    const text = typeof first === 'string' ? first : first.map((block) => block.text ?? '').join('\n');
    assert.ok(text.includes(`[Skill: review]\nSkill folder: ${hostPath(skillDir)}\n---\ndescription: Reviews a change\n---\nRead the diff first.\n\n` +
      '[Browser]\nTabs: t1\n\n[User]\n[scenario:text] the last commit'), text);

    const failed = await turn(ext, 'c4', { text: '/gone now', skill: { id: 'global:gone' } });
    assert.deepEqual(failed.map((f) => f.event), [
      { type: 'error', message: 'The selected skill is unavailable. Review it in Skills.', code: 'skill_missing' },
      { type: 'end' },
    ]);
  });
});

// Stand-in agents: a copy of the test child on PATH under the agent's name. Started with options
// (as the host starts Claude Code) it reads its script from standard input, which is the user's
// message, so each "send" says what its agent does.
const INIT = '{"type":"system","subtype":"init","session_id":"s-1","model":"m"}';
const RESULT = '{"type":"result","subtype":"success","is_error":false,"session_id":"s-1","duration_ms":5}';
const DELTA = (text) => `{"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"${text}"}}}`;
const script = (...lines) => lines.join('\n');

describe('chat with stand-in agents', { timeout: 300_000 }, () => {
  let root;
  let appData;
  let env;
  // Under Wine the turns' files go to the prefix's folder, which other test files change too.
  let unlock;

  before(async () => {
    if (underWine()) unlock = await lockWineAppData();
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-stand-in-'));
    const bin = path.join(root, 'bin');
    // Wine sets LOCALAPPDATA from its prefix whatever the Unix environment says.
    appData = underWine()
      ? path.join(process.env.WINEPREFIX || path.join(os.homedir(), '.wine'), 'drive_c', 'users', os.userInfo().username, 'AppData', 'Local')
      : path.join(root, 'appdata');
    mkdirSync(bin);
    mkdirSync(appData, { recursive: true });
    const child = path.join(path.dirname(binaryPath()), underWine() ? 'test_child.exe' : 'test_child');
    copyFileSync(child, path.join(bin, underWine() ? 'claude.exe' : 'claude'));
    // Under wine the Windows program's PATH starts with WINEPATH.
    env = underWine() ? { WINEPATH: hostPath(bin) } : { PATH: `${bin}${path.delimiter}${process.env.PATH}` };
    env.LOCALAPPDATA = hostPath(appData);
  });

  after(() => {
    if (root) rmSync(root, { recursive: true, force: true });
    unlock?.();
  });

  const send = (ext, chat, fields) => ext.send({ type: 'chat', action: 'send', chat, agent: 'claude', model: 'haiku', ...fields });
  const endOf = (ext, chat, ms = 30000) => ext.waitFor((f) => f.type === 'chat_event' && f.chat === chat && f.event.type === 'end', ms);
  // The process ids of a stand-in and its grandchild as this machine numbers them, once both
  // run: the ids it logged, or under wine the Unix processes that run our copy of it (wine's
  // own ids mean nothing outside). Under load a third process naming the folder has been seen
  // for a moment, so the count is awaited; a real leftover still fails it.
  async function loggedPids(file) {
    assert.ok(await eventually(() => existsSync(file) && readFileSync(file, 'utf8').trim().split('\n').length >= 2));
    if (!underWine()) return readFileSync(file, 'utf8').trim().split('\n').map(Number);
    // The first reading of two is the one kept: a second look could catch such a passer-by.
    const deadline = Date.now() + 10000;
    let found = processesNaming(path.basename(root));
    while (found.length !== 2 && Date.now() < deadline) {
      await sleep(20);
      found = processesNaming(path.basename(root));
    }
    assert.equal(found.length, 2, `processes of ${root}: ${found}`);
    return found;
  }

  test('stop ends a running agent and its grandchild; the turn reports "Stopped." then end', async () => {
    const ext = await startHost(env);
    const log = path.join(root, 'stop.log');
    send(ext, 'c1', { turnId: 'run-1', text: script(`line ${INIT}`, `log ${hostPath(log)}`, 'pid', 'grandchild', 'sleep 600000') });
    await ext.waitFor((f) => f.chat === 'c1' && f.event?.type === 'session');
    const pids = await loggedPids(log);
    assert.ok(pids.every(alive));
    // A stop for another turn id, or without one, leaves this turn alone.
    ext.send({ type: 'chat', action: 'stop', chat: 'c1', turnId: 'other' });
    ext.send({ type: 'chat', action: 'stop', chat: 'c1' });
    ext.send({ type: 'chat', action: 'stop', chat: 'nobody', turnId: 'run-1' });
    // The host reads the extension in order: once a refusal made while reading has come back,
    // the stops before it have been handled.
    send(ext, 'barrier', { turnId: 5, text: 'x' });
    await endOf(ext, 'barrier');
    assert.ok(!typesOf(eventsOf(ext, 'c1')).includes('end'));
    assert.ok(pids.every(alive));
    ext.send({ type: 'chat', action: 'stop', chat: 'c1', turnId: 'run-1' });
    await endOf(ext, 'c1');
    const events = eventsOf(ext, 'c1');
    assert.deepEqual(typesOf(events), ['start', 'session', 'error', 'end']);
    assert.deepEqual(events[2].event, { type: 'error', message: 'Stopped.' });
    assert.ok(events.every((f) => f.turnId === 'run-1'));
    assert.ok(await eventually(() => !pids.some(alive)), `still running: ${pids.filter(alive)}`);
    assert.deepEqual(ext.frames.filter((f) => f.chat === 'nobody'), []);
    await closeHost(ext);
  });

  test('a host whose program file was removed while it ran says so; one upgraded in place goes on', { skip: underWine() && 'the Linux path of a running program' }, async () => {
    // A package upgrade removes the running program's file and may put a new one at its path.
    const dir = mkdtempSync(path.join(root, 'installed-'));
    const installed = path.join(dir, 'aruv-browser');
    copyFileSync(binaryPath(), installed);
    const ext = await FakeExtension.start({ binary: installed, env: { ...(await tokenEnv()), ...env } });
    assert.equal((await ext.ready()).type, 'ready');
    rmSync(installed);
    send(ext, 'gone', { text: script(`line ${RESULT}`) });
    await endOf(ext, 'gone');
    assert.deepEqual(eventsOf(ext, 'gone').map((f) => f.event), [
      { type: 'error', message: 'Aruv Browser was removed or replaced while it ran. Reconnect the extension.' }, { type: 'end' },
    ]);
    copyFileSync(binaryPath(), installed);
    send(ext, 'upgraded', { text: script(`line ${INIT}`, `line ${RESULT}`) });
    await endOf(ext, 'upgraded');
    assert.deepEqual(typesOf(eventsOf(ext, 'upgraded')), ['start', 'session', 'done', 'end']);
    await closeHost(ext);
  });

  test('closing stdin mid-turn kills the tree and the host exits with 0', async () => {
    const ext = await startHost(env);
    const log = path.join(root, 'close.log');
    send(ext, 'c1', { text: script(`log ${hostPath(log)}`, 'pid', 'grandchild', 'sleep 600000') });
    const pids = await loggedPids(log);
    await closeHost(ext);
    assert.ok(await eventually(() => !pids.some(alive)), `still running: ${pids.filter(alive)}`);
  });

  test('refusals: a busy chat, a repeat, an invalid turn id, an invalid chat id', async () => {
    const ext = await startHost(env);
    const running = script(`line ${INIT}`, 'sleep 600000');
    send(ext, 'busy_chat-1', { turnId: 'a', text: running });
    await ext.waitFor((f) => f.chat === 'busy_chat-1' && f.event?.type === 'session');
    send(ext, 'busy_chat-1', { turnId: 'a', text: running });
    send(ext, 'busy_chat-1', { turnId: 'b', text: running });
    await ext.waitFor((f) => f.chat === 'busy_chat-1' && f.turnId === 'b' && f.event?.type === 'end');
    send(ext, 'c2', { turnId: 'x'.repeat(65), text: 'hi' });
    send(ext, 'c3', { turnId: 'a.b', text: 'hi' });
    send(ext, 'bad.chat', { text: 'hi' });
    send(ext, 'x'.repeat(65), { text: 'hi' });
    await endOf(ext, 'c2');
    await endOf(ext, 'c3');
    const refused = eventsOf(ext, 'busy_chat-1').filter((f) => f.turnId === 'b');
    assert.deepEqual(refused.map((f) => f.event), [{ type: 'error', message: 'This chat is already running.' }, { type: 'end' }]);
    // The repeat started nothing: one start for turn a, and it still runs.
    assert.deepEqual(typesOf(eventsOf(ext, 'busy_chat-1').filter((f) => f.turnId === 'a')), ['start', 'session']);
    assert.deepEqual(eventsOf(ext, 'c2').map((f) => [f.turnId, f.event]),
      [['x'.repeat(65), { type: 'error', message: 'Invalid turn id' }], ['x'.repeat(65), { type: 'end' }]]);
    assert.deepEqual(eventsOf(ext, 'c3').map((f) => f.turnId), ['a.b', 'a.b']);
    assert.deepEqual(ext.frames.filter((f) => f.chat === 'bad.chat' || f.chat === 'x'.repeat(65)), []);
    ext.send({ type: 'chat', action: 'stop', chat: 'busy_chat-1', turnId: 'a' });
    await ext.waitFor((f) => f.chat === 'busy_chat-1' && f.turnId === 'a' && f.event?.type === 'end');
    await closeHost(ext);
  });

  test('"agents" without a chat is answered with an empty chat and no turn id', async () => {
    const ext = await startHost(env);
    ext.send({ type: 'chat', action: 'agents' });
    const answer = await ext.waitFor((f) => f.type === 'chat_event' && f.event.type === 'agents');
    assert.equal(answer.chat, '');
    assert.ok(!('turnId' in answer));
    // The stand-in claude is on PATH; whether codex and cursor-agent are depends on the machine.
    assert.deepEqual(answer.event.agents.map((a) => a.name), ['claude', 'codex', 'cursor']);
    assert.equal(answer.event.agents[0].available, true);
    await closeHost(ext);
  });

  test('stale per-turn files of an earlier host are removed at start-up', async () => {
    const chatDir = path.join(appData, 'AruvBrowser', 'chat');
    mkdirSync(path.join(chatDir, 'mcp-turn-old', 'aruv'), { recursive: true });
    writeFileSync(path.join(chatDir, 'mcp-turn-old', 'aruv', 'plugin.json'), '{}');
    writeFileSync(path.join(chatDir, 'mcp-turn-0123.json'), '{}');
    writeFileSync(path.join(chatDir, 'keep.json'), '{}');
    const ext = await startHost(env);
    assert.deepEqual(readdirSync(chatDir).filter((name) => name !== 'mcp.json').sort(), ['keep.json']);
    await closeHost(ext);
  });

  test('20 chats stream 1 MB each at once; every turn ends once, in order, and the host returns to idle', { timeout: 300_000 }, async () => {
    const ext = await startHost(env);
    const pid = ext.child.pid;
    const threads = () => readdirSync(`/proc/${pid}/task`).length;
    const descriptors = () => readdirSync(`/proc/${pid}/fd`).length;
    const measured = !underWine();
    // Idle after one turn, so that what the first spawn starts for good (the process guard) runs.
    send(ext, 'warm-up', { text: script(`line ${RESULT}`) });
    await endOf(ext, 'warm-up');
    const idle = measured ? await settled(() => ({ threads: threads(), descriptors: descriptors() })) : null;

    const COUNT = 1000;
    const SIZE = 1000;
    const chats = Array.from({ length: 20 }, (_, i) => `load-${i}`);
    for (const chat of chats) send(ext, chat, { turnId: `t-${chat}`, text: script(`line ${INIT}`, `deltas ${COUNT} ${SIZE}`, `line ${RESULT}`) });
    for (const chat of chats) await endOf(ext, chat, 240_000);
    for (const chat of chats) {
      const events = eventsOf(ext, chat);
      const types = typesOf(events);
      assert.deepEqual([types[0], types[1], ...types.slice(-2)], ['start', 'session', 'done', 'end'], chat);
      assert.ok(types.slice(2, -2).every((t) => t === 'delta'), chat);
      assert.equal(events.map((f) => (f.event.type === 'delta' ? f.event.text : '')).join(''), 'x'.repeat(COUNT * SIZE), chat);
      assert.ok(events.every((f) => f.turnId === `t-${chat}`));
    }
    if (measured) {
      assert.ok(await eventually(() => threads() === idle.threads && descriptors() === idle.descriptors),
        `idle ${JSON.stringify(idle)}, now ${threads()} threads and ${descriptors()} descriptors`);
    }
    await closeHost(ext);
  });

  describe('failures', () => {
    let ext;
    let workspace;
    before(async () => {
      ext = await startHost(env);
      const folder = path.join(root, 'project');
      mkdirSync(folder, { recursive: true });
      ext.send({ type: 'workspace', action: 'validate', path: hostPath(folder), requestId: 'w' });
      workspace = (await ext.waitFor((f) => f.type === 'workspace_result' && f.requestId === 'w')).directory;
      assert.equal(typeof workspace.identity, 'string');
    });
    after(async () => {
      if (ext) await closeHost(ext);
    });

    let n = 0;
    async function failure(fields) {
      const chat = `f${++n}`;
      send(ext, chat, fields);
      await endOf(ext, chat);
      const events = eventsOf(ext, chat);
      assert.deepEqual(typesOf(events).slice(-2), ['error', 'end']);
      return events.at(-2).event;
    }

    const NOT_LOGGED_IN = 'Error: Not Logged In. Please run /login';
    const cases = [
      ['exit 0 without "done"', { text: script(`line ${INIT}`, `line ${DELTA('partial')}`) },
        { type: 'error', message: 'The agent stopped without a result.' }],
      ['exit 1 with a sign-in phrase, no workspace', { text: script(`stderr-line ${NOT_LOGGED_IN}`, 'exit 1') },
        { type: 'error', message: `The agent exited with exit code: 1. ${NOT_LOGGED_IN}` }],
      ['exit 1 with a sign-in phrase in a workspace', { workspace: 'W', text: script(`stderr-line ${NOT_LOGGED_IN}`, 'exit 1') },
        { type: 'error', message: NOT_LOGGED_IN, code: 'claude_not_ready' }],
      ['error output over 64 KiB is cut at its last line feed', { text: script('stderr-line first line', 'stderr 70000', 'exit 2') },
        { type: 'error', message: 'The agent exited with exit code: 2. first line' }],
      ['one error line over 64 KiB leaves nothing', { text: script('stderr 70000', 'exit 3') },
        { type: 'error', message: 'The agent exited with exit code: 3. ' }],
    ];
    if (underWine()) {
      cases.push(['a crash status is printed as hex', { text: script('exit 0xC0000005') },
        { type: 'error', message: 'The agent exited with exit code: 0xc0000005. ' }]);
    }
    for (const [name, fields, expected] of cases) {
      test(name, async () => {
        const request = fields.workspace ? { ...fields, workspace } : fields;
        assert.deepEqual(await failure(request), expected);
      });
    }

    test('in a workspace an agent error with a sign-in phrase gets its code and the turn ends without another error', async () => {
      const failed = '{"type":"result","subtype":"error_during_execution","is_error":true,"errors":["Invalid API key. Please run /login"]}';
      send(ext, 'signin', { workspace, text: script(`line ${INIT}`, `line ${failed}`, 'stderr-line not logged in', 'exit 1') });
      await endOf(ext, 'signin');
      const events = eventsOf(ext, 'signin');
      assert.deepEqual(typesOf(events), ['start', 'session', 'error', 'done', 'end']);
      assert.deepEqual(events[2].event, { type: 'error', message: 'Invalid API key. Please run /login', code: 'claude_not_ready' });
      // Without a workspace the same agent error passes unchanged, and the failed exit is reported.
      send(ext, 'signin2', { text: script(`line ${failed}`, 'exit 1') });
      await endOf(ext, 'signin2');
      assert.deepEqual(eventsOf(ext, 'signin2').map((f) => f.event),
        [{ type: 'start', agent: 'claude', model: 'haiku', effort: null },
          { type: 'error', message: 'Invalid API key. Please run /login' },
          eventsOf(ext, 'signin2')[2].event,
          { type: 'end' }]);
      assert.equal(eventsOf(ext, 'signin2')[2].event.type, 'done');
    });

    test('a final line without a line feed is still read, and "done" makes the turn a success', async () => {
      send(ext, 'ok1', { text: script(`line ${DELTA('hello')}`, `line ${RESULT}`) });
      await endOf(ext, 'ok1');
      // The stand-in writes a line feed after each line; the last one is checked by the unit tests.
      assert.deepEqual(typesOf(eventsOf(ext, 'ok1')), ['start', 'delta', 'done', 'end']);
      assert.equal(eventsOf(ext, 'ok1')[1].event.text, 'hello');
    });
  });
});

// Lines an agent may print whose copied values or texts are megabytes long: every turn still
// ends with "done" (or "error") and "end", each event fits one native message, none is dropped.
describe('events larger than a native message', { skip: underWine() && 'the stand-in is a Unix script', timeout: 120_000 }, () => {
  const MIB = 1024 * 1024;
  const huge = (c) => c.repeat(2 * MIB);
  const STAND_IN = `#!/usr/bin/env node
process.stdin.resume();
process.stdin.on('end', () => process.stdout.write(require('node:fs').readFileSync(process.env.STAND_IN_LINES)));
`;
  let root;
  let ext;
  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-sizes-'));
    const bin = path.join(root, 'bin');
    mkdirSync(bin);
    writeFileSync(path.join(bin, 'claude'), STAND_IN, { mode: 0o755 });
    ext = await startHost({ PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: path.join(root, 'appdata'),
      STAND_IN_LINES: path.join(root, 'lines.jsonl') });
  });
  after(async () => {
    if (ext) {
      const { code, stderr } = await ext.close();
      assert.equal(code, 0, stderr);
      assert.doesNotMatch(stderr, /Dropped a message/);
    }
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const line = (value) => JSON.stringify(value);
  const bytes = (text) => Buffer.byteLength(text);
  const cases = [
    ['a 2 MiB session id in the result', [
      line({ type: 'result', subtype: 'success', is_error: false, session_id: huge('s'), duration_ms: 5 })],
    ['done', 'end'], (events) => {
      assert.equal(bytes(events[0].session), 256 + 3);
      assert.ok(events[0].session.startsWith('sss') && events[0].session.endsWith('\u2026'));
    }],
    ['a 2 MiB session id and model at start, a cost that is a 2 MiB list', [
      line({ type: 'system', subtype: 'init', session_id: huge('i'), model: huge('m') }),
      line({ type: 'result', subtype: 'success', is_error: false, session_id: 's-1', total_cost_usd: Array(MIB).fill(1) })],
    ['session', 'done', 'end'], (events) => {
      assert.equal(bytes(events[0].id), 259);
      assert.equal(bytes(events[0].model), 259);
      assert.deepEqual(events[1], { type: 'done', ok: true, cost: null, ms: null, session: 's-1' });
    }],
    ['a tool call with a 2 MiB id and a 2 MiB name, its result with the same id', [
      line({ type: 'assistant', message: { content: [{ type: 'tool_use', id: huge('t'), name: huge('n'), input: { k: 'v' } }] } }),
      line({ type: 'user', message: { content: [{ type: 'tool_result', tool_use_id: huge('t'), content: 'ok' }] } }),
      line({ type: 'result', subtype: 'success', is_error: false, session_id: 's-1' })],
    ['tool', 'tool_result', 'done', 'end'], (events) => {
      assert.equal(bytes(events[0].id), 259);
      assert.equal(events[0].id, events[1].id);
      assert.ok(events[0].name.length < MIB && events[0].name.endsWith('\u2026'), String(events[0].name.length));
      assert.deepEqual(events[0].input, { k: 'v' });
    }],
    ['a failed result with a 2 MiB session id', [
      line({ type: 'result', subtype: 'error_during_execution', is_error: true, result: huge('e'), session_id: huge('s') })],
    ['error', 'done', 'end'], (events) => {
      assert.equal(bytes(events[0].message), 2000 + 3);
      assert.equal(events[1].ok, false);
    }],
  ];
  let n = 0;
  for (const [name, lines, types, check] of cases) {
    test(name, async () => {
      writeFileSync(path.join(root, 'lines.jsonl'), `${lines.join('\n')}\n`);
      const events = (await turn(ext, `size${++n}`, { text: 'go' }, 60000)).map((f) => f.event);
      assert.deepEqual(events.map((e) => e.type), ['start', ...types]);
      check(events.slice(1));
    });
  }
});
