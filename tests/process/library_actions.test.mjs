// Acting on library definitions through the real host: probing real MCP servers from npm and
// stand-ins, and switching Cursor's servers through a stand-in `cursor-agent` on PATH.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

import { killLeftovers, underWine } from '../fakes/fake-extension.mjs';
import { startHost, validateWorkspace, write } from '../support/library-host.mjs';
import { alive, gone } from '../support/processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const modules = path.join(here, '..', 'node_modules', '@modelcontextprotocol');
const scratch = mkdtempSync(path.join(os.tmpdir(), 'aruv-library-actions-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
after(killLeftovers);



const ask = (ext, fields, ms = 40000) => ext.request('library', fields, ms);


function byName(listing, name) {
  const found = listing.mcp.find((d) => d.name === name);
  assert.ok(found, `${name} in ${JSON.stringify(listing.mcp.map((d) => d.name))}`);
  return found;
}



describe('probe', { skip: underWine() }, () => {
  const home = path.join(scratch, 'probe-home');
  const root = path.join(scratch, 'probe-root');
  const pids = path.join(scratch, 'probe-pids');
  const escapedPid = path.join(scratch, 'probe-escaped-pid');
  // Never answers; writes its pid and its child's pid, then waits to be killed.
  const silent = `const fs=require('fs');const c=require('child_process').spawn(process.execPath,['-e','setInterval(()=>{},1e6)'],{stdio:'ignore'});` +
    `fs.appendFileSync(${JSON.stringify(pids)}, process.pid+' '+c.pid+'\\n');setInterval(()=>{},1e6);`;
  let ext;
  before(async () => {
    mkdirSync(root, { recursive: true });
    write(path.join(root, 'hello.txt'), 'hi');
    const servers = {
      everything: { command: 'node', args: [path.join(modules, 'server-everything', 'dist', 'index.js'), 'stdio'] },
      filesystem: { command: 'node', args: [path.join(modules, 'server-filesystem', 'dist', 'index.js'), root] },
      remote: { type: 'http', url: 'https://mcp.example.com/v1' },
      missing: { command: 'no-such-server-program' },
    };
    for (let i = 0; i < 5; i++) servers[`silent${i}`] = { command: 'node', args: ['-e', silent] };
    servers.mute = { command: 'node', args: ['-e', 'setInterval(()=>{},1e6)'] };
    // Starts a helper that leaves its session once its parent has ended, holding the server's output.
    servers.escaping = { command: 'sh', args: ['-c',
      `(setsid sh -c 'echo $$ > ${escapedPid}; exec sleep 600' &); exec node ${path.join(modules, 'server-everything', 'dist', 'index.js')} stdio`] };
    write(path.join(home, '.claude.json'), JSON.stringify({ mcpServers: servers }));
    ext = await startHost({ HOME: home });
  });
  after(async () => {
    if (ext) await ext.close();
  });

  test('real servers are connected with their tools; remote ones unchecked; stale requests refused', async () => {
    const listing = (await ask(ext, { action: 'list', agent: 'claude' })).library;
    const probe = async (name) => {
      const d = byName(listing, name);
      const reply = await ask(ext, { action: 'probe', agent: 'claude', id: d.id, fingerprint: d.fingerprint });
      assert.equal(reply.status, 'ok', JSON.stringify(reply));
      assert.equal(reply.probe.id, d.id);
      assert.equal(reply.probe.fingerprint, d.fingerprint);
      return reply.probe;
    };
    const everything = await probe('everything');
    assert.equal(everything.state, 'connected', everything.message);
    assert.ok(everything.tools.includes('echo'), JSON.stringify(everything.tools));
    const filesystem = await probe('filesystem');
    assert.equal(filesystem.state, 'connected', filesystem.message);
    for (const tool of ['read_text_file', 'list_directory']) assert.ok(filesystem.tools.includes(tool), tool);
    assert.deepEqual(await probe('remote'),
      { id: 'global:remote', fingerprint: byName(listing, 'remote').fingerprint, state: 'unchecked', tools: [], message: 'Checked by the agent when it runs.' });
    const missing = await probe('missing');
    assert.deepEqual([missing.state, missing.message], ['failed', 'The command was not found.']);

    const stale = await ask(ext, { action: 'probe', agent: 'claude', id: byName(listing, 'everything').id, fingerprint: 'f'.repeat(64) });
    assert.deepEqual(stale.error, { code: 'changed', message: 'The MCP server definition changed.' });
    const unknown = await ask(ext, { action: 'probe', agent: 'claude', id: 'global:nobody', fingerprint: 'x' });
    assert.deepEqual(unknown.error, { code: 'not_found', message: 'The MCP server was not found.' });
  });

  test('a server whose helper left its session holding the output is answered, and the helper ended', async () => {
    const listing = (await ask(ext, { action: 'list', agent: 'claude' })).library;
    const d = byName(listing, 'escaping');
    const reply = await ask(ext, { action: 'probe', agent: 'claude', id: d.id, fingerprint: d.fingerprint });
    assert.equal(reply.probe.state, 'connected', reply.probe.message);
    assert.ok(reply.probe.tools.includes('echo'));
    const helper = Number(readFileSync(escapedPid, 'utf8'));
    assert.ok(await gone(helper), `the helper ${helper} outlived its probe`);
  });

  // The one probe that waits out the real deadline; every other path through it uses a short one.
  test('a server that never answers fails at the 30-second deadline', { timeout: 60_000 }, async () => {
    const listing = (await ask(ext, { action: 'list', agent: 'claude' })).library;
    const d = byName(listing, 'mute');
    const reply = await ask(ext, { action: 'probe', agent: 'claude', id: d.id, fingerprint: d.fingerprint }, 50_000);
    assert.deepEqual([reply.probe.state, reply.probe.message], ['failed', 'The server did not answer within 30 seconds.']);
  });

  test('closing stdin during five probes kills every server tree and the host exits with 0', async () => {
    const listing = (await ask(ext, { action: 'list', agent: 'claude' })).library;
    for (let i = 0; i < 5; i++) {
      const d = byName(listing, `silent${i}`);
      ext.send({ type: 'library', requestId: `silent-${i}`, action: 'probe', agent: 'claude', id: d.id, fingerprint: d.fingerprint });
    }
    const started = () => (existsSync(pids) ? readFileSync(pids, 'utf8').trim().split('\n').filter(Boolean) : []);
    for (let i = 0; i < 1500 && started().length < 4; i++) await new Promise((r) => setTimeout(r, 20));
    const all = started().flatMap((line) => line.split(' ').map(Number));
    assert.ok(all.length >= 8, `four probes run at once: ${all}`);
    const { code, stderr } = await ext.close();
    ext = null;
    assert.equal(code, 0, stderr);
    for (const pid of all) assert.ok(await gone(pid), `process ${pid} outlived the host`);
  });
});

describe('cursor switch', { skip: underWine() }, () => {
  const home = path.join(scratch, 'cursor-home');
  const ws = path.join(scratch, 'cursor-ws');
  const bin = path.join(scratch, 'cursor-bin');
  const calls = path.join(scratch, 'cursor-calls');
  let ext;
  let workspace;
  let folder;  // the workspace as the CLI sees it
  before(async () => {
    write(path.join(home, '.cursor', 'mcp.json'), JSON.stringify({
      mcpServers: {
        github: { command: 'gh-server' },
        linear: { url: 'https://mcp.linear.app/sse' },
        broken: { command: '' },
        '-dash': { command: 'x' },
        'a b': { command: 'x' },
      },
    }));
    mkdirSync(ws, { recursive: true });
    // The stand-in answers `mcp list` with coloured status lines and records every call with its folder.
    write(path.join(bin, 'cursor-agent'), `#!/bin/sh
echo "$PWD|$*" >> ${JSON.stringify(calls)}
[ "$NO_OPEN_BROWSER$NO_COLOR" = 11 ] || exit 9
case "$2" in
  list) printf 'github: \\033[32mReady\\033[0m\\r\\nlinear: Needs approval\\n-dash: disabled\\n' ;;
  enable|disable) [ "$3" = github ] || exit 1 ;;
esac
`);
    chmodSync(path.join(bin, 'cursor-agent'), 0o755);
    ext = await startHost({ HOME: home, PATH: `${bin}:${process.env.PATH}` });
    workspace = await validateWorkspace(ext, ws);
    folder = realpathSync(ws);
  });
  after(async () => {
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });
  const recorded = () => readFileSync(calls, 'utf8').trim().split('\n');

  test('states come from the CLI, in the workspace or the neutral folder', async () => {
    const listing = (await ask(ext, { action: 'list', agent: 'cursor', workspace })).library;
    assert.deepEqual(listing.mcp.map((d) => [d.name, d.state, d.enabled]).sort(), [
      ['-dash', 'disabled', false], ['a b', 'unknown', false], ['broken', 'unknown', false], ['github', 'ready', true],
      ['linear', 'needs_approval', false],
    ]);
    assert.equal(recorded().at(-1), `${folder}|mcp list`);
    const global = (await ask(ext, { action: 'list', agent: 'cursor' })).library;
    assert.equal(byName(global, 'github').state, 'ready');
    assert.match(recorded().at(-1), /AruvBrowser\/chat\|mcp list$/);
  });

  test('switching: fingerprints on, ids off, a workspace and a usable name required', async () => {
    const listing = (await ask(ext, { action: 'list', agent: 'cursor', workspace })).library;
    const github = byName(listing, 'github');
    const toggle = (d, enabled, fields = {}) =>
      ask(ext, { action: 'toggle', agent: 'cursor', id: d.id, fingerprint: d.fingerprint, enabled, workspace, ...fields });

    const before = recorded().length;
    const refusals = [
      [await toggle(github, true, { fingerprint: 'stale' }), 'changed', 'The MCP server definition changed.'],
      [await toggle(github, true, { workspace: undefined }), 'unavailable', "Choose a workspace to turn Cursor's MCP servers on or off."],
      [await toggle(byName(listing, 'broken'), true), 'unsupported', byName(listing, 'broken').reason],
      [await toggle(byName(listing, '-dash'), false), 'unavailable', 'The server name is invalid.'],
      [await toggle(byName(listing, 'a b'), false), 'unavailable', 'The server name is invalid.'],
      [await toggle({ id: 'global:nobody', fingerprint: 'x' }, false), 'not_found', 'The MCP server was not found.'],
    ];
    for (const [reply, code, message] of refusals) assert.deepEqual(reply.error, { code, message }, JSON.stringify(reply));
    assert.equal(recorded().length, before, 'no command ran for a refused switch');

    const off = await toggle(github, false, { fingerprint: 'stale' });  // off needs only the id
    assert.equal(off.status, 'ok', JSON.stringify(off));
    assert.deepEqual(recorded().slice(before), [`${folder}|mcp disable github`, `${folder}|mcp list`]);
    assert.equal(byName(off.library, 'github').state, 'ready');
    const on = await toggle(github, true);
    assert.equal(on.status, 'ok', JSON.stringify(on));
    assert.equal(recorded().at(-2), `${folder}|mcp enable github`);

    const failing = await toggle(byName(listing, 'linear'), false);
    assert.deepEqual(failing.error, { code: 'unavailable', message: 'Cursor CLI could not disable MCP servers.' });
  });

  test('a name is not turned on while another definition of it is unusable', async () => {
    // Cursor keeps one state per name, so turning the global "github" on would also turn on this one.
    const ws2 = path.join(scratch, 'cursor-ws-2');
    write(path.join(ws2, '.cursor', 'mcp.json'), JSON.stringify({ mcpServers: { github: { command: '' } } }));
    const workspace2 = await validateWorkspace(ext, ws2);
    const listing = (await ask(ext, { action: 'list', agent: 'cursor', workspace: workspace2 })).library;
    const global = listing.mcp.find((d) => d.id === 'global:github');
    const local = listing.mcp.find((d) => d.id === 'workspace:github');
    assert.ok(global && !global.reason && local?.reason, JSON.stringify(listing.mcp));
    const before = recorded().length;
    const reply = await ask(ext, {
      action: 'toggle', agent: 'cursor', id: global.id, fingerprint: global.fingerprint, enabled: true, workspace: workspace2,
    });
    assert.deepEqual(reply.error, { code: 'unsupported', message: local.reason }, JSON.stringify(reply));
    assert.equal(recorded().length, before, 'no command ran');
  });

  test('without the CLI: one problem and every state unknown', async () => {
    const bare = await startHost({ HOME: home, PATH: '/usr/bin:/bin' });
    try {
      const listing = (await ask(bare, { action: 'list', agent: 'cursor' })).library;
      assert.ok(listing.mcp.every((d) => d.state === 'unknown' && d.enabled === false), JSON.stringify(listing.mcp));
      assert.deepEqual(listing.problems.filter((p) => p.message === 'Cursor CLI was not found on PATH.'),
        [{ scope: 'global', kind: 'mcp', path: '~/.cursor/mcp.json', message: 'Cursor CLI was not found on PATH.' }]);
    } finally {
      const { code } = await bare.close();
      assert.equal(code, 0);
    }
  });
});
