// The README's run command as a newcomer meets it: scripts/run.sh from a clean clone, with a home
// folder of its own and no agent CLI on PATH, reaches its ready text; the connect commands it
// prints reach the browser; Ctrl-C or a closed Chromium ends every process of the run and leaves
// nothing behind. The run uses the programs under test (ARUV_PREBUILT) instead of building again.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

import { startFakeAnthropic } from '../fakes/fake-anthropic.mjs';
import { binaryPath, freePort, killLeftovers, trackChild, underWine } from '../fakes/fake-extension.mjs';
import { claudeEnv, claudeSandbox } from '../support/claude-cli.mjs';
import { alive, gone, runToEnd } from '../support/processes.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const programs = path.dirname(binaryPath());
const scratch = mkdtempSync(path.join(os.tmpdir(), 'aruv-run-script-'));
after(() => {
  killLeftovers();
  // A failed test may leave a run's Chromium (a session of its own) behind.
  for (const pid of processesNaming(scratch)) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* ended */ }
  }
  rmSync(scratch, { recursive: true, force: true, maxRetries: 5 });
});

function skipReason() {
  if (underWine()) return 'run.sh runs the Linux programs';
  if (!existsSync(path.join(programs, 'aruv-browser-setup'))) return `no aruv-browser-setup beside ${binaryPath()}`;
  if (spawnSync('git', ['-C', repoRoot, 'rev-parse', 'HEAD']).status !== 0) return 'the checkout is not a git repository';
  return false;
}
const skip = skipReason();

// A clean clone of this checkout, with the tracked files' uncommitted changes applied, so that
// what is tested is what the developer has.
let firstClone = null;
function cleanClone(name) {
  const clone = path.join(scratch, `${name}-clone`);
  execFileSync('git', ['clone', '--quiet', '--no-hardlinks', repoRoot, clone]);
  const diff = execFileSync('git', ['-C', repoRoot, 'diff', 'HEAD', '--binary'], { maxBuffer: 64 << 20 });
  if (diff.length > 0) execFileSync('git', ['-C', clone, 'apply', '--whitespace=nowarn'], { input: diff });
  return clone;
}

// PATH without any folder that holds an agent CLI.
function pathWithoutAgents() {
  return process.env.PATH.split(':').filter((dir) => dir &&
    !['claude', 'codex', 'cursor-agent'].some((name) => existsSync(path.join(dir, name)))).join(':');
}

// A fresh home and temporary folder, no display, no program variables of the developer's.
function freshEnv(name) {
  const home = path.join(scratch, `${name}-home`);
  const tmp = path.join(scratch, `${name}-tmp`);
  mkdirSync(home);
  mkdirSync(tmp);
  const env = { PATH: pathWithoutAgents(), HOME: home, TMPDIR: tmp, ARUV_PREBUILT: programs, LANG: 'C.UTF-8' };
  for (const key of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS']) if (process.env[key]) env[key] = process.env[key];
  return { env, home, tmp };
}

// Every file and folder below dir, as paths relative to it.
function listing(dir) {
  const found = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    found.push(entry.name);
    if (entry.isDirectory()) found.push(...listing(path.join(dir, entry.name)).map((inner) => path.join(entry.name, inner)));
  }
  return found;
}

// Processes whose command line names the folder.
function processesNaming(folder) {
  const pids = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(`${folder}/`) && alive(Number(pid))) pids.push(Number(pid));
    } catch { /* ended meanwhile */ }
  }
  return pids;
}

