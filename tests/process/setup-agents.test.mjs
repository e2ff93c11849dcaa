// install --agents with the real Claude Code and Codex CLIs: they register the server, list it,
// and uninstall leaves no registration; the user's own Codex entries and comments survive.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { underWine } from '../fakes/fake-extension.mjs';
import { claudeBinary } from '../support/claude-cli.mjs';
import { codexLauncher } from '../support/codex-cli.mjs';
import { runToEnd } from '../support/processes.mjs';
import { homeEnv, installedPaths, makeHome, removeHomes, runSetup } from '../support/setup-runner.mjs';

after(() => removeHomes());

const ID = 'abcdefghijklmnopabcdefghijklmnop';
const skip = underWine() && 'the pinned agent CLIs are Linux programs';

// A PATH folder with the real CLIs as `claude` and `codex`, and node for Codex's launcher.
function agentBin(home) {
  const dir = path.join(home, 'bin-agents');
  mkdirSync(dir);
  symlinkSync(claudeBinary(), path.join(dir, 'claude'));
  writeFileSync(path.join(dir, 'codex'), `#!/bin/sh\nexec ${JSON.stringify(process.execPath)} ${JSON.stringify(codexLauncher())} "$@"\n`);
  chmodSync(path.join(dir, 'codex'), 0o755);
  return dir;
}

