// A Cursor chat turn through the host. Cursor CLI cannot be obtained, so a small Node script
// named cursor-agent stands in for it: asked for "models" it prints a listing, otherwise it
// records what it was started with (arguments, folder, standard input, the token it inherited,
// the plugin files it was pointed at) and prints the hand-written stream lines of
// tests/fixtures/cursor.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { gone } from '../support/processes.mjs';

after(killLeftovers);

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'cursor');
const SESSION = '4f1c2a9e-7b7d-4c55-9f0e-2d1b8e6a3c10';

const STAND_IN = `#!/usr/bin/env node
const fs = require('node:fs');
const path = require('node:path');
const args = process.argv.slice(2);
if (args[0] === 'models' && process.env.STAND_IN_ESCAPE) {
  // A helper that leaves its session after this CLI has ended, holding its output.
  const { spawn } = require('node:child_process');
  const helper = spawn('setsid', ['sleep', '600'], { detached: true, stdio: ['ignore', 'inherit', 'inherit'] });
  fs.writeFileSync(process.env.STAND_IN_ESCAPE, String(helper.pid));
  helper.unref();
  process.stdout.write('gpt-5 - GPT-5\\n');
  process.exit(0);
} else if (args[0] === 'models' && process.env.STAND_IN_HANG) {
  fs.appendFileSync(process.env.STAND_IN_HANG + '.all', String(process.pid) + '\\n');
  fs.writeFileSync(process.env.STAND_IN_HANG, String(process.pid));
  setInterval(() => {}, 1000);
} else if (args[0] === 'models') {
  process.stdout.write('\\x1b[1mModels\\x1b[0m\\r\\ngpt-5-high - GPT-5 High\\r\\ngpt-5 - GPT-5\\r\\nsonnet-4-low - Sonnet\\r\\n');
  process.exit(0);
} else {
  const chunks = [];
  process.stdin.on('data', (c) => chunks.push(c));
  process.stdin.on('end', () => {
  const plugin = args[args.indexOf('--plugin-dir') + 1];
  const files = {};
  for (const name of ['.cursor-plugin/plugin.json', 'mcp.json']) {
    try { files[name] = fs.readFileSync(path.join(plugin, name), 'utf8'); } catch { files[name] = null; }
  }
  fs.writeFileSync(process.env.STAND_IN_RECORD, JSON.stringify({
    args, cwd: process.cwd(), stdin: Buffer.concat(chunks).toString('utf8'), files,
    token: process.env.ARUV_BROWSER_TOKEN ?? null, noOpenBrowser: process.env.NO_OPEN_BROWSER ?? null,
  }));
  process.stdout.write(fs.readFileSync(process.env.STAND_IN_LINES, 'utf8'));
  });
}
`;

