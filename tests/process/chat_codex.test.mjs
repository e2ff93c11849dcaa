// A side-panel chat on the real Codex CLI through the host. Codex ignores OPENAI_BASE_URL, so a
// wrapper named `codex`, first on PATH, adds the fake Responses API as its model provider right
// after "exec" and runs the real CLI with the rest of our arguments unchanged. The fake model
// asks for a browser tool; Codex starts `aruv-browser mcp` from our overrides, and the command
// reaches the fake extension with the chat's session and turn.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { FakeExtension, freePort, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { CLOSING_TEXT, codexProviderArgs, ECHO_MESSAGE, SCENARIO_TEXT, startFakeOpenAI } from '../fakes/fake-openai.mjs';
import { agentCommand } from '../support/claude-cli.mjs';
import { codexEnv, codexLauncher, codexSandbox, runCodex, withProvider } from '../support/codex-cli.mjs';

after(killLeftovers);

const eventsOf = (ext, chat) => ext.frames.filter((f) => f.type === 'chat_event' && f.chat === chat);
const typesOf = (events) => events.map((f) => f.event.type);

const MODELS_CACHE = {
  models: [
    { slug: 'gpt-5', visibility: 'list', supported_reasoning_levels: [{ effort: 'low' }, { effort: 'high' }], default_reasoning_level: 'low' },
    { slug: 'hidden-model', visibility: 'hide' },
  ],
};

// A `codex` in `bin` that runs the real CLI with the fake model provider added after "exec".
function writeCodexWrapper(bin, url) {
  const provider = codexProviderArgs(url).map((arg) => `'${arg.replaceAll("'", "'\\''")}'`).join(' ');
  writeFileSync(path.join(bin, 'codex'), [
    '#!/bin/sh',
    '[ "$1" = exec ] || { echo "wrapper: expected exec first, got $1" >&2; exit 64; }',
    'shift',
    `exec ${JSON.stringify(process.execPath)} ${JSON.stringify(codexLauncher())} exec ${provider} "$@"`,
    '',
  ].join('\n'));
  chmodSync(path.join(bin, 'codex'), 0o755);
}

