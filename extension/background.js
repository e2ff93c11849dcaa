// A test peer for the native host: connects to it, answers its browser commands through Chrome's
// own APIs (tabs, scripting, captureVisibleTab) and refuses what it does not implement. It also
// relays the side panel's chat, library and workspace messages over the same native port, which
// this worker alone holds.
const HOST_NAME = 'com.aruv.browser';
const LOAD_TIMEOUT_MS = 30000;
// The message types a panel may send; anything else would reach the host as a browser reply.
const PANEL_TYPES = new Set(['chat', 'library', 'workspace']);
const HOST_TYPES = new Set(['ready', 'error', 'chat_event', 'library_result', 'workspace_result']);

// Tabs each agent session opened, by session id.
const sessionTabs = new Map();
let port = null;
// Open panels, and what they learn on connecting: whether the host said "ready" or why it went away.
const panels = new Set();
let hostState = { type: 'host', state: 'connecting', message: '' };
let outgoing = Promise.resolve();

const text = (value) => ({ content: [{ type: 'text', text: value }] });
const failure = (value) => ({ content: [{ type: 'text', text: value }], isError: true });
const handleOf = (tabId) => `t${tabId}`;

function ownedTab(session, handle) {
  const tabs = sessionTabs.get(session);
  const match = /^t(\d+)$/.exec(String(handle));
  if (!tabs || !match || !tabs.has(Number(match[1]))) return null;
  return Number(match[1]);
}

// Resolves once the tab has loaded. The "complete" update may come before the listener is in,
// or be lost to a worker busy elsewhere, so the tab's own state is also read every 250 ms.
function waitForLoad(tabId) {
  return new Promise((resolve, reject) => {
    let last = 'no answer from tabs.get';
    const finish = (error) => {
      clearTimeout(timer);
      clearInterval(poll);
      chrome.tabs.onUpdated.removeListener(listener);
      if (error) reject(error); else resolve();
    };
    const timer = setTimeout(() => finish(new Error(`page load timed out (${last})`)), LOAD_TIMEOUT_MS);
    function listener(id, change) {
      if (id === tabId && change.status === 'complete') finish();
    }
    const check = () => chrome.tabs.get(tabId).then((tab) => {
      last = `status ${tab.status}, url ${tab.url || '-'}, pending ${tab.pendingUrl || '-'}`;
      if (tab.status === 'complete' && tab.url && tab.url !== 'about:blank') finish();
    }).catch((error) => { last = String(error); });
    const poll = setInterval(check, 250);
    chrome.tabs.onUpdated.addListener(listener);
    check();
  });
}

// One line per element worth acting on or reading; interactive ones get a uid the page keeps.
function outlinePage() {
  const lines = [`page "${document.title}"`];
  let next = 1;
  const interactive = 'a[href],button,input,select,textarea,[role=button]';
  for (const element of document.querySelectorAll(`h1,h2,h3,p,li,${interactive}`)) {
    const label = (element.getAttribute('aria-label') || element.innerText || element.value || element.placeholder || '')
      .trim().replace(/\s+/g, ' ').slice(0, 80);
    const role = element.getAttribute('role') || element.tagName.toLowerCase();
    if (element.matches(interactive)) {
      if (!element.dataset.aruvUid) element.dataset.aruvUid = `e${next}`;
      next += 1;
      lines.push(`[${element.dataset.aruvUid}] ${role} "${label}"`);
    } else if (label) {
      lines.push(`${role} "${label}"`);
    }
  }
  return lines.join('\n');
}

async function snapshot(tabId) {
  const [frame] = await chrome.scripting.executeScript({ target: { tabId }, func: outlinePage });
  return frame.result;
}

