// One real browser set up the way a user has it, for the tool tests and the snapshot bench: the
// installer installs the host for a throwaway Chromium profile, headless Chromium loads the
// extension (which starts the host), the test site serves its pages, playwright-core attaches to
// the same browser to read the pages back, and agents connect through `aruv-browser mcp`.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

import { freePort, trackChild } from '../fakes/fake-extension.mjs';
import { connectClient } from '../support/mcp-peers.mjs';
import { binWithAgent, homeEnv, makeHome, runSetup } from '../support/setup-runner.mjs';
import { startSite } from './server.mjs';

// ARUV_EXTENSION_DIR loads another copy of it (say, the committed one beside a working tree).
export const EXTENSION_DIR = process.env.ARUV_EXTENSION_DIR
  ? path.resolve(process.env.ARUV_EXTENSION_DIR)
  : path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'extension');
// The id Chrome gives the extension for the fixed key in its manifest.
export const EXTENSION_ID = 'eafakgngoaacenfecaagkolmihjahdcm';
// Sanitized hosts answer slower; every bound stretches with them.
export const SLOW = process.env.ARUV_SANITIZED === '1' ? 4 : 1;
export const BOUND_MS = 15000 * SLOW;

// Retries `check` (which throws while its condition does not hold) until it passes or `ms` ends.
export async function eventually(check, ms = BOUND_MS) {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Chromium with the extension (headless, or in a window on `display`) and a loopback DevTools port for playwright-core.
async function startChromium(profile, env, window, display) {
  const args = [
    ...(display ? [] : ['--headless=new']), '--no-sandbox', `--user-data-dir=${profile}`,
    '--disable-features=DisableLoadExtensionCommandLineSwitch', `--load-extension=${EXTENSION_DIR}`,
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-sync',
    '--disable-component-update', '--disable-default-apps', '--metrics-recording-only', '--disable-breakpad',
    '--remote-debugging-address=127.0.0.1', '--remote-debugging-port=0', '--window-position=0,0', `--window-size=${window.width},${window.height}`, 'about:blank',
  ];
  // A group of its own, so the browser and everything it started end together.
  const child = trackChild(spawn('chromium', args, { env: display ? { ...env, DISPLAY: display } : env, stdio: ['ignore', 'ignore', 'pipe'], detached: true }));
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
  const port = await eventually(() => {
    assert.ok(child.exitCode === null, `Chromium ended:\n${stderr.slice(-3000)}`);
    assert.ok(existsSync(portFile) && readFileSync(portFile, 'utf8').includes('\n'), 'no DevTools port yet');
    return readFileSync(portFile, 'utf8').split('\n')[0];
  }, 60000).catch(async (error) => { await stop(); throw error; });
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  // Playwright takes the browser's downloads for itself when it attaches; the user's browser saves
  // them where Chrome always does.
  const session = await browser.newBrowserCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'default' });
  await session.detach();
  return { browser, stop: async () => { await browser.close().catch(() => {}); await stop(); }, stderr: () => stderr };
}

const textOf = (result) => result.content.filter((c) => c.type === 'text').map((c) => c.text).join('\n');

// Resolves { home, site, context, agent, connect(env?), call(), worker(), stop() } once the host
// answers. relayEnv: more variables for the relays (ARUV_BROWSER_UPLOAD_ROOTS); display: an X display
// for a browser with a window instead of a headless one.
export async function startBrowser({ relayEnv = {}, window = { width: 1024, height: 768 }, display = null } = {}) {
  const { home } = makeHome();
  const profile = path.join(home, 'profile');
  mkdirSync(profile);
  const port = String(await freePort());
  const env = homeEnv(home, { ARUV_BROWSER_PORT: port, PATH: `${binWithAgent(home)}:${process.env.PATH}` });
  const installed = await runSetup(['install', '--extension-id', EXTENSION_ID, '--user-data-dir', profile], env);
  assert.equal(installed.code, 0, installed.stderr);
  const site = await startSite();
  let chrome;
  try {
    chrome = await startChromium(profile, env, window, display);
    const [context] = chrome.browser.contexts();
    // A listener keeps playwright from answering the pages' dialogs itself: the extension does.
    context.on('dialog', () => {});
    // Chrome starts the host when the extension's worker connects.
    const checkArgs = ['check', '--extension-id', EXTENSION_ID, '--user-data-dir', profile];
    await eventually(async () => {
      const check = await runSetup(checkArgs, env);
      assert.equal(check.code, 0, `${check.stdout}\n--- chromium:\n${chrome.stderr().slice(-3000)}`);
    }, 60000 * SLOW);
    const clients = [];
    const connect = async (extra = relayEnv) => {
      const client = await connectClient({ HOME: home, ARUV_BROWSER_PORT: port, ...extra });
      clients.push(client);
      return client;
    };
    const agent = await connect();
    return {
      home,
      site,
      context,
      agent,
      connect,
      stderr: chrome.stderr,
      // A tool result with its text joined.
      async call(name, args, client = agent) {
        const result = await client.client.callTool({ name, arguments: args }, undefined, { timeout: 60000 * SLOW });
        return { ...result, text: textOf(result) };
      },
      // The extension's own worker: where Chrome's tab and group state is read back.
      worker: () => eventually(() => {
        const found = context.serviceWorkers().find((w) => w.url().startsWith(`chrome-extension://${EXTENSION_ID}/`));
        assert.ok(found, 'the extension worker is not up');
        return found;
      }),
      async stop() {
        for (const client of clients) await client.client.close().catch(() => {});
        await chrome.stop();
        await site.close();
      },
    };
  } catch (error) {
    await chrome?.stop();
    await site.close();
    throw error;
  }
}
