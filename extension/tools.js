// The browser tools as the host forwards them: {session, name, args} in, an MCP tool result out.
// Every failure is a result with isError and a sentence that says what to do next.
import { ActionError, clickElement, fillElement, hoverElement, pressKey, scrollPage, selectOption, uploadFile } from './actions.js';
import { CdpError, CdpTimeout, detach, ensureAttached, send } from './cdp.js';
import { answerOpenDialog, startWatch, watchTab } from './events.js';
import { inFrame, PageError } from './frames.js';
import { adopt, forget, handleOf, ownedTab, tabsOf } from './sessions.js';
import { navSeq, trackRequests, waitForLoad } from './settle.js';
import { find, outline, render } from './snapshot.js';

// The ceiling on the text of any result, about 10,000 tokens.
const RESULT_CHARS = 40000;
// Screenshots above this many base64 characters are taken again smaller.
const IMAGE_CHARS = 900000;
const FRONT_SHOT_MS = 3000;

const text = (value) => ({ content: [{ type: 'text', text: ceiling(value) }], isError: false });
const failure = (value) => ({ content: [{ type: 'text', text: value }], isError: true });

function ceiling(value) {
  if (value.length <= RESULT_CHARS) return value;
  const cut = value.slice(0, RESULT_CHARS);
  return `${cut.slice(0, cut.lastIndexOf('\n'))}\n… (the result was cut at ${RESULT_CHARS.toLocaleString('en')} characters: use snapshot with find, or scroll, for the rest)`;
}

const watched = new Set();
chrome.tabs.onRemoved.addListener((tabId) => watched.delete(tabId));

// The DevTools connection of a tab the agent acts in, with its dialog and file chooser events.
async function control(tabId) {
  await ensureAttached(tabId);
  if (!watched.has(tabId)) {
    watched.add(tabId);
    watchTab(tabId);
    trackRequests(tabId);
  }
}

// A normal window to open tabs in: the one the user used last.
async function targetWindow() {
  const last = await chrome.windows.getLastFocused({ windowTypes: ['normal'] }).catch(() => null);
  if (last && last.type === 'normal') return last.id;
  const [any] = await chrome.windows.getAll({ windowTypes: ['normal'] });
  return any?.id ?? null;
}

// The tab opens blank and under control first, so a dialog the page raises while it loads is
// answered (and reported) instead of holding the load up.
async function openTab(session, { url }) {
  const windowId = await targetWindow();
  let tab;
  if (windowId === null) {
    const window = await chrome.windows.create({ url: 'about:blank', focused: false });
    [tab] = window.tabs;
  } else {
    tab = await chrome.tabs.create({ url: 'about:blank', windowId, active: true });
  }
  await adopt(session, tab.id);
  const handle = handleOf(tab.id);
  await control(tab.id);
  const watch = startWatch(tab.id, null);
  let load;
  try {
    const since = navSeq(tab.id);
    await chrome.tabs.update(tab.id, { url });
    load = await waitForLoad(tab.id, since, undefined, true);
  } finally {
    watch.stop();
  }
  const said = (await watch.report()).map((line) => `${line}\n`).join('');
  if (load.state === 'error') {
    return failure(`Tab ${handle}\n${said}The page did not load: ${load.error} for ${url}. The tab stays open in your group; check the address, then navigate the tab to it again or to another URL.`);
  }
  if (load.state === 'closed') return failure(`Tab ${handle}\n${said}The tab was closed while it loaded.`);
  if (load.state === 'timeout') return text(`Tab ${handle}\n${said}The page is still loading after 30 s (${load.url}). Take a snapshot when it is ready.`);
  return text(`Tab ${handle}\n${said}${render(await outline(tab.id))}`);
}

async function tabLine(tabId, mark = '') {
  const tab = await chrome.tabs.get(tabId).catch(() => null);
  return tab ? `${handleOf(tabId)} ${tab.url || tab.pendingUrl} "${tab.title ?? ''}"${mark}` : null;
}

async function listTabs(session) {
  const { owned, shared } = tabsOf(session);
  const lines = [];
  for (const tabId of owned) lines.push(await tabLine(tabId));
  for (const tabId of shared) lines.push(await tabLine(tabId, ' (the user\'s tab, shared with you)'));
  const found = lines.filter(Boolean);
  return text(found.length ? found.join('\n') : 'No tabs');
}

async function snapshot(tabId, { find: query }) {
  const snap = await outline(tabId);
  return text(query === undefined ? render(snap) : find(snap, query));
}

// A tab in front is captured as it is. A tab in the background of a headless browser draws no
// frames to capture; there the capture asks for a frame of the viewport's size itself (which the
// page sees as a resize).
async function capture(tabId, quality, scale = 1) {
  const plain = { format: 'jpeg', quality, fromSurface: true };
  if (scale === 1) {
    try {
      return await send(tabId, 'Page.captureScreenshot', plain, FRONT_SHOT_MS);
    } catch (error) {
      if (!(error instanceof CdpTimeout)) throw error;
    }
  }
  const view = await inFrame(tabId, 0, 'where');
  const clip = { x: view.x, y: view.y, width: view.width, height: view.viewport, scale };
  return send(tabId, 'Page.captureScreenshot', { ...plain, captureBeyondViewport: true, clip });
}

async function screenshot(tabId) {
  let shot;
  for (const [quality, scale] of [[80, 1], [55, 1], [50, 0.5]]) {
    shot = await capture(tabId, quality, scale);
    if (shot.data.length <= IMAGE_CHARS) break;
  }
  return { content: [{ type: 'image', data: shot.data, mimeType: 'image/jpeg' }], isError: false };
}