// scripts/run.sh in its own process group, as a terminal would start it, with its output collected.
function startRun(cwd, env, args) {
  const child = trackChild(spawn('bash', ['scripts/run.sh', ...args], { cwd, env, detached: true, stdio: ['pipe', 'pipe', 'pipe'] }));
  const run = { child, output: '', started: Date.now() };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  const waiters = [];
  const collect = (text) => {
    run.output += text;
    for (const waiter of waiters.splice(0)) waiter();
  };
  child.stdout.on('data', collect);
  child.stderr.on('data', collect);
  child.stdin.on('error', () => {});
  run.exited = new Promise((resolve) => child.on('close', (code, signal) => { for (const w of waiters.splice(0)) w(); resolve({ code, signal }); }));
  run.waitFor = async (pattern, ms) => {
    const end = Date.now() + ms;
    for (;;) {
      const match = pattern.exec(run.output);
      if (match) return match;
      if (child.exitCode !== null || child.signalCode !== null || Date.now() > end) {
        throw new Error(`no ${pattern} in run.sh's output:\n${run.output}`);
      }
      await new Promise((resolve) => { waiters.push(resolve); setTimeout(resolve, 500); });
    }
  };
  // After a failure: the script's own cleanup first, then whatever is left of its group.
  run.stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    try { process.kill(-child.pid, 'SIGTERM'); } catch { /* ended */ }
    await run.end(30000);
  };
  run.end = async (ms = 60000) => {
    const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } }, ms);
    const result = await run.exited;
    clearTimeout(timer);
    return result;
  };
  return run;
}

function servePage() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><title>Run page</title><h1>Hello from the run</h1>');
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function connect(command, args, env) {
  const transport = new StdioClientTransport({ command, args, env, stderr: 'pipe' });
  const client = new Client({ name: 'aruv-run-script', version: '1.0.0' });
  await client.connect(transport);
  if (transport._process) trackChild(transport._process);
  client.serverPid = transport._process?.pid;
  return client;
}

const toolText = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');

// What must hold once a run has ended: no process of it, no folder of it, nothing in the home.
async function assertNothingLeft(run, { folder, home, tmp, pids }) {
  for (const pid of pids) assert.ok(await gone(pid, 15000), `process ${pid} of the run is still running`);
  assert.deepEqual(processesNaming(folder), []);
  assert.equal(existsSync(folder), false, `${folder} is still there`);
  assert.deepEqual(listing(home), [], 'files in the home folder');
  assert.deepEqual(listing(tmp), [], 'files in the temporary folder');
  assert.match(run.output, new RegExp(`Removed ${folder.replaceAll('.', '\\.')}\\.`));
}

// A process that is not the run's but whose command line names the run's folder, as a user's
// editor or shell might.
function bystander(folder) {
  return trackChild(spawn('sleep', ['600'], { argv0: `${folder}/bystander`, stdio: 'ignore' }));
}