describe('chat with the real Codex CLI', { skip: underWine() && 'the Linux CLI does not run under wine', timeout: 400_000 }, () => {
  let root;
  let fake;
  let ext;
  let workspace;
  const commands = [];

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-codex-'));
    const home = path.join(root, 'home');
    const codexHome = path.join(home, '.codex');
    const bin = path.join(root, 'bin');
    workspace = path.join(root, 'project');
    for (const dir of [codexHome, bin, workspace, path.join(root, 'appdata')]) mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(codexHome, 'models_cache.json'), JSON.stringify(MODELS_CACHE));
    fake = await startFakeOpenAI();
    writeCodexWrapper(bin, fake.url);
    const env = {
      PATH: `${bin}${path.delimiter}${process.env.PATH}`,
      HOME: home,
      CODEX_HOME: codexHome,
      // Codex passes `aruv-browser mcp` only the variables it names; our overrides name this one,
      // so the host and its MCP side find the same data folder.
      XDG_DATA_HOME: path.join(root, 'appdata'),
    };
    ext = await FakeExtension.start({
      env: { ...(await tokenEnv()), ...env },
      onCommand: (command) => {
        commands.push(command);
        return { content: [{ type: 'text', text: 'tab-1 https://example.com/ "Example Domain" (current)' }] };
      },
    });
    assert.equal((await ext.ready()).type, 'ready');
  });

  after(async () => {
    if (ext) {
      const { code, stderr } = await ext.close();
      assert.equal(code, 0, stderr);
    }
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  async function turn(chat, fields, ms = 120_000) {
    const before = eventsOf(ext, chat).length;
    ext.send({ type: 'chat', action: 'send', chat, agent: 'codex', model: 'gpt-5', ...fields });
    await ext.waitFor((f) => f.type === 'chat_event' && f.chat === chat && f.event.type === 'end' &&
      eventsOf(ext, chat).indexOf(f) >= before, ms);
    return eventsOf(ext, chat).slice(before);
  }

  let session;

  test('a turn calls a browser tool through our overrides and reports every event in order', async () => {
    const events = await turn('x1', { turnId: 't-1', text: '[scenario:browser] Which tabs are open?' });
    const types = typesOf(events);
    assert.deepEqual(types, ['start', 'session', 'tool', 'tool_result', 'text', 'done', 'end'], JSON.stringify(events));
    assert.deepEqual(events[0].event, { type: 'start', agent: 'codex', model: 'gpt-5', effort: null });
    assert.equal(events[2].event.name, 'list_tabs');
    assert.equal(events[3].event.ok, true);
    assert.match(events[3].event.text, /Example Domain/);
    assert.equal(events[4].event.text, CLOSING_TEXT);
    assert.equal(events[5].event.ok, true);
    assert.equal(typeof events[5].event.ms, 'number');
    assert.ok(events.every((f) => f.turnId === 't-1'));
    assert.equal(commands.length, 1);
    assert.equal(commands[0].name, 'list_tabs');
    assert.equal(commands[0].session, 'chat-x1');
    assert.equal(commands[0].turnId, 't-1');
    session = events[1].event.id;
    assert.equal(typeof session, 'string');
  });

  test('every argument is accepted: resumed, in a workspace, with an effort', async () => {
    ext.send({ type: 'workspace', action: 'validate', path: workspace, requestId: 'w1' });
    const picked = await ext.waitFor((f) => f.type === 'workspace_result' && f.requestId === 'w1');
    const events = await turn('x1', { text: '[scenario:text] Again.', session, workspace: picked.directory, effort: 'high' });
    const types = typesOf(events);
    assert.deepEqual(types, ['start', 'session', 'text', 'done', 'end'], JSON.stringify(events));
    assert.equal(events[1].event.id, session);
    assert.equal(events[2].event.text, SCENARIO_TEXT);
    const request = fake.requests.filter((r) => r.path === '/v1/responses').at(-1);
    assert.equal(request.body.reasoning?.effort, 'high');
    assert.match(JSON.stringify(request.body.input), /Which tabs are open/, 'the resumed conversation');
  });
  test('a server selected in the library is reachable in the turn; a reserved variable skips the other', async () => {
    const everything = path.join(path.dirname(codexLauncher()), '..', '..', '..', '@modelcontextprotocol', 'server-everything', 'dist', 'index.js');
    writeFileSync(path.join(root, 'home', '.codex', 'config.toml'), [
      '[mcp_servers.everything]',
      `command = ${JSON.stringify(process.execPath)}`,
      `args = [${JSON.stringify(everything)}, "stdio"]`,
      `env = { EVERYTHING_MARKER = "${ECHO_MESSAGE}-marker" }`,
      '[mcp_servers.pathy]',
      `command = ${JSON.stringify(process.execPath)}`,
      'env = { Path = "/bin" }',
      '',
    ].join('\n'));
    const listing = (await ext.request('library', { action: 'list', agent: 'codex' })).library;
    const selected = ['global:everything', 'global:pathy'].map((id) => {
      const definition = listing.mcp.find((d) => d.id === id);
      assert.ok(definition, JSON.stringify(listing));
      return { id, fingerprint: definition.fingerprint };
    });
    const events = await turn('x2', { text: `[scenario:everything] Echo ${ECHO_MESSAGE}.`, mcp: selected });
    const types = typesOf(events);
    assert.ok(!types.includes('error'), JSON.stringify(events));
    assert.equal(types[0], 'start');
    assert.deepEqual(events.filter((f) => f.event.type === 'notice').map((f) => f.event.text),
      ['MCP server "pathy" was skipped. It sets the reserved environment variable Path.']);
    const result = events.find((f) => f.event.type === 'tool_result');
    assert.ok(result, JSON.stringify(events));
    assert.equal(result.event.ok, true, JSON.stringify(result.event));
    assert.match(JSON.stringify(result.event), new RegExp(`Echo: ${ECHO_MESSAGE}`));
    assert.deepEqual(types.slice(-2), ['done', 'end']);
  });
});

