// The Aruv Browser service worker: it holds the one native port to the host, answers the host's
// browser commands (tools.js), and relays the side panel's chat, library and workspace messages
// over the same port, adding to each chat turn the block that tells the agent about its tabs.
import { handleOf, share, tabsOf } from './sessions.js';
import { runCommand } from './tools.js';

const HOST_NAME = 'com.aruv.browser';
// The message types a panel may send; anything else would reach the host as a browser reply.
const PANEL_TYPES = new Set(['chat', 'library', 'workspace']);
const HOST_TYPES = new Set(['ready', 'error', 'chat_event', 'library_result', 'workspace_result']);

let port = null;
// Open panels, and what they learn on connecting: whether the host said "ready" or why it went away.
const panels = new Set();
let hostState = { type: 'host', state: 'connecting', message: '' };
let outgoing = Promise.resolve();

function toPanels(message) {
  for (const panel of panels) panel.postMessage(message);
}

function setHostState(state, message = '') {
  hostState = { type: 'host', state, message };
  toPanels(hostState);
}

const actable = (tab) => /^https?:/i.test(tab?.url ?? '');

// The [Browser] block of a chat turn: the tabs this chat's agent controls, and the user's current
// tab, which the agent may act in (it gets a handle, though it stays out of the agent's group).
async function browserContext(chat) {
  const session = `chat-${chat}`;
  const [current] = await chrome.tabs.query({ active: true, lastFocusedWindow: true }).catch(() => []);
  const lines = [];
  for (const tabId of tabsOf(session).owned) {
    const tab = await chrome.tabs.get(tabId).catch(() => null);
    if (!tab) continue;
    const mark = current && current.id === tabId ? ' (the user\'s current tab)' : '';
    lines.push(`${handleOf(tabId)} ${tab.url} "${tab.title}"${mark}`);
  }
  const out = [lines.length ? `Tabs you control:\n${lines.join('\n')}` : 'No tabs opened yet.'];
  if (actable(current) && !tabsOf(session).owned.includes(current.id)) {
    share(session, current.id);
    out.push(`The user's current tab, which you may act in: ${handleOf(current.id)} ${current.url} "${current.title}"`);
  }
  return out.join('\n');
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
  const current = chrome.runtime.connectNative(HOST_NAME);
  port = current;
  current.onMessage.addListener(async (message) => {
    if (message && typeof message.id === 'number' && typeof message.name === 'string' && !('type' in message)) {
      const result = await runCommand(message);
      // A reply for a host that has gone meanwhile has no one to go to.
      if (port === current) current.postMessage({ id: message.id, result });
      return;
    }
    if (!message || !HOST_TYPES.has(message.type)) return;
    if (message.type === 'ready') setHostState('ready');
    else if (message.type === 'error') setHostState('failed', message.message);
    else toPanels(message);
  });
  current.onDisconnect.addListener(() => {
    const reason = chrome.runtime.lastError?.message ?? 'The native host ended.';
    console.log('native host disconnected:', reason);
    if (port === current) port = null;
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

// The toolbar button opens the panel beside the page.
chrome.sidePanel?.setPanelBehavior({ openPanelOnActionClick: true }).catch(() => {});

connect();
