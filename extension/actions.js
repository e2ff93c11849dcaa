// The actions on a tab's elements: each scrolls its element into view, moves the visible cursor
// there, acts with trusted input through the DevTools protocol, waits for the page to settle and
// reports what changed: the new page after a navigation, or the outline lines that appeared,
// went or changed, plus whatever the action opened (dialogs, tabs, downloads, file choosers).
import { send, sendToAll } from './cdp.js';
import { startWatch } from './events.js';
import { inFrame } from './frames.js';
import { keyEvents, parseChord } from './keys.js';
import { navSeq, navState, pause, settle } from './settle.js';
import { diff, frameLink, outline, parseUid, render } from './snapshot.js';

const CHOOSER_MS = 4000;
const OPEN_LIST_MS = 1500;
const DOWNLOAD_START_MS = 2000;

export class ActionError extends Error {}

const gone = (uid) => new ActionError(`Element ${uid} is not on the page: it is gone (the page changed) or the uid is not from this tab's current page. Take a snapshot.`);

// "[e5] button "Save"": the element's uid, role and name, without its states.
const ROLE_AND_NAME = /^\S+(?: "(?:[^"\\]|\\.)*")?/;
const describe = (line, uid) => (line ? `[${line.uid}] ${ROLE_AND_NAME.exec(line.text)[0]}` : `[${uid}]`);

// Whether the outline showed the element as disabled (a state word, not text inside a value).
const shownDisabled = (line) => Boolean(line)
  && /(?:^| )disabled(?: |$)/.test(line.text.slice(ROLE_AND_NAME.exec(line.text)[0].length).replace(/"(?:[^"\\]|\\.)*"/g, '""'));

// The element of `uid` scrolled into view: its frame, local uid, outline line and centre in the
// top frame's viewport coordinates.
async function locate(tabId, uid, snap) {
  const parsed = parseUid(uid);
  if (!parsed) throw new ActionError(`"${uid}" is not a uid. Uids look like e42 (or f3e42 inside a frame) and come from a snapshot.`);
  if (!snap.frames.has(parsed.frameId)) throw gone(uid);
  const line = snap.lines.find((l) => l.uid === uid) ?? null;
  const chain = frameChain(tabId, parsed.frameId);
  if (!chain) throw gone(uid);
  // Frames first, top down, so the element's own scroll happens in a frame that is in view.
  for (const [child, parent] of chain) await inFrame(tabId, parent, 'frameBox', { index: frameLink(tabId, child).index, scroll: true });
  const found = await inFrame(tabId, parsed.frameId, 'locate', { uid: parsed.local });
  if (found.error === 'gone') throw gone(uid);
  if (found.error === 'invisible') {
    return { ...parsed, uid, line, invisible: true };
  }
  let x = found.rect.x + found.rect.width / 2;
  let y = found.rect.y + found.rect.height / 2;
  for (const [child, parent] of chain.slice().reverse()) {
    const offset = await inFrame(tabId, parent, 'frameBox', { index: frameLink(tabId, child).index });
    if (offset.error) throw gone(uid);
    x += offset.x;
    y += offset.y;
  }
  return { ...parsed, uid, line, x, y, covered: found.covered };
}

// [child, parent] pairs from the top frame down to the element's frame, as the latest outline
// linked them; null when a frame on the way is not known.
function frameChain(tabId, frameId) {
  const chain = [];
  let current = frameId;
  while (current !== 0) {
    const link = frameLink(tabId, current);
    if (!link || chain.length > 20) return null;
    chain.unshift([current, link.parentFrameId]);
    current = link.parentFrameId;
  }
  return chain;
}

// Moves the drawn cursor and the mouse. A tab in the background delivers mouse moves only with its
// next frame, which may be long in coming: the move is awaited only when it is the whole action
// (hover); otherwise the press that follows delivers it, in order, at once.
async function moveCursor(tabId, target, { press = false, awaitMove = false } = {}) {
  const { glideMs } = await inFrame(tabId, 0, 'cursor', { x: target.x, y: target.y, press }).catch(() => ({ glideMs: 0 }));
  // The user sees the cursor arrive before the input lands.
  if (glideMs) await pause(Math.min(glideMs, 120));
  const moved = send(tabId, 'Input.dispatchMouseEvent', { type: 'mouseMoved', x: target.x, y: target.y, button: 'none', buttons: 0 });
  if (awaitMove) await moved;
  else moved.catch(() => {});
}

function visibleTarget(target) {
  if (target.invisible) {
    throw new ActionError(`Element ${target.uid} takes no space on the screen (hidden or zero-sized), so it cannot be clicked. Take a snapshot to find a visible element.`);
  }
  return target;
}

async function click(tabId, target) {
  visibleTarget(target);
  await moveCursor(tabId, target, { press: true });
  const at = { x: target.x, y: target.y, button: 'left', clickCount: 1 };
  await send(tabId, 'Input.dispatchMouseEvent', { ...at, type: 'mousePressed', buttons: 1 });
  await send(tabId, 'Input.dispatchMouseEvent', { ...at, type: 'mouseReleased', buttons: 0 });
}