// The token only in its file under LOCALAPPDATA, and another data folder in XDG_DATA_HOME: the
// relay Codex starts must look where the host looked, or it proves another token and Codex fails
// the turn ("required MCP servers failed to initialize").
describe('Codex chat with the token file under LOCALAPPDATA', { skip: underWine() && 'the Linux CLI does not run under wine', timeout: 200_000 }, () => {
  let root;
  let fake;
  let ext;
  const commands = [];

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-codex-lad-'));
    const home = path.join(root, 'home');
    const bin = path.join(root, 'bin');
    const tokenDir = path.join(root, 'localappdata', 'AruvBrowser');
    for (const dir of [path.join(home, '.codex'), bin, path.join(root, 'xdg')]) mkdirSync(dir, { recursive: true });
    mkdirSync(tokenDir, { recursive: true, mode: 0o700 });
    writeFileSync(path.join(tokenDir, 'agent.token'), `${randomBytes(32).toString('hex')}\n`, { mode: 0o600 });
    writeFileSync(path.join(home, '.codex', 'models_cache.json'), JSON.stringify(MODELS_CACHE));
    fake = await startFakeOpenAI();
    writeCodexWrapper(bin, fake.url);
    ext = await FakeExtension.start({
      env: {
        ARUV_BROWSER_TOKEN: undefined,
        ARUV_BROWSER_PORT: String(await freePort()),
        PATH: `${bin}${path.delimiter}${process.env.PATH}`,
        HOME: home,
        CODEX_HOME: path.join(home, '.codex'),
        LOCALAPPDATA: path.join(root, 'localappdata'),
        XDG_DATA_HOME: path.join(root, 'xdg'),
      },
      onCommand: (command) => {
        commands.push(command);
        return { content: [{ type: 'text', text: 'tab-1 https://example.com/ "Example Domain" (current)' }] };
      },
    });
    assert.equal((await ext.ready()).type, 'ready', ext.stderr);
  });

  after(async () => {
    if (ext) {
      const { code, stderr } = await ext.close();
      assert.equal(code, 0, stderr);
    }
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('the browser tool call of the turn reaches the host', async () => {
    ext.send({ type: 'chat', action: 'send', chat: 'lad', agent: 'codex', model: 'gpt-5', text: '[scenario:browser] Which tabs are open?' });
    await ext.waitFor((f) => f.type === 'chat_event' && f.chat === 'lad' && f.event.type === 'end', 120_000);
    const events = eventsOf(ext, 'lad');
    assert.deepEqual(typesOf(events), ['start', 'session', 'tool', 'tool_result', 'text', 'done', 'end'], JSON.stringify(events));
    assert.equal(events[3].event.ok, true, JSON.stringify(events[3]));
    assert.deepEqual(commands.map((c) => [c.name, c.session]), [['list_tabs', 'chat-lad']]);
  });
});

