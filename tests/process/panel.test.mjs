// The extension's side panel in real Chromium: the installer installs the host for a
// throwaway profile, Chromium loads the extension, and playwright-core drives the panel page while
// the host runs the real Claude Code CLI against the fake model and reads a fixture agent library.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { ECHO_MESSAGE, startFakeAnthropic } from '../fakes/fake-anthropic.mjs';
import { freePort, killLeftovers, trackChild, underWine } from '../fakes/fake-extension.mjs';
import { claudeBinary, claudeEnv } from '../support/claude-cli.mjs';
import { homeEnv, makeHome, removeHomes, runSetup } from '../support/setup-runner.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const EXTENSION_DIR = path.resolve(here, '..', '..', 'extension');
// The id Chrome gives the extension for the fixed key in its manifest.
const EXTENSION_ID = 'eafakgngoaacenfecaagkolmihjahdcm';
const PANEL_URL = `chrome-extension://${EXTENSION_ID}/panel.html`;
const PAGE_TITLE = 'Aruv panel page';
const EVERYTHING = path.resolve(here, '..', 'node_modules', '@modelcontextprotocol', 'server-everything', 'dist', 'index.js');
// Planted in the fixture library; the host must hide them from everything it sends.
// The server's key is also what the fake model has server-everything echo.
const SECRETS = { apiKey: ECHO_MESSAGE, header: 'Bearer pnl_9Xq2Lm7Rt4Vw8Zb3Kd6' };
const RELATIVE_FINDING = 'A global server needs an absolute command path. A relative one can start a different file in each folder.';
const TURN_MS = 120_000;

function chromiumMissing() {
  if (underWine()) return 'the Windows build under Wine cannot be started by a Linux Chromium';
  // The panel is a page driving the host; the sanitizer runs cover the host through the other files.
  if (process.env.ARUV_SANITIZED === '1') return 'run on the Linux build only';
  const found = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
  return found.status === 0 ? false : 'chromium is not installed (scripts/setup.sh installs it from apt)';
}
const skip = chromiumMissing();

// A page on 127.0.0.1 for the agent to open (`hits` counts its loads). While `hold` is set, its
// loads wait until release().
function servePage() {
  const held = [];
  const server = http.createServer((request, response) => {
    const answer = () => {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(`<!doctype html><title>${PAGE_TITLE}</title><h1>Hello from 127.0.0.1</h1><button>Save</button>`);
    };
    if (request.url !== '/') {
      response.writeHead(404);
      response.end();
      return;
    }
    server.hits += 1;
    if (server.hold) held.push(answer); else answer();
  });
  server.hits = 0;
  server.hold = false;
  server.release = () => {
    server.hold = false;
    for (const answer of held.splice(0)) answer();
  };
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Chromium as the end-to-end test starts it, plus a loopback DevTools port for playwright-core.
async function startChromium(profile, env) {
  const args = [
    '--headless=new', '--no-sandbox', `--user-data-dir=${profile}`,
    '--disable-features=DisableLoadExtensionCommandLineSwitch', `--load-extension=${EXTENSION_DIR}`,
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-sync',
    '--disable-component-update', '--disable-default-apps', '--metrics-recording-only', '--disable-breakpad',
    '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0', '--window-size=1024,800', 'about:blank',
  ];
  // A group of its own, so the browser and everything it started end together.
  const child = trackChild(spawn('chromium', args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true }));
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (t) => { stderr = (stderr + t).slice(-20000); });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      try { process.kill(-child.pid, 'SIGTERM'); } catch { /* already gone */ }
      const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } }, 10000);
      await exited;
      clearTimeout(timer);
    }
  };
  // Chromium writes the port it chose into the profile.
  const portFile = path.join(profile, 'DevToolsActivePort');
  const deadline = Date.now() + 60000;
  while (!existsSync(portFile) || !readFileSync(portFile, 'utf8').includes('\n')) {
    if (Date.now() > deadline || child.exitCode !== null) {
      await stop();
      throw new Error(`Chromium gave no DevTools port:\n${stderr.slice(-3000)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const port = readFileSync(portFile, 'utf8').split('\n')[0];
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  return { browser, stop: async () => { await browser.close().catch(() => {}); await stop(); }, stderr: () => stderr };
}

// The fixture library: Claude Code's global servers (one with a secret in its env, one remote with a
// secret header, one with a review finding), a workspace server, a skill and an unreadable skill;
// one Cursor server.
function writeLibrary(home, workspace) {
  const write = (file, text) => {
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  };
  write(path.join(home, '.claude', '.claude.json'), JSON.stringify({
    mcpServers: {
      everything: { command: process.execPath, args: [EVERYTHING, 'stdio'], env: { EVERYTHING_API_KEY: SECRETS.apiKey } },
      remote: { type: 'http', url: 'https://mcp.example.com/v1', headers: { Authorization: SECRETS.header } },
      relative: { command: './tools/server' },
    },
  }, null, 2));
  write(path.join(home, '.cursor', 'mcp.json'), JSON.stringify({ mcpServers: { github: { command: '/usr/bin/gh-mcp' } } }));
  write(path.join(workspace, '.mcp.json'), JSON.stringify({ mcpServers: { local: { command: './tools/server' } } }));
  write(path.join(home, '.claude', 'skills', 'review', 'SKILL.md'), '---\ndescription: Reviews the last change\n---\nRead the diff first.\n');
  write(path.join(home, '.claude', 'skills', 'huge', 'SKILL.md'), `---\n${'x'.repeat(65537)}`);
}

// Stand-ins on PATH: a folder dialog that always chooses `folder`, and a Cursor CLI that keeps one
// server's on/off state in a file and reports it as `cursor-agent mcp list` does.
function standInBin(home, folder) {
  const dir = path.join(home, 'bin-stand-ins');
  mkdirSync(dir, { recursive: true });
  const cursorState = path.join(home, 'cursor-github-on');
  const programs = {
    zenity: `printf '%s\\n' '${folder}'`,
    'cursor-agent': `case "$1 $2" in
  "mcp list") if [ -e '${cursorState}' ]; then echo 'github: ready'; else echo 'github: disabled'; fi ;;
  "mcp enable") [ "$3" = github ] && touch '${cursorState}' ;;
  "mcp disable") [ "$3" = github ] && rm -f '${cursorState}' ;;
  *) exit 1 ;;
