// Waiting for a tab to settle: its top-level navigations as webNavigation reports them (started,
// committed, completed or failed), and the document going quiet after an action. Every wait has a
// bound; a wait that runs out says so instead of failing.
import { inFrame } from './frames.js';

const LOAD_MS = 30000;
const ACTION_NAV_MS = 15000;
const QUIET_MS = 200;
const QUIET_MAX_MS = 2500;
// Long enough for a click's navigation to have begun, so a page that is about to unload is not read.
const NAV_GRACE_MS = 120;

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
export async function waitForLoad(tabId, since, ms = LOAD_MS) {
  const ended = (nav) => (nav.seq > since && nav.state !== 'loading' ? { state: nav.state, error: nav.error, url: nav.url } : null);
  const poll = setInterval(async () => {
    const tab = await chrome.tabs.get(tabId).catch(() => null);
    if (!tab) changed(tabId);
  }, 500);
  try {
    const result = await waitFor(tabId, (nav) => ended(nav) ?? (navs.has(tabId) ? null : { state: 'closed' }), ms);
    if (result) return result;
    const tab = await chrome.tabs.get(tabId).catch(() => null);
    if (!tab) return { state: 'closed' };
    if (tab.status === 'complete' && entry(tabId).seq <= since) return { state: 'complete', url: tab.url };
    return { state: 'timeout', url: tab.url };
  } finally {
    clearInterval(poll);
  }
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// After an action: a navigation it started is waited for; otherwise the document of `frameId` (and
// the top one) until it has been quiet for a moment. Returns { navigated, load } or { quiet }.
export async function settle(tabId, since, frameId = 0) {
  const started = await waitFor(tabId, (nav) => nav.seq > since || null, NAV_GRACE_MS);
  if (!started) {
    const frames = frameId === 0 ? [0] : [frameId, 0];
    const quiet = Promise.all(frames.map((id) => inFrame(tabId, id, 'quiet', { quietMs: QUIET_MS, maxMs: QUIET_MAX_MS }).catch(() => null)));
    // A navigation that starts while the page is being watched ends the watch.
    const navigation = waitFor(tabId, (nav) => nav.seq > since || null, QUIET_MAX_MS + 500);
    const first = await Promise.race([quiet.then(() => 'quiet'), navigation.then((n) => (n ? 'navigated' : 'quiet'))]);
    if (first === 'quiet' && entry(tabId).seq <= since) return { quiet: true };
  }
  const load = await waitForLoad(tabId, since, ACTION_NAV_MS);
  return { navigated: true, load };
}

export { pause };