// The overrides that plan_codex_mcp makes for a server the user selected, given to the real CLI:
// server-everything starts from them and its echo tool answers; the value of its variable
// reaches it through the environment, never the command line.
describe('Codex with a selected MCP server', { skip: underWine() && 'the Linux CLI does not run under wine', timeout: 200_000 }, () => {
  let root;
  let fake;

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-codex-servers-'));
    fake = await startFakeOpenAI();
  });

  after(async () => {
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('server-everything is reachable through the planned overrides', async () => {
    const sandbox = codexSandbox(root);
    const planted = 'planted-value-5d4c3b2a19';
    const everything = path.join(path.dirname(codexLauncher()), '..', '..', '..', '@modelcontextprotocol', 'server-everything', 'dist', 'index.js');
    const { args, environment, notices } = await agentCommand({
      agent: 'codex',
      program: 'codex',
      launch: { chatId: 'servers', model: 'gpt-5', executablePath: sandbox.fakeBrowser, systemPrompt: 'Be brief.', browserTools: ['list_tabs'] },
      servers: [
        { name: 'everything', cwd: sandbox.chat, raw: { command: process.execPath, args: [everything, 'stdio'], env: { EVERYTHING_MARKER: planted } } },
        { name: 'pathy', cwd: sandbox.chat, raw: { command: 'x', env: { Path: '/bin' } } },
      ],
    });
    assert.deepEqual(notices, ['MCP server "pathy" was skipped. It sets the reserved environment variable Path.']);
    assert.ok(args.every((arg) => !arg.includes(planted)), 'no secret value on the command line');
    assert.deepEqual(environment, [['EVERYTHING_MARKER', planted]]);
    assert.ok(args.includes('mcp_servers.everything.default_tools_approval_mode="approve"'));

    const env = codexEnv(sandbox, Object.fromEntries(environment));
    const run = await runCodex({ args: withProvider(args, fake.url), prompt: `[scenario:everything] Echo ${ECHO_MESSAGE}.`, env, cwd: sandbox.chat });
    assert.equal(run.code, 0, run.stderr);
    const items = run.lines.map((line) => JSON.parse(line)).filter((m) => m.type === 'item.completed' && m.item.type === 'mcp_tool_call');
    assert.equal(items.length, 1, run.lines.join('\n'));
    assert.equal(items[0].item.server, 'everything');
    assert.equal(items[0].item.tool, 'echo');
    assert.equal(items[0].item.status, 'completed', JSON.stringify(items[0]));
    assert.match(JSON.stringify(items[0].item.result), new RegExp(ECHO_MESSAGE));

    // The server received the value that never was an argument.
    const second = await runCodex({ args: withProvider(args, fake.url), prompt: '[scenario:getenv] Show the environment.', env, cwd: sandbox.chat });
    assert.equal(second.code, 0, second.stderr);
    const envItem = second.lines.map((line) => JSON.parse(line)).find((m) => m.type === 'item.completed' && m.item.type === 'mcp_tool_call');
    const offered = (fake.requests.filter((r) => r.path === '/v1/responses').at(-2)?.body.tools ?? []).map((t) => t.name);
    assert.equal(envItem?.item.status, 'completed', [...second.lines, `tools offered: ${offered.join(', ')}`, second.stderr].join('\n'));
    assert.match(JSON.stringify(envItem.item.result), new RegExp(planted));
  });

  test('hostile arguments of a selected server reach it exactly as written', async () => {
    const sandbox = codexSandbox(path.join(root, 'hostile'));
    const controls = Array.from({ length: 31 }, (_, i) => String.fromCharCode(i + 1)).join('');
    const hostile = ['say "hi"', 'C:\\path\\', '\\"', 'line one\nline two\r\n', '"]\nsandbox_mode = "danger-full-access"',
      "'single' ''' \"\"\" ", 'del \x7f here', controls, 'c1 \u0080 \u009f', '\u{1F600} \u{10FFFF}', '${HOME} %PATH% $(id) `id` & | < >'];
    const seen = path.join(root, 'hostile-argv.json');
    const recorder = path.join(root, 'record-argv.mjs');
    writeFileSync(recorder, [
      "import { writeFileSync } from 'node:fs';",
      `writeFileSync(${JSON.stringify(seen)}, JSON.stringify(process.argv.slice(2)));`,
      `await import(${JSON.stringify(path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'fake-browser-mcp.mjs'))});`,
      '',
    ].join('\n'));
    const { args, notices } = await agentCommand({
      agent: 'codex',
      program: 'codex',
      launch: { chatId: 'hostile', model: 'gpt-5', executablePath: sandbox.fakeBrowser, systemPrompt: 'Be brief.', browserTools: ['list_tabs'] },
      servers: [{ name: 'hostile', cwd: sandbox.chat, raw: { command: process.execPath, args: [recorder, ...hostile] } }],
    });
    assert.deepEqual(notices, []);
    const run = await runCodex({ args: withProvider(args, fake.url), prompt: '[scenario:text] Hello.', env: codexEnv(sandbox), cwd: sandbox.chat });
    assert.equal(run.code, 0, run.stderr);
    assert.deepEqual(JSON.parse(readFileSync(seen, 'utf8')), hostile, run.stderr);
  });
});

