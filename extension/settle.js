// Waiting for a tab to settle: its top-level navigations as webNavigation reports them (started,
// committed, completed or failed), and the document going quiet after an action. Every wait has a
// bound; a wait that runs out says so instead of failing.
import { listen } from './cdp.js';
import { inFrame } from './frames.js';

const LOAD_MS = 30000;
const ACTION_NAV_MS = 15000;
const QUIET_MS = 200;
const QUIET_MAX_MS = 2500;
// Long enough for a click's navigation to have begun, so a page that is about to unload is not read.
const NAV_GRACE_MS = 120;

// After the document went quiet, requests the action started may still bring an update.
const NETWORK_MAX_MS = 5000;
// Streams never end; they do not hold an action up.
const STREAMS = new Set(['EventSource', 'WebSocket', 'Ping', 'CSPViolationReport', 'Media']);

// tabId -> Map(requestId -> start time in ms)
const requests = new Map();

// Counts the tab's requests in flight from its protocol events; returns the function that stops.
export function trackRequests(tabId) {
  const open = new Map();
  requests.set(tabId, open);
  const stop = listen(tabId, (method, params) => {
    if (method === 'Network.requestWillBeSent' && !STREAMS.has(params.type)) {
      open.set(params.requestId, Date.now());
      // Requests whose end was never reported must not pile up.
      if (open.size > 500) open.delete(open.keys().next().value);
    }
    else if (method === 'Network.loadingFinished' || method === 'Network.loadingFailed') open.delete(params.requestId);
    else if (method === 'Aruv.detached') open.clear();
    else return;
    changed(tabId);
  });
  return stop;
}

const pendingSince = (tabId, startedAt) => [...(requests.get(tabId)?.values() ?? [])].some((at) => at >= startedAt);

// tabId -> { seq, state: 'loading' | 'complete' | 'error', error, url, waiters }
const navs = new Map();

function entry(tabId) {
  if (!navs.has(tabId)) navs.set(tabId, { seq: 0, state: 'none', error: null, url: null, waiters: new Set() });
  return navs.get(tabId);
}

function changed(tabId) {
  for (const waiter of entry(tabId).waiters) waiter();
}

chrome.webNavigation.onBeforeNavigate.addListener(({ tabId, frameId, url }) => {
  if (frameId !== 0) return;
  const nav = entry(tabId);
  nav.seq += 1;
  nav.state = 'loading';
  nav.error = null;
  nav.url = url;
  changed(tabId);
});
chrome.webNavigation.onCommitted.addListener(({ tabId, frameId, url }) => {
  if (frameId !== 0) return;
  const nav = entry(tabId);
  nav.url = url;
  nav.committed = nav.seq;
  changed(tabId);
});
chrome.webNavigation.onCompleted.addListener(({ tabId, frameId }) => {
  if (frameId !== 0) return;
  entry(tabId).state = 'complete';
  changed(tabId);
});
chrome.webNavigation.onErrorOccurred.addListener(({ tabId, frameId, error }) => {
  if (frameId !== 0) return;
  const nav = entry(tabId);
  nav.state = 'error';
  nav.error = error;
  changed(tabId);
});
chrome.tabs.onRemoved.addListener((tabId) => {
  changed(tabId);
  navs.delete(tabId);
  requests.delete(tabId);
});

export const navSeq = (tabId) => entry(tabId).seq;
export const navState = (tabId) => ({ ...entry(tabId), waiters: undefined });

// Resolves when `test()` holds, re-checked on every navigation event of the tab, or with null at
// the bound.
function waitFor(tabId, test, ms) {
  return new Promise((resolve) => {
    const nav = entry(tabId);
    const check = () => {
      const answer = test(nav);
      if (answer) finish(answer);
    };
    const finish = (answer) => {
      clearTimeout(timer);
      nav.waiters.delete(check);
      resolve(answer);
    };
    const timer = setTimeout(() => finish(null), ms);
    nav.waiters.add(check);
    check();
  });
}

// Waits for the navigation after sequence number `since` to end. The tab's own status is the
// fallback for a load that ended before the worker saw it start.
// With `fromBlank`, the tab started on about:blank, whose own load does not count.
export async function waitForLoad(tabId, since, ms = LOAD_MS, fromBlank = false) {
  const ended = (nav) => (nav.seq > since && nav.state !== 'loading' && !(fromBlank && nav.url === 'about:blank')
    ? { state: nav.state, error: nav.error, url: nav.url } : null);
  const poll = setInterval(async () => {
    const tab = await chrome.tabs.get(tabId).catch(() => null);
    if (!tab) changed(tabId);
  }, 500);
  try {
    const result = await waitFor(tabId, (nav) => ended(nav) ?? (navs.has(tabId) ? null : { state: 'closed' }), ms);
    if (result) return result;
    const tab = await chrome.tabs.get(tabId).catch(() => null);
    if (!tab) return { state: 'closed' };
    if (tab.status === 'complete' && entry(tabId).seq <= since && !(fromBlank && tab.url === 'about:blank')) return { state: 'complete', url: tab.url };
    return { state: 'timeout', url: tab.url };
  } finally {
    clearInterval(poll);
  }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves 'quiet' once the documents of `frames` have not changed for a moment, or 'navigated'
// when a navigation after `since` starts first.
async function quietOrNavigated(tabId, since, frames, quietMs, maxMs) {
  const quiet = Promise.all(frames.map((id) => inFrame(tabId, id, 'quiet', { quietMs, maxMs }).catch(() => null)));
  const navigation = waitFor(tabId, (nav) => nav.seq > since || null, maxMs + 500);
  const first = await Promise.race([quiet.then(() => 'quiet'), navigation.then((n) => (n ? 'navigated' : 'quiet'))]);
  return first === 'quiet' && entry(tabId).seq <= since ? 'quiet' : 'navigated';
}

// After an action that began at `startedAt`: a navigation it started is waited for; otherwise the
// document of `frameId` (and the top one) until it has been quiet for a moment and the requests
// the action started have ended. Returns { navigated, load } or { quiet }.
export async function settle(tabId, since, frameId = 0, startedAt = Date.now()) {
  const started = await waitFor(tabId, (nav) => nav.seq > since || null, NAV_GRACE_MS);
  if (!started) {
    const frames = frameId === 0 ? [0] : [frameId, 0];
    let state = await quietOrNavigated(tabId, since, frames, QUIET_MS, QUIET_MAX_MS);
    if (state === 'quiet' && pendingSince(tabId, startedAt)) {
      const left = Math.max(0, startedAt + NETWORK_MAX_MS - Date.now());
      await waitFor(tabId, (nav) => nav.seq > since || !pendingSince(tabId, startedAt) || null, left);
      // What the answers brought in.
      state = await quietOrNavigated(tabId, since, frames, QUIET_MS / 2, QUIET_MAX_MS / 2);
    }
    if (state === 'quiet') return { quiet: true };
  }
  const load = await waitForLoad(tabId, since, ACTION_NAV_MS);
  return { navigated: true, load };
}

export { pause };
