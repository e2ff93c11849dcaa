// A test peer for the native host: connects to it, answers its browser commands through Chrome's
// own APIs (tabs, scripting, captureVisibleTab) and refuses what it does not implement.
const HOST_NAME = 'com.aruv.browser';
const LOAD_TIMEOUT_MS = 30000;

// Tabs each agent session opened, by session id.
const sessionTabs = new Map();
let port = null;

const text = (value) => ({ content: [{ type: 'text', text: value }] });
const failure = (value) => ({ content: [{ type: 'text', text: value }], isError: true });
const handleOf = (tabId) => `t${tabId}`;

function ownedTab(session, handle) {
  const tabs = sessionTabs.get(session);
  const match = /^t(\d+)$/.exec(String(handle));
  if (!tabs || !match || !tabs.has(Number(match[1]))) return null;
  return Number(match[1]);
}

function waitForLoad(tabId) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { chrome.tabs.onUpdated.removeListener(listener); reject(new Error('page load timed out')); }, LOAD_TIMEOUT_MS);
    function listener(id, change) {
      if (id === tabId && change.status === 'complete') {
        clearTimeout(timer);
        chrome.tabs.onUpdated.removeListener(listener);
        resolve();
      }
    }
    chrome.tabs.onUpdated.addListener(listener);
    chrome.tabs.get(tabId).then((tab) => {
      if (tab.status === 'complete' && tab.url && tab.url !== 'about:blank') listener(tabId, { status: 'complete' });
    }).catch(() => {});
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

function connect() {
  port = chrome.runtime.connectNative(HOST_NAME);
  port.onMessage.addListener(async (message) => {
    if (message && typeof message.id === 'number' && typeof message.name === 'string' && !('type' in message)) {
      const result = await answer(message);
      port?.postMessage({ id: message.id, result });
    }
  });
  port.onDisconnect.addListener(() => {
    console.log('native host disconnected:', chrome.runtime.lastError?.message);
    port = null;
  });
}

connect();
