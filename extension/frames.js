// Running the page scripts (page/) in a tab's frames with chrome.scripting. The scripts are injected
// once per document and keep their state (uids) in the extension's isolated world; later calls only
// run a function against what they left.
const PAGE_FILES = ['page/registry.js', 'page/outline.js', 'page/elements.js', 'page/cursor.js'];

// Runs in the page: one named operation of the page scripts, or a note that they are not there yet.
function pageCall(kind, args) {
  if (!globalThis.aruvElements || !globalThis.aruvOutline || !globalThis.aruvCursor) return { aruvMissing: true };
  if (kind === 'outline') return globalThis.aruvOutline(args.base);
  if (kind === 'cursor') return globalThis.aruvCursor.move(args);
  return globalThis.aruvElements[kind](args);
}

// The reason Chrome gave, as a sentence the agent can act on.
export class PageError extends Error {}

function explain(error) {
  const message = String(error?.message ?? error);
  if (/error page/i.test(message)) return new PageError('The tab shows an error page (the page did not load). Use navigate to load another URL.');
  if (/Cannot access|cannot be scripted|extensions gallery|chrome:\/\//i.test(message)) {
    return new PageError('Extensions cannot read this page (a browser page or a protected site). Use navigate to load an http(s) page.');
  }
  if (/No tab with id|No frame with id|Frame with ID \d+ was removed|was removed/i.test(message)) {
    return new PageError('The page changed while it was being read (it navigated or a frame went away). Take a snapshot.');
  }
  return new PageError(`The page could not be read: ${message}. Take a snapshot to see its state.`);
}

// A page blocked by a dialog or a busy script never answers; this bounds the wait.
const SCRIPT_MS = 12000;

function bounded(promise) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new PageError(`The page did not answer within ${SCRIPT_MS / 1000} s: a dialog may be open or a script may be busy. Take a screenshot to see it, or try again.`)), SCRIPT_MS);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function execute(tabId, target, kind, args) {
  try {
    return await bounded(chrome.scripting.executeScript({ target: { tabId, ...target }, func: pageCall, args: [kind, args] }));
  } catch (error) {
    throw error instanceof PageError ? error : explain(error);
  }
}

// Runs `kind` in the frames of `target` ({allFrames: true} or {frameIds: [...]}) and returns
// [{frameId, result}] for the frames that answered.
export async function inFrames(tabId, target, kind, args = {}) {
  let results = await execute(tabId, target, kind, args);
  const missing = results.filter((r) => r.result?.aruvMissing).map((r) => r.frameId);
  if (missing.length) {
    try {
      await bounded(chrome.scripting.executeScript({ target: { tabId, frameIds: missing }, files: PAGE_FILES }));
    } catch (error) {
      throw error instanceof PageError ? error : explain(error);
    }
    const again = await execute(tabId, { frameIds: missing }, kind, args);
    results = results.filter((r) => !r.result?.aruvMissing).concat(again);
  }
  return results.filter((r) => r.result && !r.result.aruvMissing);
}

// Runs `kind` in one frame and returns its answer.
export async function inFrame(tabId, frameId, kind, args = {}) {
  const [answer] = await inFrames(tabId, { frameIds: [frameId] }, kind, args);
  if (!answer) throw new PageError('That frame is gone: the page changed. Take a snapshot.');
  return answer.result;
}