const commands = {
  async open_tab(session, { url }) {
    const tab = await chrome.tabs.create({ url, active: true });
    if (!sessionTabs.has(session)) sessionTabs.set(session, new Set());
    sessionTabs.get(session).add(tab.id);
    await waitForLoad(tab.id);
    return text(`Tab ${handleOf(tab.id)}\n${await snapshot(tab.id)}`);
  },

  async list_tabs(session) {
    const lines = [];
    for (const tabId of sessionTabs.get(session) ?? []) {
      const tab = await chrome.tabs.get(tabId).catch(() => null);
      if (tab) lines.push(`${handleOf(tabId)} ${tab.url} "${tab.title}"`);
    }
    return text(lines.length ? lines.join('\n') : 'No tabs');
  },

  async navigate(session, { tab, url }, tabId) {
    if (url === 'back') await chrome.tabs.goBack(tabId);
    else if (url === 'forward') await chrome.tabs.goForward(tabId);
    else await chrome.tabs.update(tabId, { url });
    await waitForLoad(tabId);
    return text(`Tab ${tab}\n${await snapshot(tabId)}`);
  },

  async snapshot(session, args, tabId) {
    return text(await snapshot(tabId));
  },

  async screenshot(session, args, tabId) {
    const tab = await chrome.tabs.update(tabId, { active: true });
    await chrome.windows.update(tab.windowId, { focused: true });
    const url = await chrome.tabs.captureVisibleTab(tab.windowId, { format: 'jpeg', quality: 80 });
    return { content: [{ type: 'image', data: url.slice(url.indexOf(',') + 1), mimeType: 'image/jpeg' }] };
  },

  async close_tab(session, { tab }, tabId) {
    await chrome.tabs.remove(tabId);
    sessionTabs.get(session)?.delete(tabId);
    return text(`Closed ${tab}`);
  },

  async disconnect(session) {
    sessionTabs.delete(session);
    return text('ok');
  },
};

async function answer(command) {
  const run = commands[command.name];
  if (!run) return failure(`${command.name} is not implemented by the test extension`);
  const args = command.args ?? {};
  let tabId;
  if ('tab' in args) {
    tabId = ownedTab(command.session, args.tab);
    if (tabId === null) return failure(`Unknown tab ${args.tab}`);
  }
  try {
    return await run(command.session, args, tabId);
  } catch (error) {
    return failure(`${command.name} failed: ${error.message}`);
  }
}

function toPanels(message) {
  for (const panel of panels) panel.postMessage(message);
}

function setHostState(state, message = '') {
  hostState = { type: 'host', state, message };
  toPanels(hostState);
}

// The [Browser] block of a chat turn: the tabs this chat's agent controls, the user's current one marked.
async function browserContext(chat) {
  const [current] = await chrome.tabs.query({ active: true, lastFocusedWindow: true }).catch(() => []);
  const lines = [];
  for (const tabId of sessionTabs.get(`chat-${chat}`) ?? []) {
    const tab = await chrome.tabs.get(tabId).catch(() => null);
    if (!tab) continue;
    const mark = current && current.id === tabId ? ' (the user\'s current tab)' : '';
    lines.push(`${handleOf(tabId)} ${tab.url} "${tab.title}"${mark}`);
  }
  return lines.length ? `Tabs you control:\n${lines.join('\n')}` : 'No tabs opened yet.';
}

async function fromPanel(message) {
  if (!port && (message?.type === 'reconnect' || PANEL_TYPES.has(message?.type))) connect();
  if (!message || !PANEL_TYPES.has(message.type)) return;
  if (message.type === 'chat' && message.action === 'send' && typeof message.context !== 'string') {
    message = { ...message, context: await browserContext(message.chat) };
  }
  port?.postMessage(message);
}

function connect() {
  setHostState('connecting');
  port = chrome.runtime.connectNative(HOST_NAME);
  port.onMessage.addListener(async (message) => {
    if (message && typeof message.id === 'number' && typeof message.name === 'string' && !('type' in message)) {
      const result = await answer(message);
      port?.postMessage({ id: message.id, result });
      return;
    }
    if (!message || !HOST_TYPES.has(message.type)) return;
    if (message.type === 'ready') setHostState('ready');
    else if (message.type === 'error') setHostState('failed', message.message);
    else toPanels(message);
  });
  port.onDisconnect.addListener(() => {
    const reason = chrome.runtime.lastError?.message ?? 'The native host ended.';
    console.log('native host disconnected:', reason);
    port = null;
    if (hostState.state !== 'failed') setHostState('disconnected', reason);
  });
}

chrome.runtime.onConnect.addListener((panel) => {
  if (panel.name !== 'panel' || panel.sender?.id !== chrome.runtime.id) return;
  panels.add(panel);
  panel.postMessage(hostState);
  // One at a time, so a stop never overtakes the send it stops while that send gathers its context.
  panel.onMessage.addListener((message) => { outgoing = outgoing.then(() => fromPanel(message)).catch(() => {}); });
  panel.onDisconnect.addListener(() => panels.delete(panel));
});

// With a window, the toolbar button opens the panel beside the page.
chrome.sidePanel?.setPanelBehavior({ openPanelOnActionClick: true }).catch(() => {});

connect();
