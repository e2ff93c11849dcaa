// What an action opened besides the page itself: JavaScript dialogs (answered here, by the policy
// below), new tabs and popups (adopted into the opener's session), downloads and file choosers.
// An action watches its tab while it runs and reports one line for each.
//
// Dialog policy: alert and beforeunload are accepted. confirm and prompt are answered Cancel the
// first time; the same action repeated on the same element answers OK (a prompt with its default
// text). The report says which answer the page got, so the agent sees it and can repeat to accept.
import { listen, send } from './cdp.js';
import { adopt, handleOf, sessionOwning } from './sessions.js';

const NEW_TAB_LOAD_MS = 8000;
const DOWNLOAD_MS = 10000;
const REPEAT_MS = 5 * 60 * 1000;

// tabId -> the watch of the action running there
const watches = new Map();
// tabId -> { type, message, defaultPrompt } of a dialog that opened while no action ran
const openDialogs = new Map();
// tabId -> { action, message, at } of the last confirm or prompt answered Cancel
const declined = new Map();

const quote = (text) => `"${String(text).replace(/\s+/g, ' ').slice(0, 300)}"`;

// `action` names what raised the dialog (the element's uid, or the key pressed), so a repeat is known.
function answerFor(tabId, dialog, action) {
  if (dialog.type === 'alert' || dialog.type === 'beforeunload') return { accept: true };
  const last = declined.get(tabId);
  if (action && last && last.action === action && last.message === dialog.message && Date.now() - last.at < REPEAT_MS) {
    declined.delete(tabId);
    return { accept: true, promptText: dialog.defaultPrompt ?? '', repeated: true };
  }
  declined.set(tabId, { action, message: dialog.message, at: Date.now() });
  return { accept: false };
}

function describeAnswer(dialog, answer, uid, action) {
  const said = `Dialog ${dialog.type} ${quote(dialog.message)}`;
  if (dialog.type === 'alert') return `${said} accepted (OK).`;
  if (dialog.type === 'beforeunload') return `Dialog beforeunload accepted: the page was left.`;
  const defaultText = quote(dialog.defaultPrompt ?? '');
  if (answer.accept) {
    const got = dialog.type === 'confirm' ? 'OK (the page got true)' : `OK with its default text ${defaultText}`;
    return `${said} answered ${got}, as the action was repeated.`;
  }
  const got = dialog.type === 'confirm' ? 'Cancel (the page got false)' : 'Cancel (the page got null)';
  // A dialog no action raised cannot be raised again on purpose.
  if (!action) return `${said} answered ${got}.`;
  const ok = dialog.type === 'confirm' ? 'OK' : `OK with its default text ${defaultText}`;
  return `${said} answered ${got}. To answer ${ok} instead, repeat this action${uid ? ` on ${uid}` : ''}.`;
}

// Protocol events of every attached tab: a dialog during an action is the action's; one at any
// other time waits for the next command on the tab (or for the user).
export function watchTab(tabId) {
  return listen(tabId, (method, params, sessionId) => {
    // A frame of another site takes its files through its own session.
    const event = { ...params, sessionId };
    if (method === 'Page.javascriptDialogOpening') {
      const watch = watches.get(tabId);
      if (watch) watch.dialog(event);
      else openDialogs.set(tabId, event);
    } else if (method === 'Page.javascriptDialogClosed') {
      openDialogs.delete(tabId);
    } else if (method === 'Page.fileChooserOpened') {
      watches.get(tabId)?.fileChooser(event);
    }
  });
}

// A dialog left open blocks the page's scripts: it is answered before the next command runs.
export async function answerOpenDialog(tabId) {
  const dialog = openDialogs.get(tabId);
  if (!dialog) return null;
  openDialogs.delete(tabId);
  const answer = answerFor(tabId, dialog, null);
  await send(tabId, 'Page.handleJavaScriptDialog', { accept: answer.accept, promptText: answer.promptText ?? '' }, undefined, dialog.sessionId).catch(() => {});
  return `A dialog was open: ${describeAnswer(dialog, answer, null)}`;
}

