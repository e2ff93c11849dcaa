// The real Claude Code CLI started with each of our command lines (printed by the adapter
// through print_agent_command) against the loopback fake model API: it must accept every flag,
// start, and stream.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { binaryPath, FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { SCENARIO_TEXT, startFakeAnthropic, toolResults } from '../fakes/fake-anthropic.mjs';
import { agentCommand, claudeBinary, claudeEnv, claudeSandbox, runClaude } from '../support/claude-cli.mjs';

// Built-in tools a turn may get; PowerShell exists only on Windows.
const BUILT_IN = ['Bash', 'PowerShell', 'Read', 'Edit', 'Write', 'Glob', 'Grep', 'WebFetch', 'WebSearch', 'Task', 'NotebookEdit'];
const LOGGING_RELAY = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'support', 'logging-relay.mjs');
const SYSTEM_PROMPT = 'You are an assistant in the side panel of the user\'s Chrome browser. Marker 7d1e.';

describe('Claude Code CLI with our command lines', { timeout: 300_000 }, () => {
  let root;
  let sandbox;
  let fake;
  let env;

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-claude-'));
    sandbox = claudeSandbox(root);
    fake = await startFakeAnthropic({ writeDir: sandbox.workspace });
    env = claudeEnv(sandbox, fake.url);
  });

  after(async () => {
    killLeftovers();
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // Runs one turn; returns the parsed output lines and the model requests it made.
  async function turn(launch, prompt) {
    const command = await agentCommand({
      agent: 'claude',
      program: claudeBinary(),
      launch: { chatId: 'chat-1', model: 'haiku', mcpConfig: sandbox.mcpConfig, systemPrompt: SYSTEM_PROMPT, ...launch },
    });
    assert.equal(command.program, claudeBinary());
    const seen = fake.requests.length;
    const cwd = launch.workspace ? sandbox.workspace : sandbox.chat;
    const run = await runClaude({ program: command.program, args: command.args, prompt, env, cwd });
    assert.equal(run.code, 0, `exit ${run.code} ${run.signal ?? ''}: ${run.stderr}\n${run.lines.join('\n')}`);
    const messages = run.lines.map((line) => JSON.parse(line));
    const requests = fake.requests.slice(seen).filter((r) => r.path === '/v1/messages');
    return { args: command.args, messages, requests };
  }

  const init = (messages) => messages.find((m) => m.type === 'system' && m.subtype === 'init');
  const result = (messages) => messages.find((m) => m.type === 'result');
  const textDeltas = (messages) => messages
    .filter((m) => m.type === 'stream_event' && m.event?.type === 'content_block_delta' && m.event.delta?.type === 'text_delta')
    .map((m) => m.event.delta.text);
  const systemText = (request) => JSON.stringify(request.body.system ?? '');

  let session;

  test('ordinary turn without a workspace: MCP tools only, streamed text', async () => {
    const { args, messages, requests } = await turn({ effort: 'low' }, '[scenario:text] Say hello.');
    assert.ok(args.includes('--append-system-prompt') && args.includes('--effort'));
    assert.ok(init(messages).tools.includes('mcp__aruv-browser__list_tabs'));
    assert.deepEqual(init(messages).tools.filter((name) => BUILT_IN.includes(name)), []);
    assert.deepEqual(textDeltas(messages), SCENARIO_TEXT);
    assert.equal(result(messages).subtype, 'success');
    assert.equal(result(messages).is_error, false);
    assert.ok(requests.length >= 1);
    assert.ok(requests.every((r) => r.body.stream === true));
    assert.ok(systemText(requests[0]).includes('Marker 7d1e.'), 'the appended system prompt reaches the model');
    assert.deepEqual(requests[0].body.tools.map((t) => t.name).filter((name) => name.startsWith('mcp__') || BUILT_IN.includes(name)),
      ['mcp__aruv-browser__list_tabs']);
    session = init(messages).session_id;
    assert.match(session, /^[0-9a-f-]{36}$/);
  });

  test('the same chat resumed', async () => {
    const { args, messages } = await turn({ resumeSession: session }, '[scenario:text] Again.');
    assert.equal(args.at(-2), '--resume');
    assert.equal(init(messages).session_id, session);
    assert.deepEqual(textDeltas(messages), SCENARIO_TEXT);
    assert.equal(result(messages).subtype, 'success');
  });

  test('ordinary turn in a workspace: built-in tools, no permission prompts', async () => {
    const { args, messages, requests } = await turn({ workspace: sandbox.workspace, model: 'sonnet', effort: 'max' }, '[scenario:bash] Print the marker.');
    assert.ok(args.includes('bypassPermissions'));
    assert.equal(init(messages).permissionMode, 'bypassPermissions');
    const tools = init(messages).tools.filter((name) => name.startsWith('mcp__') || BUILT_IN.includes(name));
    assert.deepEqual(tools.sort(), ['Bash', 'Edit', 'Glob', 'Grep', 'Read', 'Write', 'mcp__aruv-browser__list_tabs']);
    const toolResult = messages.find((m) => m.type === 'user')?.message.content[0];
    assert.equal(toolResult.type, 'tool_result');
    assert.equal(toolResult.content, 'fake-bash-output');
    assert.equal(toolResult.is_error, false);
    assert.ok(textDeltas(messages).length > 0);
    assert.equal(result(messages).subtype, 'success');
    assert.ok(requests.some((r) => r.body.tools.some((t) => t.name === 'Bash')));
  });

  test('compaction turn', async () => {
    const { args, messages } = await turn({ compact: true, resumeSession: session, effort: 'high' }, '/compact');
    assert.ok(!args.includes('--mcp-config') && !args.includes('--append-system-prompt'));
    assert.equal(init(messages).session_id, session);
    assert.ok(messages.some((m) => m.type === 'system' && m.subtype === 'compact_boundary'));
    assert.equal(result(messages).subtype, 'success');
    assert.equal(result(messages).is_error, false);
  });
});