describe('scripts/run.sh', { skip }, () => {
  test('a clean clone runs with no agent CLI, its connect command reaches the browser, and Ctrl-C leaves nothing', async (t) => {
    const cwd = cleanClone('first');
    firstClone = cwd;
    const { env, home, tmp } = freshEnv('first');
    const port = await freePort();
    const run = startRun(cwd, env, ['--port', String(port)]);
    let server;
    try {
      // Each stage says what it does.
      await run.waitFor(/^==> Setting up/m, 60000);
      await run.waitFor(/^==> Using the programs already built in /m, 120000);
      const folder = (await run.waitFor(/^==> Installing the host for this run only \(in (.*)\)$/m, 60000))[1];
      assert.ok(folder.startsWith(`${tmp}/aruv-run-`), folder);
      await run.waitFor(/^Ready: headless Chromium runs the extension\. /m, 180000);
      await run.waitFor(/^Press Ctrl-C to close Chromium and remove /m, 10000);
      t.diagnostic(`first run ready after ${((Date.now() - run.started) / 1000).toFixed(1)} s`);

      assert.match(run.output, new RegExp(`^ok {6}The host on 127\\.0\\.0\\.1:${port} holds the same installation token as the file \\S+agent\\.token$`, 'm'));
      assert.doesNotMatch(run.output, /BROKEN/);
      assert.match(run.output, /No agent CLI was found: scripts\/setup\.sh installs Claude Code and Codex/);
      assert.doesNotMatch(run.output, /Claude Code: |Codex: /);
      // The health check it prints works as written, from another folder.
      const health = /Health check of this run: (.*)$/m.exec(run.output)[1];
      const checked = spawnSync('sh', ['-c', health], { cwd: scratch, env, encoding: 'utf8' });
      assert.match(checked.stdout, /holds the same installation token/, checked.stdout + checked.stderr);
      // With no agent CLI it fails on that one link, as the run says it will.
      assert.match(run.output, /Until an agent CLI is on PATH, the check ends with "No agent CLI on PATH" and exits 1\./);
      assert.equal(checked.status, 1);
      assert.match(checked.stdout, /^BROKEN {2}No agent CLI on PATH/m);

      // The configuration it prints for MCP clients reaches the browser: a tab opened through it
      // is listed, as one of this session's tabs.
      const config = JSON.parse(readFileSync(path.join(folder, 'mcp.json'), 'utf8')).mcpServers['aruv-browser'];
      assert.ok(config.command.startsWith(`${folder}/`), config.command);
      const client = await connect(config.command, config.args, { PATH: env.PATH, HOME: home, ...config.env });
      server = await servePage();
      const url = `http://127.0.0.1:${server.address().port}/`;
      assert.equal(toolText(await client.callTool({ name: 'list_tabs', arguments: {} })), 'No tabs');
      const opened = await client.callTool({ name: 'open_tab', arguments: { url } });
      assert.ok(!opened.isError, toolText(opened));
      assert.match(toolText(await client.callTool({ name: 'list_tabs', arguments: {} })), /^t\d+ http:\/\/127\.0\.0\.1:\d+\/ "Run page"$/m);

      // The client (and the relay it started) are the user's, not the run's, as is a process that
      // merely names the run's folder: Ctrl-C ends the run's processes only, and at once.
      const relay = client.serverPid;
      const pids = processesNaming(folder).filter((pid) => pid !== relay);
      assert.ok(pids.some((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(`${folder}/data/AruvBrowser/aruv-browser\0`)),
        'the run\'s host is running');
      const other = bystander(folder);
      pids.push(run.child.pid);
      const interrupted = Date.now();
      process.kill(-run.child.pid, 'SIGINT');
      const { code } = await run.end(20000);
      const took = Date.now() - interrupted;
      assert.equal(code, 130, run.output);
      assert.ok(took < 8000, `Ctrl-C took ${took} ms`);
      for (const pid of pids) assert.ok(await gone(pid, 15000), `process ${pid} of the run is still running`);
      assert.ok(alive(other.pid), 'the bystander was ended');
      assert.ok(alive(relay), 'the user\'s MCP server was ended');
      // The client sees the browser go away, as when a real browser closes: its server keeps
      // answering, with a tool error (the run's token went with its folder).
      const afterwards = await client.callTool({ name: 'list_tabs', arguments: {} });
      assert.equal(afterwards.isError, true);
      assert.match(toolText(afterwards), /Open the Aruv Browser extension|Cannot read Aruv Browser installation token/);
      await client.close();
      other.kill('SIGKILL');
      assert.ok(await gone(other.pid, 5000));
      await assertNothingLeft(run, { folder, home, tmp, pids });
    } finally {
      server?.close();
      await run.stop();
    }
  });

  test('a kept second run: the agent CLIs that setup installed reach the browser through the printed commands, the panel\'s screenshot and the host\'s log stay, and closing Chromium ends the run', async (t) => {
    const cwd = firstClone ?? cleanClone('first');
    // As scripts/setup.sh leaves it: the test peers, Claude Code and Codex among them, in tests/node_modules.
    const claudeInstalled = existsSync(path.join(repoRoot, 'tests', 'node_modules', '@anthropic-ai', 'claude-code-linux-x64', 'claude'));
    if (claudeInstalled) symlinkSync(path.join(repoRoot, 'tests', 'node_modules'), path.join(cwd, 'tests', 'node_modules'));
    const { env, home, tmp } = freshEnv('second');
    const port = await freePort();
    const picture = path.join(scratch, 'panel.png');
    const run = startRun(cwd, env, ['--port', String(port), '--keep', '--screenshot', picture]);
    const agentRoot = mkdtempSync(path.join(scratch, 'agent-'));
    let fake;
    let folder;
    try {
      folder = (await run.waitFor(/^==> Installing the host for this run only \(in (.*)\)$/m, 120000))[1];
      await run.waitFor(/^Ready: /m, 180000);
      await run.waitFor(/^Press Ctrl-C to close Chromium and end the run\.$/m, 10000);
      t.diagnostic(`second run ready after ${((Date.now() - run.started) / 1000).toFixed(1)} s`);

      // What the side panel showed, as a PNG of a real size.
      assert.match(run.output, new RegExp(`^Wrote the side panel's screenshot to ${picture.replaceAll('.', '\\.')}\\.$`, 'm'));
      const png = readFileSync(picture);
      assert.equal(png.subarray(0, 8).toString('hex'), '89504e470d0a1a0a');
      assert.ok(png.readUInt32BE(16) >= 200 && png.readUInt32BE(20) >= 200, `a ${png.readUInt32BE(16)}x${png.readUInt32BE(20)} picture`);

      // A connection that fails the handshake makes the host write a line to its standard error.
      await new Promise((resolve, reject) => {
        const socket = net.connect(port, '127.0.0.1', () => socket.end('not a handshake\n'));
        socket.on('error', reject);
        socket.on('close', resolve);
      });

      if (claudeInstalled) {
        assert.match(run.output, new RegExp(`^ok {6}Agent CLIs on PATH: claude \\(${folder}/bin/claude\\), codex \\(${folder}/bin/codex\\)$`, 'm'));
        assert.match(run.output, /^ {2}Codex: {8}\S+\/tests\/node_modules\/\.bin\/codex exec --skip-git-repo-check -c /m);
        // The printed Claude Code command, with a prompt the loopback fake model answers with a
        // list_tabs call, run by the real CLI in a home of its own, from another folder.
        const printed = /^ {2}Claude Code: {2}(.*)$/m.exec(run.output)[1];
        assert.match(printed, / -p "[^"]*"$/);
        fake = await startFakeAnthropic();
        const sandbox = claudeSandbox(agentRoot);
        const agentEnv = claudeEnv(sandbox, fake.url);
        const asked = await runToEnd({ program: 'sh', args: ['-c', printed.replace(/ -p "[^"]*"$/, ' -p "[scenario:browser] List my tabs."')],
          input: '', cwd: sandbox.workspace, env: agentEnv, timeoutMs: 120000 });
        assert.equal(asked.code, 0, `${asked.lines.join('\n')}\n${asked.stderr}`);
        const results = fake.requests.flatMap((r) => r.body?.messages ?? []).flatMap((m) => Array.isArray(m.content) ? m.content : [])
          .filter((block) => block.type === 'tool_result');
        assert.ok(results.length > 0, 'the model got no tool result');
        assert.match(JSON.stringify(results[0].content), /No tabs/);

        // The printed registration, run as printed with the real CLI, gives a server the CLI reaches.
        const add = /^ {4}(claude mcp add aruv-browser-run .*)$/m.exec(run.output)[1];
        const claude = path.join(repoRoot, 'tests', 'node_modules', '@anthropic-ai', 'claude-code-linux-x64', 'claude');
        const added = spawnSync('sh', ['-c', add.replace(/^claude /, `${claude} `)], { cwd: sandbox.workspace, env: agentEnv, encoding: 'utf8' });
        assert.equal(added.status, 0, added.stdout + added.stderr);
        const listed = spawnSync(claude, ['mcp', 'list'], { cwd: sandbox.workspace, env: agentEnv, encoding: 'utf8', timeout: 60000 });
        assert.match(listed.stdout, new RegExp(`^aruv-browser-run: ${folder}/data/AruvBrowser/aruv-browser mcp - . Connected$`, 'm'), listed.stdout + listed.stderr);
      } else {
        t.diagnostic('tests/node_modules holds no Claude Code: the printed agent commands were not run');
      }

      const pids = processesNaming(folder);
      // Chromium's first process leads the group the script started it in.
      const browser = pids.find((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--load-extension=') &&
        Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[2]) === pid);
      assert.ok(browser, `no Chromium among ${pids}`);
      process.kill(-browser, 'SIGTERM');
      const { code } = await run.end();
      assert.equal(code, 0, run.output);
      assert.match(run.output, /^Chromium closed \(exit code \d+\): the run ends\.$/m);
      assert.doesNotMatch(run.output.slice(run.output.indexOf('Chromium closed')), /Fix:|install/i);
      for (const pid of [...pids, run.child.pid]) assert.ok(await gone(pid, 15000), `process ${pid} of the run is still running`);

      // Kept: the logs, the host's line among them; then nothing else of the run is left.
      assert.match(run.output, new RegExp(`^Kept ${folder.replaceAll('.', '\\.')}: the host's log ${folder}/host\\.log, Chromium's log ${folder}/chromium\\.log\\.$`, 'm'));
      assert.match(readFileSync(path.join(folder, 'host.log'), 'utf8'), /^Local client disconnected: /m);
      assert.doesNotMatch(readFileSync(path.join(folder, 'host.log'), 'utf8'), /^\[\d+:\d+:/m, 'Chromium\'s own lines in the host\'s log');
      assert.ok(readFileSync(path.join(folder, 'chromium.log'), 'utf8').length > 0, 'Chromium\'s log is empty');
      rmSync(folder, { recursive: true });
      assert.deepEqual(processesNaming(folder), []);
      assert.deepEqual(listing(home), [], 'files in the home folder');
      assert.deepEqual(listing(tmp), [], 'files in the temporary folder');
    } finally {
      await fake?.close();
      await run.stop();
    }
  });

  test('the fake-extension demo: its connect command reaches its host, and a taken port is refused', async () => {
    const cwd = cleanClone('demo');
    const { env, home, tmp } = freshEnv('demo');
    const port = await freePort();
    const run = startRun(cwd, env, ['--fake-extension', '--port', String(port)]);
    try {
      const connectLine = (await run.waitFor(/^To connect an agent: (.*)$/m, 120000))[1];
      await run.waitFor(/^host> .*"type":"ready"/m, 120000);
      const words = connectLine.split(' ');
      const variables = Object.fromEntries(words.filter((w) => /^[A-Z_]+=/.test(w)).map((w) => w.split(/=(.*)/s).slice(0, 2)));
      const [command, ...args] = words.filter((w) => !/^[A-Z_]+=/.test(w));
      assert.equal(variables.ARUV_BROWSER_PORT, String(port));
      assert.match(variables.ARUV_BROWSER_TOKEN, /^[0-9a-f]{64}$/);
      // The relay finds no token file in this home: only the printed token gets it in.
      const client = await connect(command, args, { PATH: env.PATH, HOME: home, ...variables });
      const opened = await client.callTool({ name: 'open_tab', arguments: { url: 'http://127.0.0.1:9/' } });
      assert.equal(toolText(opened), 'ok open_tab');
      await client.close();

      // A second demo on the same port is refused before anything starts.
      const second = startRun(cwd, env, ['--fake-extension', '--port', String(port)]);
      assert.equal((await second.end()).code, 1);
      assert.match(second.output, new RegExp(`^Port ${port} is in use on 127\\.0\\.0\\.1; choose another with --port\\.$`, 'm'));

      run.child.stdin.end();
      const { code } = await run.end();
      assert.equal(code, 0, run.output);
      assert.match(run.output, /^host exited with code 0$/m);
      assert.deepEqual(listing(home), []);
      assert.deepEqual(listing(tmp), []);
    } finally {
      await run.stop();
    }
  });

  test('without --port the demo takes the next free port when the default one is held', async () => {
    const cwd = cleanClone('default-port');
    const { env } = freshEnv('default-port');
    // Hold the default port (unless something else already does) so the run must move on.
    const holder = net.createServer();
    const held = await new Promise((resolve) => {
      holder.once('error', () => resolve(false));
      holder.listen(47831, '127.0.0.1', () => resolve(true));
    });
    const run = startRun(cwd, env, ['--fake-extension']);
    try {
      const chosen = Number((await run.waitFor(/^To connect an agent: .*ARUV_BROWSER_PORT=(\d+) /m, 120000))[1]);
      assert.ok(chosen > 47831 && chosen <= 47930, `port ${chosen}`);
      await run.waitFor(/^host> .*"type":"ready"/m, 120000);
      run.child.stdin.end();
      assert.equal((await run.end()).code, 0, run.output);
    } finally {
      if (held) holder.close();
      await run.stop();
    }
  });
});