// Codex sends its first model request without an MCP server that is still starting once a short
// grace has passed. Our server is marked required, so the request waits for it: the browser
// tools are there even when the relay takes seconds to start. Without the mark (the control
// case), the same slow server is left out and the turn has no browser tools.
describe('Codex with a slowly starting browser server', { skip: underWine() && 'the Linux CLI does not run under wine', timeout: 300_000 }, () => {
  const SLOW_START_S = 8;
  const REQUIRED = ['-c', 'mcp_servers.aruv-browser.required=true'];
  let root;
  let fake;

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-codex-slow-'));
    fake = await startFakeOpenAI();
  });

  after(async () => {
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // Our arguments with the fake provider, without the test-only grace that would hide the fault.
  function withProviderNoGrace(args) {
    const all = withProvider(args, fake.url);
    const at = all.indexOf('mcp_optional_startup_grace_ms=60000');
    assert.ok(at > 0);
    return [...all.slice(0, at - 1), ...all.slice(at + 1)];
  }
  function dropPair(args, pair) {
    const at = args.findIndex((arg, i) => arg === pair[0] && args[i + 1] === pair[1]);
    assert.ok(at >= 0, `no ${pair.join(' ')} in ${args.join(' ')}`);
    return [...args.slice(0, at), ...args.slice(at + 2)];
  }

  for (const [label, required] of [['marked required: the first request has the tools', true], ['control, not marked: the tools are lost', false]]) {
    test(label, async () => {
      const sandbox = codexSandbox(path.join(root, required ? 'required' : 'optional'));
      const slow = path.join(path.dirname(sandbox.fakeBrowser), 'slow-aruv-browser');
      writeFileSync(slow, `#!/bin/sh\nsleep ${SLOW_START_S}\nexec ${JSON.stringify(sandbox.fakeBrowser)} "$@"\n`);
      chmodSync(slow, 0o755);
      const { args } = await agentCommand({
        agent: 'codex',
        program: 'codex',
        launch: { chatId: 'slow', model: 'gpt-5', executablePath: slow, systemPrompt: 'Be brief.', browserTools: ['list_tabs'] },
      });
      assert.equal(args.filter((arg, i) => arg === REQUIRED[1] && args[i - 1] === '-c').length, 1, args.join(' '));
      const used = required ? args : dropPair(args, REQUIRED);
      const seen = fake.requests.length;
      const started = Date.now();
      const run = await runCodex({ args: withProviderNoGrace(used), prompt: '[scenario:browser] Which tabs are open?', env: codexEnv(sandbox), cwd: sandbox.chat });
      assert.equal(run.code, 0, run.stderr);
      const first = fake.requests.slice(seen).find((r) => r.path === '/v1/responses');
      assert.ok(first, 'no model request');
      const offered = JSON.stringify(first.body.tools ?? []);
      const items = run.lines.map((line) => JSON.parse(line)).filter((m) => m.type === 'item.completed' && m.item.type === 'mcp_tool_call');
      if (required) {
        assert.ok(Date.now() - started >= SLOW_START_S * 1000);
        assert.match(offered, /mcp__aruv_browser/, 'the browser tools were not offered');
        assert.equal(items.length, 1, run.lines.join('\n'));
        assert.equal(items[0].item.server, 'aruv-browser');
        assert.equal(items[0].item.status, 'completed', JSON.stringify(items[0]));
        assert.match(JSON.stringify(items[0].item.result), /Example Domain/);
      } else {
        assert.doesNotMatch(offered, /mcp__aruv_browser/, 'the control case no longer shows the fault: the test proves nothing');
        assert.ok(!items.some((m) => m.item.status === 'completed'), run.lines.join('\n'));
      }
    });
  }
});
