// The tabs of each agent session. A session's tabs share one Chrome tab group per window, titled
// and coloured after the session, so the user sees which agent owns which tabs. A handle ("t" and
// Chrome's tab id) stays valid for the session's life; a tab is the session's until it closes or
// the session disconnects. A chat may also act in the user's current tab, which it does not group.
const COLORS = ['blue', 'red', 'yellow', 'green', 'pink', 'purple', 'cyan', 'orange'];

// session -> { tabs, shared, closed: Sets of tab ids; groups: Map<windowId, groupId> }
const sessions = new Map();
// tabId -> session
const owners = new Map();

export const handleOf = (tabId) => `t${tabId}`;

function tabIdOf(handle) {
  const match = /^t(\d{1,15})$/.exec(String(handle));
  return match ? Number(match[1]) : null;
}

function sessionOf(session) {
  if (!sessions.has(session)) sessions.set(session, { tabs: new Set(), shared: new Set(), closed: new Set(), groups: new Map() });
  return sessions.get(session);
}

function hash(text) {
  let value = 0;
  for (const char of text) value = (value * 31 + char.charCodeAt(0)) >>> 0;
  return value;
}

// "Aruv chat 3f2a" for a side-panel chat, "Aruv 1b9c" for an agent connection.
function groupTitle(session) {
  const chat = /^chat-(.*)$/.exec(session);
  return chat ? `Aruv chat ${chat[1].slice(-4)}` : `Aruv ${session.slice(0, 4)}`;
}

const groupColor = (session) => COLORS[hash(session) % COLORS.length];

// The session's tab of `handle`, or null with the reason in `why`.
export function ownedTab(session, handle) {
  const tabId = tabIdOf(handle);
  const entry = sessions.get(session);
  if (tabId !== null && entry && (entry.tabs.has(tabId) || entry.shared.has(tabId))) return { tabId };
  if (tabId !== null && entry?.closed.has(tabId)) {
    return { why: `Tab ${handle} was closed. Use list_tabs to see your tabs, or open_tab to open one.` };
  }
  if (tabId !== null && owners.has(tabId)) {
    return { why: `Tab ${handle} belongs to another agent session. Use list_tabs to see your tabs, or open_tab to open one.` };
  }
  return { why: `Tab ${handle} is not one of your tabs. Use list_tabs to see your tabs, or open_tab to open one.` };
}

// Puts a tab in the session's group of its window (made when missing); a tab in a popup window
// cannot be grouped and stays where it is.
export async function adopt(session, tabId) {
  const entry = sessionOf(session);
  entry.tabs.add(tabId);
  entry.shared.delete(tabId);
  owners.set(tabId, session);
  const tab = await chrome.tabs.get(tabId).catch(() => null);
  if (!tab) return;
  const window = await chrome.windows.get(tab.windowId).catch(() => null);
  if (!window || window.type !== 'normal') return;
  let groupId = entry.groups.get(tab.windowId);
  if (groupId !== undefined && !(await chrome.tabGroups.get(groupId).catch(() => null))) groupId = undefined;
  try {
    if (groupId === undefined) {
      groupId = await chrome.tabs.group({ tabIds: [tabId], createProperties: { windowId: tab.windowId } });
      entry.groups.set(tab.windowId, groupId);
      await chrome.tabGroups.update(groupId, { title: groupTitle(session), color: groupColor(session) });
    } else if (tab.groupId !== groupId) {
      await chrome.tabs.group({ tabIds: [tabId], groupId });
    }
  } catch (error) {
    // A tab being dragged cannot be grouped; it is the session's all the same.
    console.warn('could not group tab', tabId, error.message);
  }
}

// A tab the session may act in without owning it: the user's current tab in a chat.
export function share(session, tabId) {
  const entry = sessionOf(session);
  if (!entry.tabs.has(tabId)) entry.shared.add(tabId);
}

export function tabsOf(session) {
  const entry = sessions.get(session);
  return entry ? { owned: [...entry.tabs], shared: [...entry.shared] } : { owned: [], shared: [] };
}

export const sessionOwning = (tabId) => owners.get(tabId) ?? null;

// Forgets a session: its tabs stay open, in their group, for the user.
export function forget(session) {
  const entry = sessions.get(session);
  if (!entry) return [];
  for (const tabId of entry.tabs) owners.delete(tabId);
  sessions.delete(session);
  return [...entry.tabs];
}

chrome.tabs.onRemoved.addListener((tabId) => {
  owners.delete(tabId);
  for (const entry of sessions.values()) {
    if (entry.tabs.delete(tabId) || entry.shared.delete(tabId)) entry.closed.add(tabId);
  }
});
