// The Chrome DevTools protocol on a tab, through chrome.debugger: trusted input, screenshots of
// tabs that are not in front, dialogs and file choosers. One attachment per tab, made when first
// needed and kept while the tab belongs to a session; listeners see the tab's protocol events.
const VERSION = '1.3';
const COMMAND_MS = 15000;
const attached = new Map();
const listeners = new Map();

export class CdpError extends Error {}

// tabId -> the protocol sessions of the tab's frames that run in processes of their own (a frame
// of another site): their file choosers are theirs to intercept and answer.
const frameSessions = new Map();
// What a frame's session tells the listeners: its file choosers. Its loads and navigations are the
// frame's own, not the tab's, and the tab's page reports the frame's dialogs itself.
const FRAME_EVENTS = new Set(['Page.fileChooserOpened']);

chrome.debugger.onEvent.addListener((source, method, params) => {
  const { tabId, sessionId } = source;
  if (method === 'Target.attachedToTarget') {
    frameAttached(tabId, params ?? {});
    return;
  }
  if (method === 'Target.detachedFromTarget') {
    frameSessions.get(tabId)?.delete(params?.sessionId);
    return;
  }
  if (sessionId && !FRAME_EVENTS.has(method)) return;
  for (const listener of listeners.get(tabId) ?? []) listener(method, params ?? {}, sessionId ?? null);
});

chrome.debugger.onDetach.addListener((source, reason) => {
  attached.delete(source.tabId);
  frameSessions.delete(source.tabId);
  for (const listener of listeners.get(source.tabId) ?? []) listener('Aruv.detached', { reason });
});

// A frame in a process of its own gets a session: the Page domain, so its file choosers are
// reported, and the same attachment of the frames it holds in turn.
async function frameAttached(tabId, { sessionId, targetInfo }) {
  if (!sessionId || targetInfo?.type !== 'iframe') return;
  if (!frameSessions.has(tabId)) frameSessions.set(tabId, new Set());
  frameSessions.get(tabId).add(sessionId);
  const session = { tabId, sessionId };
  await chrome.debugger.sendCommand(session, 'Page.enable').catch(() => {});
  await chrome.debugger.sendCommand(session, 'Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: true }).catch(() => {});
}

export class CdpTimeout extends CdpError {}

function bounded(promise, what, ms) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new CdpTimeout(`${what} did not answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function attach(tabId) {
  try {
    await chrome.debugger.attach({ tabId }, VERSION);
  } catch (error) {
    if (!/already attached/i.test(error.message)) {
      throw new CdpError(`Aruv Browser cannot control this tab (${error.message}). Close DevTools on it if it is open, or use another tab.`);
    }
  }
  await chrome.debugger.sendCommand({ tabId }, 'Page.enable');
  // Frames of other sites run in processes of their own, each its own protocol target.
  await chrome.debugger.sendCommand({ tabId }, 'Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: true }).catch(() => {});
  // Requests are counted to tell when the page's own fetches after an action are done; no bodies kept.
  await chrome.debugger.sendCommand({ tabId }, 'Network.enable', { maxTotalBufferSize: 0, maxResourceBufferSize: 0 }).catch(() => {});
  // A tab that is not in front still takes focus and typed text, as the user's front tab would.
  await chrome.debugger.sendCommand({ tabId }, 'Emulation.setFocusEmulationEnabled', { enabled: true }).catch(() => {});
}

export function ensureAttached(tabId) {
  if (!attached.has(tabId)) {
    const ready = attach(tabId).catch((error) => {
      attached.delete(tabId);
      throw error;
    });
    attached.set(tabId, ready);
  }
  return attached.get(tabId);
}

// Sends to the tab's page, or with `sessionId` to one of its frames' own sessions.
export async function send(tabId, method, params = {}, ms = COMMAND_MS, sessionId = null) {
  await ensureAttached(tabId);
  try {
    return await bounded(chrome.debugger.sendCommand(sessionId ? { tabId, sessionId } : { tabId }, method, params), method, ms);
  } catch (error) {
    if (error instanceof CdpError) throw error;
    throw new CdpError(`${method} failed: ${error.message}`);
  }
}

// Sends to the tab's page and to each of its frames' own sessions; a frame that went meanwhile
// is no failure.
export async function sendToAll(tabId, method, params = {}) {
  await send(tabId, method, params);
  await Promise.all([...(frameSessions.get(tabId) ?? [])].map((sessionId) => send(tabId, method, params, COMMAND_MS, sessionId).catch(() => {})));
}

// Adds a listener for the tab's protocol events (method, params, and the frame's session when a
// frame of its own sent it); returns the function that removes it.
export function listen(tabId, listener) {
  if (!listeners.has(tabId)) listeners.set(tabId, new Set());
  listeners.get(tabId).add(listener);
  return () => listeners.get(tabId)?.delete(listener);
}

export async function detach(tabId) {
  if (!attached.has(tabId)) return;
  attached.delete(tabId);
  frameSessions.delete(tabId);
  await chrome.debugger.detach({ tabId }).catch(() => {});
}