async function pressChord(tabId, chord) {
  for (const event of keyEvents(chord)) await send(tabId, 'Input.dispatchKeyEvent', event);
}

// Runs one action: `perform(target, watch)` acts and returns the headline.
async function runAction(tabId, uid, perform, action = uid) {
  const startedAt = Date.now();
  const before = await outline(tabId);
  const since = navSeq(tabId);
  const committedBefore = navState(tabId).committed;
  const watch = startWatch(tabId, uid, action);
  let headline;
  let frameId = 0;
  try {
    // In every frame's process: a file input in a frame of another site must not open the
    // system's dialog either.
    await sendToAll(tabId, 'Page.setInterceptFileChooserDialog', { enabled: true });
    const target = uid ? await locate(tabId, uid, before) : null;
    frameId = target?.frameId ?? 0;
    headline = await perform(target, watch);
    const settled = await settle(tabId, since, frameId, startedAt);
    // A link that turned out to be a download starts a navigation that never commits.
    const aborted = settled.navigated && settled.load?.state === 'error' && navState(tabId).committed === committedBefore;
    if (aborted) await watch.waitForDownload(DOWNLOAD_START_MS);
    watch.stop();
    const opened = await watch.report();
    const navigated = settled.navigated && !aborted;
    return [headline, ...opened, ...(await changes(tabId, before, settled, navigated))].join('\n');
  } finally {
    watch.stop();
    await sendToAll(tabId, 'Page.setInterceptFileChooserDialog', { enabled: false }).catch(() => {});
  }
}

async function changes(tabId, before, settled, navigated) {
  if (navigated) {
    const { load } = settled;
    if (load.state === 'error') return [`The page began to load ${load.url} and failed: ${load.error}.`];
    if (load.state === 'timeout') return [`Navigated to ${load.url}, which is still loading after 15 s. Take a snapshot when it is ready.`];
    if (load.state === 'closed') return ['The tab closed itself.'];
    const after = await outline(tabId);
    return [`Navigated to ${after.url}`, render(after)];
  }
  const after = await outline(tabId);
  const lines = [];
  if (after.url !== before.url) lines.push(`The address is now ${after.url} (same page).`);
  if (after.title !== before.title) lines.push(`The title is now "${after.title}".`);
  const changed = diff(before, after);
  if (changed.length) lines.push('Changes on the page:', ...changed);
  else lines.push('No change on the page.');
  return lines;
}

export function clickElement(tabId, uid) {
  return runAction(tabId, uid, async (target) => {
    await click(tabId, target);
    const covered = target.covered ? ` (another element was on top of it: "${target.covered}")` : '';
    // The click still goes through (an aria-disabled element may act on it), but a page that
    // ignores it should not leave the agent wondering why.
    const disabled = shownDisabled(target.line) ? '. It is disabled, so the page may ignore clicks on it: take a snapshot to see what enables it' : '';
    return `Clicked ${describe(target.line, target.uid)}${covered}${disabled}`;
  });
}

export function hoverElement(tabId, uid) {
  return runAction(tabId, uid, async (target) => {
    visibleTarget(target);
    await moveCursor(tabId, target, { awaitMove: true });
    return `Hovered over ${describe(target.line, target.uid)}`;
  });
}

const FILL_ERRORS = {
  disabled: (uid) => `Element ${uid} is disabled, so it takes no text. Take a snapshot to see what enables it.`,
  readonly: (uid) => `Element ${uid} is read-only, so it takes no text.`,
  not_fillable: (uid, what) => `Element ${uid} is a ${what}, not a text field; fill works on inputs, text areas and editable areas. Use click or select_option for it.`,
  rejected: (uid, what) => `Element ${uid} did not accept that value (it kept "${what}"). Check the format the field expects, for example 2026-03-14 for a date or #ff0000 for a colour.`,
};

export function fillElement(tabId, uid, value, submit) {
  return runAction(tabId, uid, async (target) => {
    let prepared = await inFrame(tabId, target.frameId, 'prepareFill', { uid: target.local });
    if (prepared.error === 'gone') throw gone(uid);
    if (prepared.error) throw new ActionError(FILL_ERRORS[prepared.error](uid, prepared.what));
    if (prepared.kind === 'value') {
      if (!target.invisible) await moveCursor(tabId, target);
      const set = await inFrame(tabId, target.frameId, 'setValue', { uid: target.local, value });
      if (set.error === 'gone') throw gone(uid);
      if (set.error) throw new ActionError(FILL_ERRORS.rejected(uid, set.value));
    } else {
      // A click first, as a user would: it focuses the field in its frame and runs the page's own
      // focus handling; then the content is selected and replaced by typed text.
      if (!target.invisible) await click(tabId, target);
      prepared = await inFrame(tabId, target.frameId, 'prepareFill', { uid: target.local });
      if (prepared.error) throw new ActionError(FILL_ERRORS[prepared.error]?.(uid, prepared.what) ?? gone(uid).message);
      const { value: before } = await inFrame(tabId, target.frameId, 'valueOf', { uid: target.local });
      if (value === '') {
        if (!prepared.empty) await inFrame(tabId, target.frameId, 'clearSelection');
      } else {
        await send(tabId, 'Input.insertText', { text: value });
      }
      await inFrame(tabId, target.frameId, 'finishFill', { uid: target.local, before });
    }
    if (submit) await pressChord(tabId, parseChord('Enter'));
    return `Filled ${describe(target.line, target.uid)}${submit ? ' and pressed Enter' : ''}`;
  });
}