async function navigate(tabId, { url }) {
  // The page being left may ask (beforeunload); the watch answers and reports it.
  const watch = startWatch(tabId, null);
  try {
    return await load(tabId, url, watch);
  } finally {
    watch.stop();
  }
}

async function load(tabId, url, watch) {
  const since = navSeq(tabId);
  try {
    if (url === 'back') await chrome.tabs.goBack(tabId);
    else if (url === 'forward') await chrome.tabs.goForward(tabId);
    else await chrome.tabs.update(tabId, { url });
  } catch (error) {
    if (url === 'back' || url === 'forward') {
      return failure(`There is no ${url === 'back' ? 'earlier' : 'later'} page in this tab's history. Pass a URL to navigate instead.`);
    }
    throw error;
  }
  const loaded = await waitForLoad(tabId, since);
  const said = (await watch.report()).map((line) => `${line}\n`).join('');
  if (loaded.state === 'error') return failure(`${said}The page did not load: ${loaded.error} for ${loaded.url ?? url}. Check the address, or navigate elsewhere.`);
  if (loaded.state === 'closed') return failure(`${said}The tab was closed while it loaded.`);
  if (loaded.state === 'timeout') return text(`${said}Navigated to ${loaded.url}, which is still loading after 30 s. Take a snapshot when it is ready.`);
  const snap = await outline(tabId);
  return text(`${said}Navigated to ${snap.url}\n${render(snap)}`);
}

const CLOSE_MS = 5000;

// A page that asks before it is left (beforeunload) is answered, so the tab really closes.
async function closeTab(session, tabId, handle) {
  await control(tabId);
  const watch = startWatch(tabId, null);
  try {
    const closed = new Promise((resolve) => {
      const done = (removed) => {
        if (removed !== tabId) return;
        chrome.tabs.onRemoved.removeListener(done);
        clearTimeout(timer);
        resolve(true);
      };
      const timer = setTimeout(() => { chrome.tabs.onRemoved.removeListener(done); resolve(false); }, CLOSE_MS);
      chrome.tabs.onRemoved.addListener(done);
    });
    await chrome.tabs.remove(tabId);
    const gone = await closed || !(await chrome.tabs.get(tabId).catch(() => null));
    const said = (await watch.report()).map((line) => `${line}\n`).join('');
    if (!gone) return failure(`${said}Tab ${handle} did not close: the page kept it open. Take a screenshot to see why.`);
    return text(`${said}Closed ${handle}.`);
  } finally {
    watch.stop();
  }
}

async function disconnect(session) {
  const tabs = forget(session);
  // The tabs stay open for the user, no longer under the agent's control.
  await Promise.all(tabs.map((tabId) => detach(tabId)));
  return text(`Forgot ${tabs.length} tab${tabs.length === 1 ? '' : 's'}.`);
}

const TAB_TOOLS = {
  snapshot: (tabId, args) => snapshot(tabId, args),
  click: (tabId, args) => clickElement(tabId, args.uid).then(text),
  hover: (tabId, args) => hoverElement(tabId, args.uid).then(text),
  fill: (tabId, args) => fillElement(tabId, args.uid, args.value, args.submit === true).then(text),
  select_option: (tabId, args) => selectOption(tabId, args.uid, args.value).then(text),
  press_key: (tabId, args) => pressKey(tabId, args.key).then(text),
  scroll: (tabId, args) => scrollPage(tabId, args).then(text),
  upload_file: (tabId, args) => uploadFile(tabId, args.uid, args.path).then(text),
  screenshot: (tabId) => screenshot(tabId),
  navigate: (tabId, args) => navigate(tabId, args),
};
const READERS = new Set(['snapshot', 'scroll', 'screenshot']);
// Tools that need the DevTools connection (input, dialogs, screenshots).
const CONTROLLED = new Set(['click', 'hover', 'fill', 'select_option', 'press_key', 'upload_file', 'screenshot', 'navigate']);

async function run(command) {
  const { session, name } = command;
  const args = command.args && typeof command.args === 'object' ? command.args : {};
  if (name === 'open_tab') return openTab(session, args);
  if (name === 'list_tabs') return listTabs(session);
  if (name === 'disconnect') return disconnect(session);
  if (name !== 'close_tab' && !TAB_TOOLS[name]) return failure(`Aruv Browser has no tool "${name}". Update the extension and the host to the same version.`);
  const owned = ownedTab(session, args.tab);
  if (owned.why) return failure(owned.why);
  const { tabId } = owned;
  if (name === 'close_tab') return closeTab(session, tabId, args.tab);
  const notes = [];
  if (CONTROLLED.has(name)) await control(tabId);
  // A dialog the page opened on its own since the last action blocks its scripts: answer it first.
  const open = await answerOpenDialog(tabId);
  if (open) notes.push(open);
  // The reading tools answer a dialog that opens while they read, as an action would.
  const watch = READERS.has(name) ? startWatch(tabId, null) : null;
  let result;
  try {
    result = await TAB_TOOLS[name](tabId, args);
    if (watch) notes.push(...(await watch.report()));
  } finally {
    watch?.stop();
  }
  if (notes.length && result.content[0]?.type === 'text') result.content[0].text = `${notes.join('\n')}\n${result.content[0].text}`;
  else if (notes.length) result.content.unshift({ type: 'text', text: notes.join('\n') });
  return result;
}

export async function runCommand(command) {
  try {
    return await run(command);
  } catch (error) {
    if (error instanceof ActionError || error instanceof PageError || error instanceof CdpError) return failure(error.message);
    console.error(command.name, error);
    return failure(`${command.name} failed: ${error?.message ?? error}. Take a snapshot to see the tab's state, then try again.`);
  }
}