// Starts watching the tab for one action on `uid` (or none; `action` names it for the dialog
// policy). stop() ends the watch; report() waits (bounded) for new tabs to load and downloads to
// finish and returns the lines.
export function startWatch(tabId, uid, action = uid) {
  const lines = [];
  const newTabs = [];
  const downloads = [];
  const choosers = [];
  const chooserWaiters = new Set();
  const downloadWaiters = new Set();
  const watch = {
    dialog(dialog) {
      const answer = answerFor(tabId, dialog, action);
      lines.push(describeAnswer(dialog, answer, uid, action));
      send(tabId, 'Page.handleJavaScriptDialog', { accept: answer.accept, promptText: answer.promptText ?? '' }, undefined, dialog.sessionId).catch(() => {});
    },
    fileChooser(params) {
      choosers.push(params);
      for (const waiter of chooserWaiters) waiter(params);
    },
    newTab(tabId) { newTabs.push(tabId); },
    download(item) {
      downloads.push(item);
      for (const waiter of downloadWaiters) waiter();
    },
    // A link that turns out to be a download ends its navigation before the download is announced.
    waitForDownload(ms) {
      if (downloads.length) return Promise.resolve();
      return new Promise((resolve) => {
        const done = () => {
          clearTimeout(timer);
          downloadWaiters.delete(done);
          resolve();
        };
        const timer = setTimeout(done, ms);
        downloadWaiters.add(done);
      });
    },
    // Resolves with the next file chooser (or one already opened), or null after `ms`.
    nextChooser(ms) {
      if (choosers.length) return Promise.resolve(choosers.shift());
      return new Promise((resolve) => {
        const done = (value) => {
          clearTimeout(timer);
          chooserWaiters.delete(done);
          if (value) choosers.splice(choosers.indexOf(value), 1);
          resolve(value);
        };
        const timer = setTimeout(() => done(null), ms);
        chooserWaiters.add(done);
      });
    },
    stop() {
      if (watches.get(tabId) === watch) watches.delete(tabId);
    },
    async report() {
      const out = [...lines];
      for (const id of newTabs) out.push(await describeNewTab(id));
      for (const item of downloads) out.push(await describeDownload(item));
      if (choosers.length) {
        out.push(`A file chooser opened${uid ? ` from ${uid}` : ''} and was not shown. To attach a file, use upload_file with that uid and the file's path.`);
      }
      return out;
    },
  };
  watches.set(tabId, watch);
  return watch;
}

async function describeNewTab(tabId) {
  const deadline = Date.now() + NEW_TAB_LOAD_MS;
  let tab = await chrome.tabs.get(tabId).catch(() => null);
  while (tab && tab.status !== 'complete' && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    tab = await chrome.tabs.get(tabId).catch(() => null);
  }
  if (!tab) return `New tab ${handleOf(tabId)} opened and closed again.`;
  const window = await chrome.windows.get(tab.windowId).catch(() => null);
  const where = window?.type === 'popup' ? 'a popup window, yours like your other tabs' : 'your tab group';
  const loading = tab.status === 'complete' ? '' : ' (still loading)';
  return `New tab ${handleOf(tabId)} ${tab.url || tab.pendingUrl} "${tab.title ?? ''}"${loading}, in ${where}. Take a snapshot of it to read it.`;
}

async function describeDownload(item) {
  const deadline = Date.now() + DOWNLOAD_MS;
  let [now] = await chrome.downloads.search({ id: item.id });
  while (now && now.state === 'in_progress' && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    [now] = await chrome.downloads.search({ id: item.id });
  }
  if (!now) return `Download of ${item.url} was removed.`;
  const name = suggestedNames.get(item.id) ?? (now.filename ? now.filename.split(/[\\/]/).pop() : (item.finalUrl ?? item.url).split('/').pop());
  if (now.state === 'complete') return `Download ${name} saved to ${now.filename} (${now.fileSize >= 0 ? now.fileSize : now.bytesReceived} bytes).`;
  if (now.state === 'interrupted') return `Download ${name} failed: ${now.error ?? 'interrupted'}.`;
  return `Download ${name} is still running (${now.bytesReceived} of ${now.totalBytes > 0 ? now.totalBytes : '?'} bytes), saving to ${now.filename || 'the downloads folder'}.`;
}

// A tab opened from a session's tab (a target=_blank link, window.open) joins that session.
chrome.webNavigation.onCreatedNavigationTarget.addListener(async ({ sourceTabId, tabId }) => {
  const session = sessionOwning(sourceTabId);
  if (!session) return;
  await adopt(session, tabId);
  watches.get(sourceTabId)?.newTab(tabId);
});

// The file name the site suggested, which is the one the user knows even where the browser saves
// the file under another name.
const suggestedNames = new Map();
chrome.downloads.onDeterminingFilename.addListener((item, suggest) => {
  suggestedNames.set(item.id, item.filename);
  if (suggestedNames.size > 100) suggestedNames.delete(suggestedNames.keys().next().value);
  // No opinion: Chrome's own choice and the user's settings decide.
  suggest();
});

// Downloads carry no tab: one that starts while an action runs is that action's.
chrome.downloads.onCreated.addListener((item) => {
  for (const watch of watches.values()) watch.download(item);
});