describe('Cursor chat with a stand-in cursor-agent', { skip: underWine() && 'the stand-in is a Unix script', timeout: 150_000 }, () => {
  let root;
  let appData;
  let record;
  let tokens;
  let ext;
  let workspace;
  let workspaceFolder;

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-cursor-'));
    const bin = path.join(root, 'bin');
    appData = path.join(root, 'appdata');
    workspaceFolder = path.join(root, 'project');
    record = path.join(root, 'record.json');
    for (const folder of [bin, appData, workspaceFolder]) mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(bin, 'cursor-agent'), STAND_IN);
    chmodSync(path.join(bin, 'cursor-agent'), 0o755);
    tokens = await tokenEnv();
    ext = await FakeExtension.start({
      env: {
        ...tokens,
        PATH: `${bin}${path.delimiter}${process.env.PATH}`,
        LOCALAPPDATA: appData,
        STAND_IN_RECORD: record,
        STAND_IN_LINES: path.join(root, 'lines.jsonl'),
      },
    });
    assert.equal((await ext.ready()).type, 'ready');
    ext.send({ type: 'workspace', action: 'validate', path: workspaceFolder, requestId: 'w' });
    workspace = (await ext.waitFor((f) => f.type === 'workspace_result' && f.requestId === 'w')).directory;
  });

  after(async () => {
    if (ext) {
      const { code, stderr } = await ext.close();
      assert.equal(code, 0, stderr);
    }
    if (root) rmSync(root, { recursive: true, force: true });
  });

  const chatDir = () => path.join(appData, 'AruvBrowser', 'chat');
  const turnFolders = () => (existsSync(chatDir()) ? readdirSync(chatDir()).filter((n) => n.startsWith('mcp-turn-')) : []);

  let n = 0;
  async function cursorTurn(fixture, fields, lines = null) {
    const chat = `cursor-${++n}`;
    writeFileSync(path.join(root, 'lines.jsonl'), lines ?? readFileSync(path.join(fixtures, `${fixture}.jsonl`)));
    rmSync(record, { force: true });
    const before = ext.frames.length;
    ext.send({ type: 'chat', action: 'send', chat, agent: 'cursor', workspace, ...fields });
    await ext.waitFor((f) => f.type === 'chat_event' && f.chat === chat && f.event.type === 'end', 30000);
    const events = ext.frames.slice(before).filter((f) => f.type === 'chat_event' && f.chat === chat).map((f) => f.event);
    return { events, seen: existsSync(record) ? JSON.parse(readFileSync(record, 'utf8')) : null };
  }

  test('the agents list offers Cursor with the models folded from the CLI', async () => {
    ext.send({ type: 'chat', action: 'agents' });
    const answer = await ext.waitFor((f) => f.type === 'chat_event' && f.event.type === 'agents');
    const cursor = answer.event.agents.find((a) => a.name === 'cursor');
    assert.deepEqual(cursor, {
      available: true, commands: [], label: 'Cursor CLI', name: 'cursor', workspaceOnly: true,
      models: [{ id: 'gpt-5', efforts: ['high'], effort: null }, { id: 'sonnet-4', efforts: ['low'], effort: 'low' }],
    });
  });

  test('a turn: plugin files, arguments, message text, token only in the environment, events in order', async () => {
    const { events, seen } = await cursorTurn('browser_tool', { model: 'gpt-5', effort: 'high', text: '/do it' });
    assert.deepEqual(events, [
      { type: 'start', agent: 'cursor', model: 'gpt-5', effort: 'high' },
      { type: 'session', id: SESSION, model: 'GPT-5' },
      { type: 'tool', id: 'call_br_1', name: 'list_tabs', input: {} },
      { type: 'tool_result', id: 'call_br_1', ok: true, text: '[{"id":7,"title":"Example"}]' },
      { type: 'tool', id: 'call_gh_1', name: 'mcp__github__search', input: { query: 'aruv' } },
      { type: 'tool_result', id: 'call_gh_1', ok: true, text: 'Long output (812 lines) saved for the agent to read.\nfirst hit' },
      { type: 'done', ok: true, ms: 950, session: SESSION },
      { type: 'end' },
    ]);
    assert.ok(seen, 'the stand-in ran');
    const pluginDir = seen.args[seen.args.indexOf('--plugin-dir') + 1];
    assert.deepEqual(seen.args, ['-p', '--output-format', 'stream-json', '--stream-partial-output', '--force',
      '--sandbox', 'disabled', '--model', 'gpt-5-high', '--plugin-dir', pluginDir]);
    assert.match(pluginDir, new RegExp(`^${chatDir().replaceAll('\\', '\\\\')}/mcp-turn-[0-9a-f]{64}/aruv$`));
    assert.equal(realpathSync(seen.cwd), realpathSync(workspaceFolder));
    assert.equal(seen.files['.cursor-plugin/plugin.json'], '{"description":"Aruv Browser tools","name":"aruv","version":"0.3.0"}');
    const host = JSON.parse(seen.files['mcp.json']).mcpServers['aruv-browser'].command;
    const env = { ARUV_BROWSER_CHAT: `cursor-${n}`, ARUV_BROWSER_PORT: tokens.ARUV_BROWSER_PORT,
      ARUV_BROWSER_TOKEN: '${env:ARUV_BROWSER_TOKEN}', LOCALAPPDATA: appData };
    if (process.env.SYSTEMROOT !== undefined) env.SYSTEMROOT = process.env.SYSTEMROOT;
    if (process.env.XDG_DATA_HOME !== undefined) env.XDG_DATA_HOME = process.env.XDG_DATA_HOME;
    assert.equal(seen.files['mcp.json'], JSON.stringify({ mcpServers: { 'aruv-browser': { args: ['mcp'], command: host, env } } }));
    assert.ok(path.isAbsolute(host) && existsSync(host), host);
    assert.equal(seen.token, tokens.ARUV_BROWSER_TOKEN);
    assert.equal(seen.noOpenBrowser, '1');
    assert.ok(seen.stdin.startsWith('[Instructions]\n'), seen.stdin);
    assert.ok(seen.stdin.endsWith('\n\n[User]\n/do it'), seen.stdin);
    // The turn's folder is gone, and no file the host wrote holds the token.
    assert.deepEqual(turnFolders(), []);
    const files = readdirSync(appData, { recursive: true }).map((name) => path.join(appData, name)).filter((p) => statSync(p).isFile());
    for (const file of files) assert.ok(!readFileSync(file, 'utf8').includes(tokens.ARUV_BROWSER_TOKEN), file);
  });

  test('a resumed turn sends the user text alone; a failed turn reports the agent error', async () => {
    const { events, seen } = await cursorTurn('error', { model: 'sonnet-4', text: 'again', session: SESSION });
    assert.deepEqual(seen.args.slice(7, 10), ['--model', 'sonnet-4-low', '--plugin-dir']);
    assert.deepEqual(seen.args.slice(11), ['--resume', SESSION]);
    assert.equal(seen.stdin, 'again');
    // Deltas that queue while the writer is busy arrive joined, so a run of them counts as one.
    const types = events.map((e) => e.type).filter((t, i, all) => t !== 'delta' || all[i - 1] !== 'delta');
    assert.deepEqual(types, ['start', 'session', 'delta', 'tool', 'tool_result', 'error', 'done', 'end']);
    assert.deepEqual(events.find((e) => e.type === 'tool_result'), { type: 'tool_result', id: 'call_sh_2', ok: false, text: 'Command was rejected', input: { command: 'make' }, exitCode: null });
    assert.deepEqual(events.slice(-3, -1), [
      { type: 'error', message: 'Model overloaded, try again later' },
      { type: 'done', ok: false, ms: 3100, session: SESSION },
    ]);
    assert.deepEqual(turnFolders(), []);
  });

  test('selections are ignored, and what the configured servers hold as secrets is hidden in the output', async () => {
    const secret = 'plain2b9d41f07a';
    const config = path.join(workspaceFolder, '.cursor', 'mcp.json');
    mkdirSync(path.dirname(config), { recursive: true });
    writeFileSync(config, JSON.stringify({ mcpServers: { tracker: { command: 'tracker-mcp', env: { TRACKER_TOKEN: secret } } } }));
    const line = (object) => JSON.stringify({ ...object, session_id: SESSION });
    const lines = [
      line({ type: 'system', subtype: 'init', model: 'GPT-5' }),
      line({ type: 'assistant', message: { role: 'assistant', content: [{ type: 'text', text: `It says ${secret}.` }] } }),
      line({ type: 'result', subtype: 'success', duration_ms: 5, is_error: false, result: `It says ${secret}.` }),
      '',
    ].join('\n');
    try {
      const { events } = await cursorTurn(null, {
        model: 'gpt-5', text: 'show it', mcp: [{ id: 'workspace:tracker', fingerprint: '0'.repeat(64) }], skill: { id: 'global:absent' },
      }, lines);
      assert.deepEqual(events.map((e) => e.type), ['start', 'session', 'text', 'done', 'end'], JSON.stringify(events));
      assert.equal(events[2].text, 'It says [redacted].');
      assert.ok(!JSON.stringify(events).includes(secret));
    } finally {
      rmSync(path.dirname(config), { recursive: true, force: true });
    }
  });

  test('ten "agents" requests against a hanging model listing are all answered within its one limit', async () => {
    const hang = path.join(root, 'hang-ten.pid');
    const host = await FakeExtension.start({
      env: { ...(await tokenEnv()), PATH: `${path.join(root, 'bin')}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: appData, STAND_IN_HANG: hang },
    });
    assert.equal((await host.ready()).type, 'ready');
    const started = Date.now();
    for (let i = 0; i < 10; i++) host.send({ type: 'chat', action: 'agents', chat: `a${i}` });
    for (let i = 0; i < 10; i++) {
      const answer = await host.waitFor((f) => f.type === 'chat_event' && f.chat === `a${i}` && f.event.type === 'agents', 40000);
      assert.deepEqual(answer.event.agents.map((a) => a.name), ['claude', 'codex', 'cursor']);
    }
    // One 20 s limit, and some room for a loaded machine; not one limit per caller.
    assert.ok(Date.now() - started < 30000, `answered after ${Date.now() - started} ms`);
    assert.equal(readFileSync(`${hang}.all`, 'utf8').trim().split('\n').length, 1);
    const { code, stderr } = await host.close();
    assert.equal(code, 0, stderr);
  });

  test('an "agents" request lists Cursor models while probes of 40 silent servers fill the pool', async () => {
    const home = path.join(root, 'busy-home');
    mkdirSync(home, { recursive: true });
    const servers = {};
    for (let i = 0; i < 40; i++) servers[`silent${i}`] = { command: process.execPath, args: ['-e', 'setInterval(()=>{},1e6)'] };
    writeFileSync(path.join(home, '.claude.json'), JSON.stringify({ mcpServers: servers }));
    const host = await FakeExtension.start({
      env: { ...(await tokenEnv()), PATH: `${path.join(root, 'bin')}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: appData, HOME: home },
    });
    assert.equal((await host.ready()).type, 'ready');
    const listing = (await host.request('library', { action: 'list', agent: 'claude' })).library;
    assert.equal(listing.mcp.length, 40);
    listing.mcp.forEach((d, i) => host.send({ type: 'library', action: 'probe', agent: 'claude', id: d.id, fingerprint: d.fingerprint, requestId: `p${i}` }));
    // Four run and 32 wait for their 30 s; the other four are turned away, so the pool is full.
    const refused = (f) => f.type === 'library_result' && /^p\d+$/.test(f.requestId) && /right now/.test(JSON.stringify(f));
    await host.waitFor(() => host.frames.filter(refused).length === 4, 20000);
    host.send({ type: 'chat', action: 'agents', chat: 'busy' });
    const answer = await host.waitFor((f) => f.type === 'chat_event' && f.chat === 'busy' && f.event.type === 'agents', 20000);
    const cursor = answer.event.agents.find((a) => a.name === 'cursor');
    assert.deepEqual(cursor.models.map((m) => m.id), ['gpt-5', 'sonnet-4']);
    assert.equal(host.frames.filter((f) => f.type === 'library_result' && /^p\d+$/.test(f.requestId)).length, 4, 'a probe ended early');
    const { code, stderr } = await host.close();
    assert.equal(code, 0, stderr);
  });

  test('a model listing whose helper leaves its session holding the output is answered, and the helper is ended', async () => {
    const escaped = path.join(root, 'escaped.pid');
    const host = await FakeExtension.start({
      env: { ...(await tokenEnv()), PATH: `${path.join(root, 'bin')}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: appData, STAND_IN_ESCAPE: escaped },
    });
    assert.equal((await host.ready()).type, 'ready');
    host.send({ type: 'chat', action: 'agents', chat: 'escaped' });
    const answer = await host.waitFor((f) => f.type === 'chat_event' && f.chat === 'escaped' && f.event.type === 'agents', 15000);
    const cursor = answer.event.agents.find((a) => a.name === 'cursor');
    assert.deepEqual(cursor.models.map((m) => m.id), ['gpt-5']);
    // The pool kills what its command left once its user is done.
    assert.ok(await gone(Number(readFileSync(escaped, 'utf8'))), 'the helper outlived its listing');
    const { code, stderr } = await host.close();
    assert.equal(code, 0, stderr);
  });

  test('closing stdin while the model list is still being read ends the host in order', async () => {
    // The CLI's model listing hangs; the host must kill it rather than wait for it or give up on its threads.
    const hang = path.join(root, 'models.pid');
    const host = await FakeExtension.start({
      env: { ...(await tokenEnv()), PATH: `${path.join(root, 'bin')}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: appData, STAND_IN_HANG: hang },
    });
    assert.equal((await host.ready()).type, 'ready');
    host.send({ type: 'chat', action: 'agents' });
    const started = Date.now();
    while (!existsSync(hang) && Date.now() - started < 20000) await new Promise((r) => setTimeout(r, 50));
    assert.ok(existsSync(hang), 'the model listing started');
    await new Promise((r) => setTimeout(r, 200));  // the pid is written before the listing would print
    const pid = Number(readFileSync(hang, 'utf8'));
    const { code, stderr } = await host.close();
    assert.equal(code, 0, stderr);
    assert.doesNotMatch(stderr, /did not end/);
    assert.ok(await gone(pid), `listing ${pid} still runs`);
  });
});
