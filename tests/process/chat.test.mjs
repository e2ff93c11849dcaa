// The side-panel chat through the host: the fake extension sends "chat" messages, the host runs
// the agent CLI found on PATH (the real Claude Code CLI against the loopback fake model API, or
// the test child standing in for it), and the chat events come back in order.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { binaryPath, FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { CLOSING_TEXT, OPEN_TAB_URL, startFakeAnthropic } from '../fakes/fake-anthropic.mjs';
import { claudeBinary, claudeEnv, claudeSandbox } from '../support/claude-cli.mjs';

after(killLeftovers);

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

// Whether a process with this id still runs (a zombie counts as gone).
function alive(pid) {
  if (underWine()) return false;
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z /.test(stat);
  } catch {
    return false;
  }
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
});
