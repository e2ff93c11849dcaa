// A real browser end to end: the installer installs the host for a throwaway Chromium profile,
// headless Chromium loads the extension, which starts the host through native messaging,
// and the official MCP SDK client drives a real tab through `aruv-browser mcp`.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { freePort, killLeftovers, trackChild, underWine } from '../fakes/fake-extension.mjs';
import { connectClient } from '../support/mcp-peers.mjs';
import { binWithAgent, homeEnv, makeHome, removeHomes, runSetup } from '../support/setup-runner.mjs';

after(() => {
  killLeftovers();
  removeHomes();
});

const here = path.dirname(fileURLToPath(import.meta.url));
const EXTENSION_DIR = path.resolve(here, '..', '..', 'extension');
// The id Chrome gives the extension for the fixed key in its manifest.
const EXTENSION_ID = 'eafakgngoaacenfecaagkolmihjahdcm';
const WINDOW = { width: 1024, height: 700 };
const PAGE_TITLE = 'Aruv end-to-end page';
// Longer than the page's quiet spell that ends an action's wait, shorter than the wait for requests.
const SLOW_API_MS = 1200;

function chromiumMissing() {
  if (underWine()) return 'the Windows build under Wine cannot be started by a Linux Chromium';
  const found = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
  return found.status === 0 ? false : 'chromium is not installed (scripts/setup.sh installs it from apt)';
}
const skip = chromiumMissing();

// Chrome's extension id: the first 128 bits of SHA-256 over the public key, one letter a-p per hex digit.
function extensionIdOfKey(base64Key) {
  const hex = createHash('sha256').update(Buffer.from(base64Key, 'base64')).digest('hex').slice(0, 32);
  return [...hex].map((digit) => String.fromCharCode(97 + parseInt(digit, 16))).join('');
}

// The width and height in a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'JPEG start of image');
  let at = 2;
  while (at + 9 < bytes.length) {
    assert.equal(bytes[at], 0xff, `segment marker at ${at}`);
    const marker = bytes[at + 1];
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + length;
  }
  throw new Error('no start-of-frame segment');
}

// The page reports its own viewport, which is what a screenshot of the visible tab shows.
function servePage() {
  const viewports = [];
  const reminders = [];
  const server = http.createServer((request, response) => {
    const size = /^\/viewport\?(\d+)x(\d+)$/.exec(request.url);
    if (size) {
      viewports.push({ width: Number(size[1]), height: Number(size[2]) });
      response.writeHead(204);
      response.end();
      return;
    }
    const answered = /^\/answered\?(\w+)$/.exec(request.url);
    if (answered) {
      server.answers.push(answered[1]);
      response.writeHead(204);
      response.end();
      return;
    }
    if (request.url === '/reminder') {
      response.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-store' });
      response.write('\n');
      reminders.push(response);
      return;
    }
    if (request.url === '/slow') {
      // A slow API: the answer comes well after the page has stopped changing.
      setTimeout(() => response.end('Saved at the server'), SLOW_API_MS);
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(`<!doctype html><title>${PAGE_TITLE}</title><h1>Hello from 127.0.0.1</h1>` +
      '<p>A page for the browser test.</p><button>Save</button><a href="/next">Next page</a>' +
      '<button id="remote">Save remotely</button><p id="remote-state">Not saved yet</p>' +
      '<button id="remind">Remind me</button>' +
      '<button onclick="fetch(`/answered?${confirm(\'Forget the draft?\')}`)">Forget draft</button>' +
      // A page that asks before it is left, as editors do.
      // The viewport as it is at load and after every change.
      '<script>fetch(`/viewport?${innerWidth}x${innerHeight}`);' +
      'addEventListener("resize", () => fetch(`/viewport?${innerWidth}x${innerHeight}`));' +
      'addEventListener("beforeunload", (event) => event.preventDefault());' +
      // A reminder that pops up on its own when the server pushes it, long after the click that asked.
      'document.getElementById("remind").onclick = () => { const events = new EventSource("/reminder");' +
      'events.onmessage = (event) => { events.close(); alert(event.data); }; };' +
      'document.getElementById("remote").onclick = async () => {' +
      'document.getElementById("remote-state").textContent = (await (await fetch("/slow")).text()); };</script>');
  });
  server.viewports = viewports;
  server.answers = [];
  // Pushes the reminder to the pages that asked for one.
  server.remind = () => {
    for (const response of reminders.splice(0)) response.end('data: Time to stretch\n\n');
  };
  server.reminded = () => reminders.length > 0;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function startChromium(profile, env, pageUrl) {
  const args = [
    '--headless=new', '--no-sandbox', `--user-data-dir=${profile}`,
    '--disable-features=DisableLoadExtensionCommandLineSwitch', `--load-extension=${EXTENSION_DIR}`,
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-sync',
    '--disable-component-update', '--disable-default-apps', '--metrics-recording-only', '--disable-breakpad',
    `--window-size=${WINDOW.width},${WINDOW.height}`, pageUrl,
  ];
  // A group of its own, so the browser and everything it started end together.
  const child = trackChild(spawn('chromium', args, { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true }));
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (t) => { stderr = (stderr + t).slice(-20000); });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return {
    stderr: () => stderr,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        try { process.kill(-child.pid, 'SIGTERM'); } catch { /* already gone */ }
        const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } }, 10000);
        await exited;
        clearTimeout(timer);
      }
    },
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function checkUntil(args, env, wanted, ms) {
  const deadline = Date.now() + ms;
  let last;
  do {
    last = await runSetup(args, env);
    if (wanted(last)) return last;
    await sleep(500);
  } while (Date.now() < deadline);
  return last;
}