function agentHome() {
  const { home } = makeHome();
  const bin = agentBin(home);
  const env = homeEnv(home, { PATH: `${bin}:${path.dirname(process.execPath)}:/usr/bin:/bin`, CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1', DISABLE_AUTOUPDATER: '1' });
  delete env.CLAUDE_CONFIG_DIR;
  delete env.CODEX_HOME;
  return { home, env, where: installedPaths(home), codexConfig: path.join(home, '.codex', 'config.toml'), claudeState: path.join(home, '.claude.json') };
}

async function cli(program, args, env, cwd) {
  return runToEnd({ program, args, env, cwd, timeoutMs: 60_000 });
}
// Claude Code checks servers only for a folder the user trusts: the home is marked so, as its
// trust dialog would.
function claudeList(env) {
  const state = path.join(env.HOME, '.claude.json');
  const json = existsSync(state) ? JSON.parse(readFileSync(state, 'utf8')) : {};
  json.projects = { ...json.projects, [env.HOME]: { ...json.projects?.[env.HOME], hasTrustDialogAccepted: true } };
  writeFileSync(state, JSON.stringify(json));
  return cli(path.join(env.PATH.split(':')[0], 'claude'), ['mcp', 'list'], env, env.HOME);
}
const codexList = (env) => cli(process.execPath, [codexLauncher(), 'mcp', 'list', '--json'], env);
const output = (run) => run.lines.join('\n');
const claudeServer = (h) => (existsSync(h.claudeState) ? JSON.parse(readFileSync(h.claudeState, 'utf8')).mcpServers?.['aruv-browser'] : undefined);

describe('install --agents', { skip }, () => {
  test('claude,codex: both CLIs list the installed program; re-install changes nothing; uninstall removes both', async () => {
    const h = agentHome();
    const userToml = '# my settings\nmodel = "o3"\n\n[mcp_servers.mine]\ncommand = "my-server" # keep me\n';
    mkdirSync(path.dirname(h.codexConfig), { recursive: true });
    writeFileSync(h.codexConfig, userToml);

    const dry = await runSetup(['install', '--extension-id', ID, '--agents', 'claude,codex', '--dry-run'], h.env);
    assert.equal(dry.code, 0, dry.stderr);
    assert.match(dry.stdout, new RegExp(`^Would run: claude mcp add --scope user aruv-browser -- ${h.where.binary} mcp$`, 'm'));
    assert.match(dry.stdout, /^Would add \[mcp_servers\.aruv-browser\] to .*config\.toml/m);
    assert.match(dry.stdout, /^Nothing was changed \(--dry-run\)\.$/m);
    assert.equal(existsSync(h.where.dir), false, 'the dry run installs nothing');
    assert.equal(readFileSync(h.codexConfig, 'utf8'), userToml);
    assert.equal(claudeServer(h), undefined);

    const first = await runSetup(['install', '--extension-id', ID, '--agents', 'claude,codex'], h.env);
    assert.equal(first.code, 0, first.stderr);
    assert.match(first.stdout, /^Registered with Claude Code: claude mcp add --scope user aruv-browser -- .* mcp$/m);
    assert.match(first.stdout, /^Registered with Codex: \[mcp_servers\.aruv-browser\] in .*config\.toml \(the old file kept as .*config\.toml\.aruv-backup\)$/m);
    assert.deepEqual({ command: claudeServer(h).command, args: claudeServer(h).args }, { command: h.where.binary, args: ['mcp'] });
    const toml = readFileSync(h.codexConfig, 'utf8');
    assert.ok(toml.startsWith(userToml), 'the user\'s text, comments and order come first, unchanged');
    assert.equal(readFileSync(`${h.codexConfig}.aruv-backup`, 'utf8'), userToml);
    assert.match(toml, /default_tools_approval_mode = "approve"/);

    // The real CLIs read what was written.
    const codex = await codexList(h.env);
    assert.equal(codex.code, 0, codex.stderr);
    const servers = JSON.parse(output(codex));
    const ours = servers.find((s) => s.name === 'aruv-browser');
    assert.ok(ours, output(codex));
    assert.equal(ours.transport.command, h.where.binary);
    assert.deepEqual(ours.transport.args, ['mcp']);
    assert.ok(servers.find((s) => s.name === 'mine'), 'the user\'s own server is still there');
    const claude = await claudeList(h.env);
    assert.equal(claude.code, 0, claude.stderr);
    assert.match(output(claude), new RegExp(`aruv-browser: ${h.where.binary} mcp - . Connected`));

    const check = await runSetup(['check'], h.env);
    // The CLIs' own word: Claude Code started the relay and it answered; Codex read the entry.
    assert.match(check.stdout, new RegExp(`ok {6}Claude Code runs ${h.where.binary} mcp \\(.*\\.claude\\.json\\)\\nok {6}Codex runs ${h.where.binary} mcp \\(.*config\\.toml\\)\\nok {6}claude mcp list reports aruv-browser connected\\nok {6}codex mcp list shows aruv-browser running ${h.where.binary} mcp\\n`));

    const again = await runSetup(['install', '--extension-id', ID, '--agents', 'claude,codex'], h.env);
    assert.equal(again.code, 0, again.stderr);
    assert.match(again.stdout, /^Claude Code already runs .* mcp$/m);
    assert.match(again.stdout, /^Codex already runs .* mcp/m);
    assert.equal(readFileSync(h.codexConfig, 'utf8'), toml, 're-install changes nothing');

    const dryUninstall = await runSetup(['uninstall', '--remove-token', '--dry-run'], h.env);
    assert.equal(dryUninstall.code, 0, dryUninstall.stderr);
    assert.match(dryUninstall.stdout, /^Would run: claude mcp remove --scope user aruv-browser$/m);
    assert.match(dryUninstall.stdout, /^Would remove \[mcp_servers\.aruv-browser\] from .*config\.toml$/m);
    assert.match(dryUninstall.stdout, /^Would remove the host program /m);
    assert.match(dryUninstall.stdout, /^Would remove the installation token /m);
    assert.equal(readFileSync(h.codexConfig, 'utf8'), toml, 'the dry run removes nothing');
    assert.equal(claudeServer(h).command, h.where.binary);
    assert.ok(existsSync(h.where.token));

    const removed = await runSetup(['uninstall', '--remove-token'], h.env);
    assert.equal(removed.code, 0, removed.stderr);
    assert.match(removed.stdout, /^Removed the Claude Code registration: claude mcp remove --scope user aruv-browser$/m);
    assert.match(removed.stdout, /^Removed the Codex registration \[mcp_servers\.aruv-browser\] from .*config\.toml/m);
    assert.equal(readFileSync(h.codexConfig, 'utf8'), userToml, 'exactly what install added is gone');
    assert.equal(claudeServer(h), undefined);
    assert.doesNotMatch(output(await claudeList(h.env)), /aruv-browser/);
    assert.equal(existsSync(h.where.dir), false, 'no file of ours is left');
    assert.equal(existsSync(`${h.codexConfig}.aruv-backup`), false, 'the copy install kept is gone too');
  });

  test('a foreign entry of the same name is kept and reported; check names it', async () => {
    const h = agentHome();
    const foreign = '[mcp_servers.aruv-browser]\ncommand = "/opt/other/aruv-browser"\nargs = ["mcp"]\n';
    mkdirSync(path.dirname(h.codexConfig), { recursive: true });
    writeFileSync(h.codexConfig, foreign);
    writeFileSync(h.claudeState, JSON.stringify({ mcpServers: { 'aruv-browser': { type: 'stdio', command: '/opt/other/aruv-browser', args: ['mcp'] } } }));
    const result = await runSetup(['install', '--extension-id', ID, '--agents', 'all'], h.env);
    assert.equal(result.code, 0, result.stderr);
    assert.match(result.stdout, /^Left alone Claude Code's own "aruv-browser" server in .*\.claude\.json: it runs \/opt\/other\/aruv-browser, not the installed program\./m);
    assert.match(result.stdout, /^Left alone Codex's own \[mcp_servers\.aruv-browser\] in .*config\.toml: it runs \/opt\/other\/aruv-browser, not the installed program\./m);
    assert.equal(readFileSync(h.codexConfig, 'utf8'), foreign);
    assert.equal(claudeServer(h).command, '/opt/other/aruv-browser');
    const check = await runSetup(['check'], h.env);
    assert.equal(check.code, 1);
    assert.match(check.stdout, new RegExp(`BROKEN {2}Claude Code's "aruv-browser" server in .*\\.claude\\.json runs /opt/other/aruv-browser, not the installed program ${h.where.binary}, so that agent reaches another program or none\\.\\n {8}Fix: Run claude mcp remove --scope user aruv-browser, then aruv-browser-setup install`));
    const removed = await runSetup(['uninstall'], h.env);
    assert.doesNotMatch(removed.stdout, /registration/);
    assert.equal(readFileSync(h.codexConfig, 'utf8'), foreign);
    assert.equal(claudeServer(h).command, '/opt/other/aruv-browser');
  });

  test('all: Cursor and Gemini CLI in use get the entry in their own files, formatting kept; Qwen Code not in use is left out', async () => {
    const h = agentHome();
    const gemini = path.join(h.home, '.gemini', 'settings.json');
    const cursor = path.join(h.home, '.cursor', 'mcp.json');
    const userGemini = '{\n    // my settings\n    "theme": "GitHub",\n    "mcpServers": {\n        "mine": { "command": "my-server" }\n    }\n}\n';
    mkdirSync(path.dirname(gemini), { recursive: true });
    writeFileSync(gemini, userGemini);
    mkdirSync(path.dirname(cursor), { recursive: true });
    const result = await runSetup(['install', '--extension-id', ID, '--agents', 'all'], h.env);
    assert.equal(result.code, 0, result.stderr);
    assert.match(result.stdout, /^Registered with Cursor: "aruv-browser" in .*\.cursor\/mcp\.json$/m);
    assert.match(result.stdout, /^Registered with Gemini CLI: "aruv-browser" in .*\.gemini\/settings\.json \(the old file kept as .*settings\.json\.aruv-backup\)$/m);
    assert.doesNotMatch(result.stdout, /Qwen/);
    assert.equal(existsSync(path.join(h.home, '.qwen')), false);
    const edited = readFileSync(gemini, 'utf8');
    assert.equal(edited, userGemini.replace('"my-server" }\n', `"my-server" },\n        "aruv-browser": {"command": ${JSON.stringify(h.where.binary)}, "args": ["mcp"]}\n`));
    assert.deepEqual(JSON.parse(readFileSync(cursor, 'utf8')).mcpServers['aruv-browser'], { command: h.where.binary, args: ['mcp'] });
    const again = await runSetup(['install', '--extension-id', ID, '--agents', 'all'], h.env);
    assert.match(again.stdout, /^Cursor already runs .* mcp \(.*mcp\.json\)$/m);
    assert.match(again.stdout, /^Gemini CLI already runs .* mcp \(.*settings\.json\)$/m);
    assert.equal(readFileSync(gemini, 'utf8'), edited, 're-install changes nothing');
    const check = await runSetup(['check'], h.env);
    assert.match(check.stdout, /ok {6}Cursor runs .* mcp \(.*mcp\.json\)\nok {6}Gemini CLI runs .* mcp \(.*settings\.json\)\n/);
    const removed = await runSetup(['uninstall'], h.env);
    assert.match(removed.stdout, /^Removed the Cursor registration "aruv-browser" from .*mcp\.json \(install had made the file\)$/m);
    assert.match(removed.stdout, /^Removed the Gemini CLI registration "aruv-browser" from .*settings\.json/m);
    assert.equal(readFileSync(gemini, 'utf8'), userGemini);
    assert.equal(existsSync(cursor), false);
    for (const file of [gemini, cursor]) assert.equal(existsSync(`${file}.aruv-backup`), false, file);
  });

  test('without --agents nothing is registered and the way to do it is said; none says nothing', async () => {
    const h = agentHome();
    const plain = await runSetup(['install', '--extension-id', ID], h.env);
    assert.equal(plain.code, 0, plain.stderr);
    assert.match(plain.stdout, /^No agent was registered: add --agents claude,codex \(or all\) to register .* mcp with them\.$/m);
    const none = await runSetup(['install', '--extension-id', ID, '--agents', 'none'], h.env);
    assert.doesNotMatch(none.stdout, /agent was registered|Registered/);
    assert.equal(claudeServer(h), undefined);
    assert.equal(existsSync(h.codexConfig), false);
  });
});