// `aruv-browser mcp` as an agent's own MCP server (no chat): one `claude -p` session whose model
// lists the tabs twice, with the host restarted between the two calls. Both calls reach a
// browser, and the session never loses the tool.
describe('Claude Code keeps the browser tools across a host restart', { timeout: 300_000 }, () => {
  let root;
  let fake;
  let hosts = [];

  after(async () => {
    for (const host of hosts) await host.close();
    killLeftovers();
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  test('two list_tabs calls, the host restarted between them, both reach a browser', async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-claude-restart-'));
    const sandbox = claudeSandbox(root);
    const hostEnv = await tokenEnv();
    const startHost = async () => {
      const ext = await FakeExtension.start({ env: hostEnv });
      assert.equal((await ext.ready()).type, 'ready', ext.stderr);
      hosts.push(ext);
      return ext;
    };
    const first = await startHost();
    let restarted;
    fake = await startFakeAnthropic({
      // The model's answer to the first tool result waits until the old host has gone and a new
      // one listens on the same port: its list_tabs must find the new host.
      beforeAnswer: async (body) => {
        if (toolResults(body) !== 1 || !JSON.stringify(body.messages).includes('[scenario:browsertwice]')) return;
        restarted ??= (async () => {
          const { code } = await first.close();
          assert.equal(code, 0);
          return startHost();
        })();
        await restarted;
      },
    });
    const [command, args] = underWine() ? ['wine', [binaryPath(), 'mcp']] : [binaryPath(), ['mcp']];
    const mcpConfig = path.join(sandbox.chat, 'restart-mcp.json');
    const env = { ...hostEnv, ...(underWine() ? { WINEDEBUG: '-all', WINEPREFIX: process.env.WINEPREFIX } : {}) };
    writeFileSync(mcpConfig, JSON.stringify({ mcpServers: { 'aruv-browser': { command, args, env } } }));
    const agent = await agentCommand({
      agent: 'claude',
      program: claudeBinary(),
      launch: { chatId: 'restart', model: 'haiku', mcpConfig, systemPrompt: SYSTEM_PROMPT },
    });
    const run = await runClaude({ program: agent.program, args: agent.args, prompt: '[scenario:browsertwice] List my tabs twice.',
      env: claudeEnv(sandbox, fake.url), cwd: sandbox.chat, timeoutMs: 180_000 });
    assert.equal(run.code, 0, `exit ${run.code}: ${run.stderr}\n${run.lines.join('\n')}`);
    const messages = run.lines.map((line) => JSON.parse(line));
    const results = messages.filter((m) => m.type === 'user').flatMap((m) => m.message.content).filter((c) => c.type === 'tool_result');
    assert.equal(results.length, 2, run.lines.join('\n'));
    for (const result of results) {
      assert.notEqual(result.is_error, true, JSON.stringify(result));
      assert.match(JSON.stringify(result.content), /ok list_tabs/);
    }
    const second = await restarted;
    const listed = (ext) => ext.frames.filter((f) => typeof f.id === 'number' && f.name === 'list_tabs').length;
    assert.equal(listed(first), 1);
    assert.equal(listed(second), 1);
    assert.equal(messages.find((m) => m.type === 'result')?.subtype, 'success');
  });
});

// `aruv-browser mcp` as the real CLI's own MCP server, in each of the CLI's protocol modes, with
// what the CLI wrote to the relay recorded. The pinned CLI's setting is MCP_PROTOCOL_NEGOTIATION
// ("auto" probes server/discover and stays on 2026-07-28 when it is answered, "legacy" sends
// initialize); unset, this CLI probes too.
describe('Claude Code in each protocol mode reaches the browser through the relay', { timeout: 300_000 }, () => {
  let root;
  let fake;
  let host;
  let hostEnv;

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-claude-modes-'));
    fake = await startFakeAnthropic({});
    hostEnv = await tokenEnv();
    host = await FakeExtension.start({ env: hostEnv });
    assert.equal((await host.ready()).type, 'ready', host.stderr);
  });

  after(async () => {
    await host?.close();
    killLeftovers();
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  // One `claude -p` turn whose model calls list_tabs; returns the tool results and the requests
  // the CLI wrote to the relay.
  async function browserTurn(name, mode, env) {
    const sandbox = claudeSandbox(path.join(root, name));
    const log = path.join(sandbox.chat, 'relay-input.jsonl');
    const relay = underWine() ? ['wine', binaryPath(), 'mcp'] : [binaryPath(), 'mcp'];
    const relayEnv = { ...env, ...(underWine() ? { WINEDEBUG: '-all', WINEPREFIX: process.env.WINEPREFIX } : {}) };
    const mcpConfig = path.join(sandbox.chat, 'modes-mcp.json');
    writeFileSync(mcpConfig, JSON.stringify({ mcpServers: { 'aruv-browser': { command: process.execPath, args: [LOGGING_RELAY, log, ...relay], env: relayEnv } } }));
    const agent = await agentCommand({
      agent: 'claude',
      program: claudeBinary(),
      launch: { chatId: name, model: 'haiku', mcpConfig, systemPrompt: SYSTEM_PROMPT },
    });
    const cliEnv = { ...claudeEnv(sandbox, fake.url), ...(mode ? { MCP_PROTOCOL_NEGOTIATION: mode } : {}) };
    const run = await runClaude({ program: agent.program, args: agent.args, prompt: '[scenario:browser] List my tabs.', env: cliEnv, cwd: sandbox.chat });
    assert.equal(run.code, 0, `exit ${run.code}: ${run.stderr}\n${run.lines.join('\n')}`);
    const messages = run.lines.map((line) => JSON.parse(line));
    const results = messages.filter((m) => m.type === 'user').flatMap((m) => m.message.content).filter((c) => c.type === 'tool_result');
    const sent = readFileSync(log, 'utf8').trimEnd().split('\n').map((line) => JSON.parse(line));
    const tools = messages.find((m) => m.type === 'system' && m.subtype === 'init').tools.filter((t) => t.startsWith('mcp__aruv-browser__'));
    return { results, methods: sent.map((m) => m.method), sent, tools, success: messages.find((m) => m.type === 'result')?.subtype };
  }

  for (const [name, mode, modern] of [['auto', 'auto', true], ['default', undefined, true], ['legacy', 'legacy', false]]) {
    test(`${name} mode: the browser call succeeds${modern ? ' on 2026-07-28, without initialize' : ' after initialize'}`, async () => {
      const before = host.frames.filter((f) => f.name === 'list_tabs').length;
      const { results, methods, sent, tools, success } = await browserTurn(name, mode, hostEnv);
      assert.equal(success, 'success');
      assert.equal(tools.length, 13);
      assert.equal(results.length, 1);
      assert.notEqual(results[0].is_error, true, JSON.stringify(results[0]));
      assert.match(JSON.stringify(results[0].content), /ok list_tabs/);
      assert.equal(host.frames.filter((f) => f.name === 'list_tabs').length, before + 1);
      if (modern) {
        assert.equal(methods[0], 'server/discover');
        assert.ok(!methods.includes('initialize'), methods.join());
        const call = sent.find((m) => m.method === 'tools/call');
        assert.equal(call.params._meta['io.modelcontextprotocol/protocolVersion'], '2026-07-28');
      } else {
        assert.equal(methods[0], 'initialize');
        assert.ok(!methods.includes('server/discover'), methods.join());
      }
    });
  }

  test('with no host running, the modern client still lists the tools, and a call says why it failed', async () => {
    const port = await new Promise((resolve) => {
      const probe = net.createServer().listen(0, '127.0.0.1', () => { const { port: p } = probe.address(); probe.close(() => resolve(p)); });
    });
    const { results, methods, tools } = await browserTurn('nohost', 'auto', { ...hostEnv, ARUV_BROWSER_PORT: String(port) });
    assert.equal(tools.length, 13);
    assert.equal(methods[0], 'server/discover');
    assert.ok(!methods.includes('initialize'), methods.join());
    assert.equal(results.length, 1);
    assert.equal(results[0].is_error, true);
    assert.match(JSON.stringify(results[0].content), /Open the Aruv Browser extension in your Chrome profile and connect it\./);
  });
});