export function selectOption(tabId, uid, value) {
  return runAction(tabId, uid, async (target) => {
    let chosen = await inFrame(tabId, target.frameId, 'chooseOption', { uid: target.local, value });
    if (chosen.error === 'no_option' && chosen.count === 0 && !target.invisible) {
      // A combobox often builds its list only when opened.
      await click(tabId, target);
      await inFrame(tabId, target.frameId, 'quiet', { quietMs: 150, maxMs: OPEN_LIST_MS }).catch(() => {});
      chosen = await inFrame(tabId, target.frameId, 'chooseOption', { uid: target.local, value });
    }
    if (chosen.error === 'gone') throw gone(uid);
    if (chosen.error === 'disabled') throw new ActionError(`Element ${uid} is disabled. Take a snapshot to see what enables it.`);
    if (chosen.error === 'option_disabled') throw new ActionError(`The option "${chosen.label}" of ${uid} is disabled. Choose another one.`);
    if (chosen.error === 'no_option') {
      const listed = chosen.options.map((o) => `"${o}"`).join(', ');
      const more = chosen.count > chosen.options.length ? ` and ${chosen.count - chosen.options.length} more` : '';
      throw new ActionError(chosen.count
        ? `No option "${value}" in ${uid}. Its options are ${listed}${more}. Pass one of these labels or its value.`
        : `Element ${uid} has no options to choose "${value}" from. Pass the uid of a <select>, a listbox or a combobox.`);
    }
    if (chosen.done) {
      if (!target.invisible) await moveCursor(tabId, target);
      return `Selected "${chosen.label}" in ${describe(target.line, target.uid)}`;
    }
    const optionUid = target.frameId ? `f${target.frameId}${chosen.optionUid}` : chosen.optionUid;
    let option = await locate(tabId, optionUid, { frames: new Set([target.frameId]), lines: [] });
    if (option.invisible && !target.invisible) {
      // The list is closed: open it the way a user would, then pick the option.
      await click(tabId, target);
      await inFrame(tabId, target.frameId, 'quiet', { quietMs: 150, maxMs: OPEN_LIST_MS }).catch(() => {});
      option = await locate(tabId, optionUid, { frames: new Set([target.frameId]), lines: [] });
    }
    await click(tabId, option);
    return `Selected "${chosen.label}" in ${describe(target.line, target.uid)} by clicking its option`;
  });
}

export function pressKey(tabId, key) {
  const chord = parseChord(key);
  if (chord.error) return Promise.reject(new ActionError(chord.error));
  return runAction(tabId, null, async () => {
    await pressChord(tabId, chord);
    return `Pressed ${key}`;
  }, `key ${key}`);
}

// Clicks what opens the file chooser (a file input or a button), answers the chooser with the
// file, and never lets the native dialog appear.
export function uploadFile(tabId, uid, path) {
  return runAction(tabId, uid, async (target, watch) => {
    await click(tabId, target);
    const chooser = await watch.nextChooser(CHOOSER_MS);
    if (!chooser) {
      throw new ActionError(`Clicking ${uid} opened no file chooser. Pass the uid of a file input, or of the button that opens the file picker.`);
    }
    await send(tabId, 'DOM.setFileInputFiles', { files: [path], backendNodeId: chooser.backendNodeId }, undefined, chooser.sessionId);
    const name = path.split(/[\\/]/).pop();
    return `Attached ${name} through ${describe(target.line, target.uid)}`;
  });
}

// Scrolls by pixels or brings `uid` into view; answers the snapshot of the new viewport.
export async function scrollPage(tabId, { pixels, uid }) {
  let headline;
  if (uid !== undefined) {
    const snap = await outline(tabId);
    const target = await locate(tabId, uid, snap);
    if (!target.invisible) await moveCursor(tabId, target);
    headline = `Scrolled ${describe(target.line, target.uid) || uid} into view.`;
  } else {
    const moved = await inFrame(tabId, 0, 'scrollBy', { pixels });
    const distance = moved.after - moved.before;
    headline = distance === 0
      ? `The page did not move: it is at ${moved.after} of ${moved.height} px (viewport ${moved.viewport} px), already at the ${pixels > 0 ? 'bottom' : 'top'}.`
      : `Scrolled ${distance > 0 ? 'down' : 'up'} ${Math.abs(distance)} px, to ${moved.after} of ${moved.height} px (viewport ${moved.viewport} px).`;
  }
  await inFrame(tabId, 0, 'quiet', { quietMs: 100, maxMs: 1000 }).catch(() => {});
  return `${headline}\n${render(await outline(tabId))}`;
}
