// The Chrome DevTools protocol on a tab, through chrome.debugger: trusted input, screenshots of
// tabs that are not in front, dialogs and file choosers. One attachment per tab, made when first
// needed and kept while the tab belongs to a session; listeners see the tab's protocol events.
const VERSION = '1.3';
const COMMAND_MS = 15000;
const attached = new Map();
const listeners = new Map();

export class CdpError extends Error {}

chrome.debugger.onEvent.addListener((source, method, params) => {
  for (const listener of listeners.get(source.tabId) ?? []) listener(method, params ?? {});
});

chrome.debugger.onDetach.addListener((source, reason) => {
  attached.delete(source.tabId);
  for (const listener of listeners.get(source.tabId) ?? []) listener('Aruv.detached', { reason });
});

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

export async function send(tabId, method, params = {}, ms = COMMAND_MS) {
  await ensureAttached(tabId);
  try {
    return await bounded(chrome.debugger.sendCommand({ tabId }, method, params), method, ms);
  } catch (error) {
    if (error instanceof CdpError) throw error;
    throw new CdpError(`${method} failed: ${error.message}`);
  }
}

// Adds a listener for the tab's protocol events; returns the function that removes it.
export function listen(tabId, listener) {
  if (!listeners.has(tabId)) listeners.set(tabId, new Set());
  listeners.get(tabId).add(listener);
  return () => listeners.get(tabId)?.delete(listener);
}

export async function detach(tabId) {
  if (!attached.has(tabId)) return;
  attached.delete(tabId);
  await chrome.debugger.detach({ tabId }).catch(() => {});
}