// ARUV_E2E_RECORD=DIR keeps what the agent saw (transcript.txt, screenshot.jpg) for the README.
const recordDir = process.env.ARUV_E2E_RECORD;
const transcript = [];
function record(name, args, result) {
  const shown = result.content.map((c) => (c.type === 'text' ? c.text : `[${c.type} ${c.mimeType}, ${c.data.length} base64 characters]`));
  transcript.push(`> ${name} ${JSON.stringify(args)}`, ...shown.join('\n').split('\n').map((line) => `  ${line}`));
}

const toolText = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');

describe('real Chromium', { skip }, () => {
  test('the extension key gives the id the installer allows', () => {
    const manifest = JSON.parse(readFileSync(path.join(EXTENSION_DIR, 'manifest.json'), 'utf8'));
    assert.equal(extensionIdOfKey(manifest.key), EXTENSION_ID);
    assert.deepEqual(manifest.permissions.sort(),
      ['debugger', 'downloads', 'nativeMessaging', 'scripting', 'sidePanel', 'tabGroups', 'tabs', 'webNavigation']);
    assert.equal(manifest.manifest_version, 3);
    assert.equal(manifest.name, 'Aruv Browser');
    // The worker's files import each other as ES modules.
    assert.equal(manifest.background.type, 'module');
  });

  test('an agent opens, lists, screenshots and closes a tab through the installed host', async () => {
    const { home } = makeHome();
    const profile = path.join(home, 'profile');
    mkdirSync(profile);
    const port = String(await freePort());
    const env = homeEnv(home, { ARUV_BROWSER_PORT: port, PATH: `${binWithAgent(home)}:${process.env.PATH}` });
    const checkArgs = ['check', '--extension-id', EXTENSION_ID, '--user-data-dir', profile];

    const installed = await runSetup(['install', '--extension-id', EXTENSION_ID, '--user-data-dir', profile], env);
    assert.equal(installed.code, 0, installed.stderr);

    const server = await servePage();
    const pageUrl = `http://127.0.0.1:${server.address().port}/`;
    const browser = startChromium(profile, env, 'about:blank');
    let agent;
    try {
      // Chrome starts the host when the extension's worker connects.
      const ready = await checkUntil(checkArgs, env, (r) => r.code === 0, 60000);
      assert.equal(ready.code, 0, `${ready.stdout}\n--- chromium:\n${browser.stderr().slice(-3000)}`);
      assert.match(ready.stdout, new RegExp(`ok {6}The host on 127\\.0\\.0\\.1:${port} holds the same installation token`));

      // No ARUV_BROWSER_TOKEN: the relay reads the installed token file like the host did.
      agent = await connectClient({ HOME: home, ARUV_BROWSER_PORT: port });
      const call = async (name, args) => {
        const result = await agent.client.callTool({ name, arguments: args });
        record(name, args, result);
        return result;
      };
      const opened = await call('open_tab', { url: pageUrl });
      assert.ok(!opened.isError, toolText(opened));
      const handle = /Tab (t\d+)/.exec(toolText(opened))?.[1];
      assert.ok(handle, toolText(opened));
      assert.match(toolText(opened), /\[e\d+\] button "Save"/);

      const listed = await call('list_tabs', {});
      assert.ok(!listed.isError, toolText(listed));
      assert.match(toolText(listed), new RegExp(`^${handle} ${pageUrl.replaceAll('.', '\\.')} "${PAGE_TITLE}"$`, 'm'));

      const shot = await call('screenshot', { tab: handle });
      assert.ok(!shot.isError, toolText(shot));
      const image = shot.content.find((c) => c.type === 'image');
      assert.equal(image?.mimeType, 'image/jpeg');
      const size = jpegSize(Buffer.from(image.data, 'base64'));
      // The picture is the page's viewport as it was at some moment; the bar Chrome shows while it is
      // being debugged slides in meanwhile and makes the viewport shorter.
      assert.ok(server.viewports.some((v) => v.width === size.width && v.height === size.height),
        `${JSON.stringify(size)} is none of the viewports ${JSON.stringify(server.viewports)}`);
      // The window's width; its height less the browser's own bars.
      assert.equal(size.width, WINDOW.width);
      assert.ok(size.height > WINDOW.height / 2 && size.height <= WINDOW.height, `height ${size.height}`);

      // The cursor moves over the button; a uid the page never gave is an error that says what to do.
      const hovered = await call('hover', { tab: handle, uid: /\[(e\d+)\] button "Save"/.exec(toolText(opened))[1] });
      assert.ok(!hovered.isError, toolText(hovered));
      assert.match(toolText(hovered), /^Hovered over \[e\d+\] button "Save"/);
      // A click whose effect waits on a slow request reports the page as the answer left it.
      const remote = await call('click', { tab: handle, uid: /\[(e\d+)\] button "Save remotely"/.exec(toolText(opened))[1] });
      assert.ok(!remote.isError, toolText(remote));
      assert.match(toolText(remote), /^\+ text "Saved at the server"$/m);
      assert.match(toolText(remote), /^- text "Not saved yet"$/m);
      // A confirm is answered Cancel, and OK when the agent repeats the action, as the report says.
      const forget = /\[(e\d+)\] button "Forget draft"/.exec(toolText(opened))[1];
      const declined = await call('click', { tab: handle, uid: forget });
      assert.match(toolText(declined), new RegExp(`^Dialog confirm "Forget the draft\\?" answered Cancel \\(the page got false\\)\\. To answer OK instead, repeat this action on ${forget}\\.$`, 'm'));
      assert.deepEqual(server.answers, ['false']);
      const accepted = await call('click', { tab: handle, uid: forget });
      assert.match(toolText(accepted), /^Dialog confirm "Forget the draft\?" answered OK \(the page got true\), as the action was repeated\.$/m);
      assert.deepEqual(server.answers, ['false', 'true']);

      // A dialog the page opens between two commands does not block the next one.
      const remind = await call('click', { tab: handle, uid: /\[(e\d+)\] button "Remind me"/.exec(toolText(opened))[1] });
      assert.doesNotMatch(toolText(remind), /Dialog/);
      assert.ok(server.reminded(), 'the page did not ask for its reminder');
      server.remind();
      // The alert opens when the push arrives, which no event here tells: read until it is there.
      let read;
      for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
        read = await call('snapshot', { tab: handle });
        if (/Dialog/.test(toolText(read))) break;
      }
      assert.ok(!read.isError, toolText(read));
      // Open before the snapshot began, or opened while it read: either way answered, said, and read past.
      assert.match(toolText(read), /^(A dialog was open: )?Dialog alert "Time to stretch" accepted \(OK\)\.\npage "/);
      // The same while a screenshot is taken: the picture comes with a text that says so.
      await call('click', { tab: handle, uid: /\[(e\d+)\] button "Remind me"/.exec(toolText(opened))[1] });
      server.remind();
      let pictured;
      for (const deadline = Date.now() + 10000; Date.now() < deadline;) {
        pictured = await call('screenshot', { tab: handle });
        if (/Dialog/.test(toolText(pictured))) break;
      }
      assert.match(toolText(pictured), /^(A dialog was open: )?Dialog alert "Time to stretch" accepted \(OK\)\.$/);
      assert.equal(pictured.content.at(-1).mimeType, 'image/jpeg');
      const unknown = await call('hover', { tab: handle, uid: 'e999' });
      assert.equal(unknown.isError, true);
      assert.match(toolText(unknown), /^Element e999 is not on the page: .* Take a snapshot\.$/);

      // The page asks before it goes (it has seen the user's click): the prompt is accepted and said.
      const closed = await call('close_tab', { tab: handle });
      assert.ok(!closed.isError, toolText(closed));
      assert.equal(toolText(closed), `Dialog beforeunload accepted: the page was left.\nClosed ${handle}.`);
      assert.equal(toolText(await call('list_tabs', {})), 'No tabs');
      await agent.client.close();
      agent = null;
      if (recordDir) {
        writeFileSync(path.join(recordDir, 'transcript.txt'), `${ready.stdout}\n${transcript.join('\n')}\n`);
        writeFileSync(path.join(recordDir, 'screenshot.jpg'), Buffer.from(image.data, 'base64'));
      }
    } finally {
      if (agent) await agent.client.close().catch(() => {});
      await browser.stop();
      server.close();
    }

    // With the browser gone, so is the host; the check says which link broke.
    const broken = await checkUntil(checkArgs, env, (r) => r.code !== 0, 20000);
    assert.equal(broken.code, 1, broken.stdout);
    assert.match(broken.stdout, new RegExp(`BROKEN {2}The host is not running: nothing answers on 127\\.0\\.0\\.1:${port} `));
    assert.match(broken.stdout, /Fix: Open the extension in Chrome/);
  });
});