esac`,
  };
  for (const [name, body] of Object.entries(programs)) {
    writeFileSync(path.join(dir, name), `#!/bin/sh\n${body}\n`);
    chmodSync(path.join(dir, name), 0o755);
  }
  return dir;
}

// Process ids of the native hosts that run the program `file`: not its `mcp` relays, which agents
// start, nor the helper a host starts from its own program.
function hostPids(file) {
  const found = new Map();
  for (const entry of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const [program, ...args] = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      const parent = Number(readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (program === file && !args.includes('mcp')) found.set(Number(entry), parent);
    } catch {
      // Ended meanwhile.
    }
  }
  return [...found].filter(([, parent]) => !found.has(parent)).map(([pid]) => pid);
}

// The text of a Messages API message's content: a string, or text blocks.
const messageText = (content) => (typeof content === 'string' ? content : content.map((block) => block.text ?? '').join('\n'));

// ARUV_E2E_RECORD=DIR keeps, for the README, the messages of the first turn as the panel's message
// log shows them (panel-messages.txt) and a screenshot of the panel mid-turn (panel-screenshot.png).
const recordDir = process.env.ARUV_E2E_RECORD;

describe('the side panel in real Chromium', { skip, timeout: 600_000 }, () => {
  let home;
  let workspace;
  let server;
  let pageUrl;
  let fake;
  let chrome;
  let panel;

  before(async () => {
    ({ home } = makeHome());
    workspace = path.join(home, 'project');
    mkdirSync(workspace);
    writeLibrary(home, workspace);
    server = await servePage();
    pageUrl = `http://127.0.0.1:${server.address().port}/`;
    fake = await startFakeAnthropic({ openTabUrl: pageUrl, idleMs: 300_000 });

    // Chrome passes its environment to the host, and the host to the agent CLI.
    const claude = claudeEnv({ home }, fake.url);
    const env = homeEnv(home, {
      ...claude,
      HOME: home,
      ARUV_BROWSER_PORT: String(await freePort()),
      PATH: [path.dirname(claudeBinary()), standInBin(home, workspace), process.env.PATH].join(path.delimiter),
    });
    const profile = path.join(home, 'profile');
    mkdirSync(profile);
    const installed = await runSetup(['install', '--extension-id', EXTENSION_ID, '--user-data-dir', profile], env);
    assert.equal(installed.code, 0, installed.stderr);

    chrome = await startChromium(profile, env);
    panel = await chrome.browser.contexts()[0].newPage();
    await panel.setViewportSize({ width: 440, height: 600 });
    await panel.goto(PANEL_URL);
    await panel.locator('#host[data-state="ready"]').waitFor({ timeout: 60000 });
    await panel.locator('#agent option[value="claude"]:not([disabled])').waitFor({ state: 'attached' });
  });

  after(async () => {
    server?.release();
    await chrome?.stop();
    server?.close();
    server?.closeAllConnections();
    await fake?.close();
    killLeftovers();
    removeHomes();
  });

  const text = (selector) => panel.locator(selector).allInnerTexts();
  const rawLog = () => panel.locator('#raw-log').textContent();
  const rawMessages = async (direction) => (await rawLog()).split('\n')
    .filter((line) => line.startsWith(`${direction} `)).map((line) => JSON.parse(line.slice(2)));
  const turnEnded = () => panel.locator('#send:not([disabled])').waitFor({ timeout: TURN_MS });

  async function say(message) {
    await panel.locator('#message').fill(message);
    await panel.locator('#message').press('Enter');
    await panel.locator('#stop:not([disabled])').waitFor();
  }

  test('the agents answer fills the agent, model and effort choices', async () => {
    const agents = await panel.locator('#agent option').evaluateAll((options) => options.map((o) => [o.value, o.disabled]));
    assert.deepEqual(agents.map(([name]) => name), ['claude', 'codex', 'cursor']);
    assert.deepEqual(agents[0], ['claude', false]);
    assert.equal(await panel.locator('#agent').inputValue(), 'claude');
    assert.deepEqual(await panel.locator('#model option').evaluateAll((o) => o.map((x) => x.value)), ['haiku', 'sonnet', 'opus', 'fable']);
    assert.deepEqual(await panel.locator('#effort option').evaluateAll((o) => o.map((x) => x.value)), ['', 'low', 'medium', 'high', 'xhigh', 'max']);
  });

  let session;

  test('a turn streams the answer, opens a tab on the 127.0.0.1 page and shows the tool call and its result', async () => {
    await say('[scenario:opentab] Open the test page.');
    await turnEnded();
    assert.deepEqual(await text('#log .user'), ['[scenario:opentab] Open the test page.']);
    assert.deepEqual(await text('#log .assistant'), ['Opening a tab.', 'All done.'], await rawLog());
    assert.deepEqual(await text('#log .error'), []);
    assert.equal(await panel.locator('#log .tool').count(), 1);
    assert.equal(await panel.locator('#log .tool .name').innerText(), 'open_tab');
    assert.equal(await panel.locator('#log .tool .args').innerText(), `url=${pageUrl}`);
    const status = panel.locator('#log .tool .status');
    assert.equal(await status.getAttribute('data-state'), 'ok', await rawLog());
    assert.match(await status.innerText(), /^→ Tab t\d+$/);
    assert.match(await panel.locator('#log .tool pre.result').textContent(), new RegExp(`page "${PAGE_TITLE}" ${pageUrl.replaceAll('.', '\\.')}\\nheading "Hello from 127\\.0\\.0\\.1" level=1\\n\\[e1\\] button "Save"`));
    assert.match((await text('#log .meta')).join('\n'), /^claude · haiku$/m);
    assert.match((await text('#log .meta')).join('\n'), /^Done · \d+\.\d s/m);

    // The tab is real: Chromium loaded the page from our server.
    assert.equal(server.hits, 1);
    assert.ok(chrome.browser.contexts()[0].pages().some((p) => p.url() === pageUrl), 'the opened tab');

    // What the panel sent and got: its browser block, and the answer as streamed deltas.
    const [sent] = (await rawMessages('→')).filter((m) => m.type === 'chat' && m.action === 'send');
    assert.deepEqual([sent.agent, sent.model, sent.effort, sent.session, sent.workspace], ['claude', 'haiku', null, null, null]);
    const events = (await rawMessages('←')).filter((m) => m.type === 'chat_event' && m.turnId === sent.turnId).map((m) => m.event);
    assert.deepEqual(events.filter((e) => e.type === 'delta').map((e) => e.text).join(''), 'Opening a tab.All done.');
    assert.deepEqual(events.map((e) => e.type).filter((t) => t !== 'delta'), ['start', 'session', 'tool', 'tool_result', 'done', 'end'], JSON.stringify(events));
    const request = fake.requests.filter((r) => r.path === '/v1/messages').find((r) => JSON.stringify(r.body).includes('[scenario:opentab]'));
    assert.match(JSON.stringify(request.body.messages[0]), /\[Browser\]\\nNo tabs opened yet\.\\n\\n\[User\]/);
    if (recordDir) writeFileSync(path.join(recordDir, 'panel-messages.txt'), await rawLog());
    session = events.find((e) => e.type === 'session').id;
    assert.equal(typeof session, 'string');
  });

  test('the next message resumes the session, with the chat\'s tab in its browser block', async () => {
    const before = fake.requests.length;
    await say('[scenario:text] Thanks.');
    await turnEnded();
    const sends = (await rawMessages('→')).filter((m) => m.type === 'chat' && m.action === 'send');
    assert.equal(sends.length, 2);
    assert.equal(sends[1].session, session);
    assert.equal(sends[1].chat, sends[0].chat);
    // The model saw the first turn again: the agent resumed its own session.
    const resumed = fake.requests.slice(before).filter((r) => r.path === '/v1/messages')
      .find((r) => JSON.stringify(r.body.messages ?? []).includes('[scenario:text] Thanks.'));
    assert.match(JSON.stringify(resumed.body.messages), /\[scenario:opentab\] Open the test page\./);
    // The worker wrote the browser block: the tab this chat's agent opened.
    const block = new RegExp(`\\[Browser\\]\\nTabs you control:\\nt\\d+ ${pageUrl.replaceAll('.', '\\.')} "${PAGE_TITLE}".*\\n\\n\\[User\\]\\n\\[scenario:text\\] Thanks\\.`);
    const said = resumed.body.messages.map((m) => messageText(m.content)).find((t) => t.includes('[scenario:text] Thanks.'));
    assert.match(said, block);
    assert.deepEqual((await text('#log .assistant')).slice(-1), ['All done.']);
    assert.deepEqual(await text('#log .error'), []);
  });

  test('the user\'s current tab reaches the agent with a handle it may act in', async () => {
    // A new chat, so the fake model takes the scenario from this message.
    await panel.locator('#new-chat').click();
    const user = await chrome.browser.contexts()[0].newPage();
    try {
      await user.goto(pageUrl);
      await user.bringToFront();
      await say('[scenario:browser] Which tabs can you use?');
      await turnEnded();
      const request = fake.requests.filter((r) => r.path === '/v1/messages')
        .find((r) => JSON.stringify(r.body.messages ?? []).includes('[scenario:browser] Which tabs'));
      const said = request.body.messages.map((m) => messageText(m.content)).find((t) => t.includes('[scenario:browser] Which tabs'));
      const url = pageUrl.replaceAll('.', '\\.');
      const block = new RegExp(`^\\[Browser\\]\\nNo tabs opened yet\\.\\nThe user's current tab, which you may act in: (t\\d+) ${url} "${PAGE_TITLE}"\\n\\n\\[User\\]`).exec(said);
      assert.ok(block, said);
      // The handle is the chat session's now: list_tabs, run by the agent, lists it as shared.
      assert.equal(await panel.locator('#log .tool .name').last().innerText(), 'list_tabs', await rawLog());
      const result = (await panel.locator('#log .tool pre.result').allTextContents()).at(-1);
      assert.equal(result, `${block[1]} ${pageUrl} "${PAGE_TITLE}" (the user's tab, shared with you)`);
    } finally {
      await user.close();
    }
  });

  test('Stop ends a slow turn with "Stopped."', async () => {
    await panel.locator('#new-chat').click();
    assert.equal(await panel.locator('#log .user').count(), 0);
    server.hold = true;
    await say('[scenario:opentab] Open the slow page.');
    const running = panel.locator('#log .tool .status[data-state="running"]');
    await running.waitFor({ timeout: TURN_MS });
    assert.deepEqual(await text('#log .assistant'), ['Opening a tab.']);
    if (recordDir) await panel.screenshot({ path: path.join(recordDir, 'panel-screenshot.png') });
    await panel.locator('#stop').click();
    await turnEnded();
    assert.deepEqual(await text('#log .error'), ['Stopped.']);
    assert.ok(await panel.locator('#stop').isDisabled());
    // A new chat sends no session; the stop named the running turn.
    const sent = (await rawMessages('→')).filter((m) => m.type === 'chat');
    const [send, stop] = sent.slice(-2);
    assert.equal(send.session, null);
    assert.deepEqual(stop, { type: 'chat', action: 'stop', chat: send.chat, turnId: send.turnId });
    server.release();
  });

  test('the library: workspace through the picker, servers with scope, transport and findings, skills, problems, a probe', async () => {
    await panel.locator('#show-library').click();
    await panel.locator('#pick-workspace').click();
    await panel.locator('#workspace-path', { hasText: workspace }).waitFor();
    await panel.locator('#servers .card[data-id="workspace:local"]').waitFor();

    const cards = await panel.locator('#servers .card').evaluateAll((all) => all.map((card) => ({
      id: card.dataset.id,
      badges: [...card.querySelectorAll('.badge')].map((b) => b.textContent),
      finding: card.querySelector('.finding')?.textContent ?? null,
      check: card.querySelector('button')?.disabled,
    })));
    assert.deepEqual(cards, [
      { id: 'workspace:local', badges: ['workspace', 'stdio'], finding: null, check: false },
      { id: 'global:everything', badges: ['global', 'stdio'], finding: null, check: false },
      { id: 'global:relative', badges: ['global', 'stdio'], finding: `Finding: ${RELATIVE_FINDING}`, check: true },
      { id: 'global:remote', badges: ['global', 'http'], finding: null, check: false },
    ]);
    const everything = panel.locator('#servers .card[data-id="global:everything"]');
    assert.match(await everything.locator('.detail').innerText(), /\nenv: EVERYTHING_API_KEY\n/);
    assert.deepEqual(await text('#skills .card .title'), ['review']);
    assert.match(await panel.locator('#skills .card').innerText(), /Reviews the last change\n~\/\.claude\/skills\/review\/SKILL\.md/);
    assert.deepEqual(await text('#problems li'),
      ['~/.claude/skills/huge/SKILL.md (global skills): Cannot read SKILL.md. It must be a UTF-8 file of at most 64 KB.']);

    await everything.locator('button', { hasText: 'check' }).click();
    const probe = panel.locator('#servers .card[data-id="global:everything"] .probe');
    await probe.waitFor({ timeout: 60000 });
    assert.equal(await probe.getAttribute('data-state'), 'connected', await probe.innerText());
    assert.match(await probe.innerText(), /^connected · \d+ tools: .*\becho\b/);
    await panel.locator('#servers .card[data-id="global:remote"] button').click();
    assert.equal(await panel.locator('#servers .card[data-id="global:remote"] .probe').innerText(), 'unchecked: Checked by the agent when it runs.');

    // The chat offers the usable servers and the skill for the next message.
    await panel.locator('#show-chat').click();
    await panel.locator('#selection summary').click();
    const offered = (await panel.locator('#selection-servers label').allInnerTexts()).map((t) => t.trim());
    assert.deepEqual(offered, ['local workspace stdio · server',
      `everything global stdio · ${path.basename(process.execPath)} ${EVERYTHING}`, 'remote global http · mcp.example.com']);
    assert.deepEqual(await panel.locator('#skill option').evaluateAll((o) => o.map((x) => x.value)), ['', 'global:review']);

    // Nothing the host hid reaches the page, in any part of it.
    const html = await panel.content();
    const shown = await panel.locator('body').innerText();
    for (const secret of Object.values(SECRETS)) {
      assert.ok(!html.includes(secret) && !shown.includes(secret), `secret ${secret} in the page`);
      assert.ok(!html.includes(secret.split(' ').at(-1)), `bare secret ${secret} in the page`);
    }
  });

  test('a server and a skill chosen for a message reach the agent; the server\'s secret stays hidden in the chat', async () => {
    await panel.locator('#show-chat').click();
    await panel.locator('#selection-servers label', { hasText: 'everything' }).locator('input').check();
    await panel.locator('#skill').selectOption('global:review');
    assert.equal(await panel.locator('#selection-count').innerText(), '(2 chosen)');
    await say('/review [scenario:echo] Ask the server.');
    await turnEnded();
    const send = (await rawMessages('→')).filter((m) => m.type === 'chat' && m.action === 'send').at(-1);
    const listing = (await rawMessages('←')).filter((m) => m.type === 'library_result' && m.library?.workspace.status === 'ok').at(-1).library;
    assert.deepEqual(send.mcp, [{ id: 'global:everything', fingerprint: listing.mcp.find((d) => d.id === 'global:everything').fingerprint }]);
    assert.deepEqual(send.skill, { id: 'global:review' });
    assert.equal(send.workspace.path, workspace);
    assert.deepEqual(await text('#log .error'), []);
    assert.equal(await panel.locator('#log .tool .name').innerText(), 'mcp__everything__echo');
    assert.equal(await panel.locator('#log .tool .args').innerText(), 'message=[redacted]');
    assert.equal(await panel.locator('#log .tool .status').innerText(), '→ Echo: [redacted]');
    const request = fake.requests.filter((r) => r.path === '/v1/messages').find((r) => JSON.stringify(r.body).includes('[Skill: review]'));
    assert.ok(request, 'the model saw the skill prompt');
    assert.ok(!(await panel.content()).includes(ECHO_MESSAGE));
  });

  test('the Cursor switch turns a server on through the Cursor CLI, and the listing shows its new state', async () => {
    await panel.locator('#show-library').click();
    await panel.locator('#library-agent').selectOption('cursor');
    const card = panel.locator('#servers .card[data-id="global:github"]');
    await card.locator('.badge', { hasText: 'disabled' }).waitFor();
    const box = card.locator('input[type="checkbox"]');
    assert.equal(await box.isChecked(), false);
    assert.equal(await card.locator('button', { hasText: 'check' }).count(), 0);
    await box.click();
    await panel.locator('#servers .card[data-id="global:github"] .badge', { hasText: 'ready' }).waitFor();
    assert.equal(await panel.locator('#servers .card[data-id="global:github"] input[type="checkbox"]').isChecked(), true);
    assert.equal(await panel.locator('#library-status').innerText(), '');
  });

  test('a host that dies mid-turn ends the turn in the panel; Reconnect starts a new one', async () => {
    await panel.locator('#show-chat').click();
    await panel.locator('#new-chat').click();
    server.hold = true;
    await say('[scenario:opentab] Open the slow page again.');
    await panel.locator('#log .tool .status[data-state="running"]').waitFor({ timeout: TURN_MS });
    const host = path.join(home, '.local', 'share', 'AruvBrowser', 'aruv-browser');
    const running = hostPids(host);
    assert.equal(running.length, 1, `hosts running: ${running}`);
    const [pid] = running;
    process.kill(pid, 'SIGKILL');
    await panel.locator('#host[data-state="disconnected"]').waitFor();
    assert.deepEqual(await text('#log .error'), ['The host went away; the turn is lost.']);
    assert.ok(await panel.locator('#stop').isDisabled());
    server.release();

    await panel.locator('#reconnect').click();
    await panel.locator('#host[data-state="ready"]').waitFor({ timeout: 60000 });
    assert.equal(await panel.locator('#reconnect').isHidden(), true);
    const hosts = hostPids(host);
    assert.equal(hosts.length, 1, hosts.map((p) => readFileSync(`/proc/${p}/cmdline`, 'utf8')).join('\n'));
    assert.notEqual(hosts[0], pid);
    // The chat goes on with the new host, resuming the agent's session of the lost turn.
    const before = await panel.locator('#log .assistant').count();
    await say('[scenario:text] Hello again.');
    await turnEnded();
    const log = `${(await text('#log > *')).join('\n')}\n--- raw\n${(await rawLog()).slice(-6000)}`;
    assert.deepEqual((await text('#log .assistant')).slice(before), ['All done.'], log);
    assert.deepEqual(await text('#log .error'), ['The host went away; the turn is lost.'], log);
  });
});
