// The snapshot of a tab: every frame's outline joined into one tree (a frame's lines under its
// iframe line, its uids prefixed with the frame, as in f12e3), then rendered whole, trimmed around
// the viewport, searched with `find`, or compared with an earlier one to say what an action changed.
import { inFrames, PageError } from './frames.js';

// A snapshot longer than this is trimmed to the lines around the viewport.
const TRIM_LINES = 250;
const LINES_ABOVE = 40;
const FIND_MATCHES = 25;
const FIND_CONTEXT = 2;
const DIFF_LINES = 40;

// The next uid number of each tab, so a new document never reuses an old one's uids.
const uidBase = new Map();
// tabId -> Map(child frameId -> { parentFrameId, index }): which frame element holds each frame,
// as the latest outline matched them.
const frameLinks = new Map();

chrome.tabs.onRemoved.addListener((tabId) => {
  uidBase.delete(tabId);
  frameLinks.delete(tabId);
});

export const frameLink = (tabId, frameId) => frameLinks.get(tabId)?.get(frameId) ?? null;

// Pairs each frame placeholder of a parent's outline with a child frame: same address first, then
// same size, then document order.
function matchFrames(byFrame, frames) {
  const links = new Map();
  for (const [parentId, result] of byFrame) {
    const holders = result.items.filter((item) => item.f);
    const children = frames.filter((f) => f.parentFrameId === parentId && byFrame.has(f.frameId)).sort((a, b) => a.frameId - b.frameId);
    const free = new Set(children);
    const take = (holder, test) => {
      if (holder.frameId !== undefined) return;
      const child = [...free].find((c) => test(c, byFrame.get(c.frameId)));
      if (!child) return;
      free.delete(child);
      holder.frameId = child.frameId;
    };
    for (const holder of holders) take(holder, (c) => holder.f.src && c.url === holder.f.src);
    for (const holder of holders) take(holder, (c, r) => r.width === holder.f.width && r.height === holder.f.height);
    for (const holder of holders) take(holder, () => true);
    for (const holder of holders) {
      if (holder.frameId !== undefined) links.set(holder.frameId, { parentFrameId: parentId, index: holder.f.index });
    }
  }
  return links;
}

export function parseUid(uid) {
  const match = /^(?:f(\d+))?(e\d+)$/.exec(uid);
  return match ? { frameId: match[1] ? Number(match[1]) : 0, local: match[2] } : null;
}

// { title, url, lines: [{ depth, uid, text, visible, frameId }], frames: Set<frameId> }
export async function outline(tabId) {
  const results = await inFrames(tabId, { allFrames: true }, 'outline', { base: uidBase.get(tabId) ?? 0 });
  const byFrame = new Map(results.map((r) => [r.frameId, r.result]));
  const top = byFrame.get(0);
  if (!top) throw new PageError('The page could not be read. Take a snapshot again.');
  uidBase.set(tabId, Math.max(uidBase.get(tabId) ?? 0, ...results.map((r) => r.result.last)));
  const frames = byFrame.size > 1 ? await chrome.webNavigation.getAllFrames({ tabId }).catch(() => []) ?? [] : [];
  frameLinks.set(tabId, matchFrames(byFrame, frames));
  const lines = [];
  const expand = (frameId, depth, visible, prefix, path) => {
    for (const item of byFrame.get(frameId).items) {
      const inView = visible && item.v;
      lines.push({ depth: depth + item.d, uid: item.u ? prefix + item.u : null, text: item.t, visible: inView, frameId, ...('x' in item ? { full: item.x } : {}) });
      if (!item.f) continue;
      if (item.frameId !== undefined && !path.has(item.frameId)) {
        expand(item.frameId, depth + item.d + 1, inView, `f${item.frameId}`, new Set([...path, item.frameId]));
      } else {
        lines.push({ depth: depth + item.d + 1, uid: null, text: 'text "(this frame could not be read)"', visible: inView, frameId });
      }
    }
  };
  expand(0, 0, true, '', new Set([0]));
  return { title: top.title, url: top.url, lines, frames: new Set(byFrame.keys()), scrollY: top.scrollY, scrollHeight: top.scrollHeight, height: top.height };
}

const lineText = (line) => `${'  '.repeat(line.depth)}${line.uid ? `[${line.uid}] ` : ''}${line.text}`;
const flatText = (line) => `${line.uid ? `[${line.uid}] ` : ''}${line.text}`;
const header = (snap) => `page "${snap.title}" ${snap.url}`;

// The ancestors of line `at`: the nearest line before it at each smaller depth.
function ancestors(lines, at) {
  const found = [];
  let depth = lines[at].depth;
  for (let i = at - 1; i >= 0 && depth > 0; i -= 1) {
    if (lines[i].depth < depth) {
      found.unshift(i);
      depth = lines[i].depth;
    }
  }
  return found;
}

// Kept line indices (ascending) as text, with "…" where lines were left out.
function renderKept(lines, kept) {
  const out = [];
  let last = -1;
  for (const at of kept) {
    if (last !== -1 && at > last + 1) out.push('…');
    out.push(lineText(lines[at]));
    last = at;
  }
  return out;
}

// The whole outline, or for a large page the part around the viewport with what was left out.
export function render(snap) {
  const { lines } = snap;
  const out = [header(snap)];
  if (lines.length <= TRIM_LINES) {
    out.push(...lines.map(lineText));
    return out.join('\n');
  }
  // The first line in view that is not a container of others (a list spans the whole page).
  let first = lines.findIndex((line, at) => line.visible && !(lines[at + 1]?.depth > line.depth));
  if (first === -1) first = 0;
  const start = Math.max(0, first - LINES_ABOVE);
  const end = Math.min(lines.length, start + TRIM_LINES);
  const context = ancestors(lines, start);
  const above = start - context.length;
  const below = lines.length - end;
  out.push(`(A large page: ${lines.length} lines. Showing the ${end - start} around the viewport, at ${snap.scrollY} of ${snap.scrollHeight} px.)`);
  out.push(...context.map((at) => lineText(lines[at])));
  if (above > 0) out.push(`… ${above} lines above: use snapshot with find, or scroll up, to reach them`);
  out.push(...lines.slice(start, end).map(lineText));
  if (below > 0) out.push(`… ${below} lines below: use snapshot with find, or scroll down, to reach them`);
  return out.join('\n');
}

// What `find` searches in a line: all of a text run (its line shows only the start), else what
// follows the role word: names, values and states. A bare role word is not searched.
const searchable = (line) => line.full ?? (line.text.includes(' ') ? line.text.slice(line.text.indexOf(' ') + 1) : '');
const EXCERPT_AROUND = 60;
const quoted = (text) => `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

// A text line whose match lies past the part its line shows: the words around the match instead.
function excerptLine(line, wanted) {
  const at = line.full.toLowerCase().indexOf(wanted);
  if (at < 0 || line.text.toLowerCase().includes(wanted)) return line;
  const start = Math.max(0, at - EXCERPT_AROUND);
  const end = Math.min(line.full.length, at + wanted.length + EXCERPT_AROUND);
  const words = `${start > 0 ? '…' : ''}${line.full.slice(start, end)}${end < line.full.length ? '…' : ''}`;
  return { ...line, text: `text ${quoted(words)}` };
}

// The lines whose name, value or text contains `query` (ignoring case), each with its ancestors
// and neighbours, across the whole page.
export function find(snap, query) {
  const lines = snap.lines.slice();
  const wanted = query.toLowerCase();
  const matches = [];
  for (let i = 0; i < lines.length; i += 1) {
    if (!searchable(lines[i]).toLowerCase().includes(wanted)) continue;
    matches.push(i);
    if (lines[i].full !== undefined) lines[i] = excerptLine(lines[i], wanted);
  }
  if (!matches.length) {
    return `${header(snap)}\nNothing on the page contains "${query}". Try a shorter or different text, or take a snapshot.`;
  }
  const shown = matches.slice(0, FIND_MATCHES);
  const kept = new Set();
  for (const at of shown) {
    for (const parent of ancestors(lines, at)) kept.add(parent);
    for (let i = Math.max(0, at - FIND_CONTEXT); i <= Math.min(lines.length - 1, at + FIND_CONTEXT); i += 1) kept.add(i);
  }
  const count = matches.length === 1 ? '1 match' : `${matches.length} matches`;
  const more = matches.length > shown.length ? `, showing the first ${shown.length}; use a longer find text to narrow them` : '';
  return [header(snap), `${count} for "${query}"${more}:`, ...renderKept(lines, [...kept].sort((a, b) => a - b))].join('\n');
}

// What changed between two outlines of the same document: elements by uid (appeared, gone,
// changed), other lines by their text, and where the focus went. At most DIFF_LINES lines.
const unfocused = (text) => text.replace(/ focused$/, '');
const focusedLine = (snap) => snap.lines.findLast((line) => line.text.endsWith(' focused')) ?? null;

export function diff(before, after) {
  const beforeByUid = new Map();
  const beforeText = new Map();
  for (const line of before.lines) {
    if (line.uid) beforeByUid.set(line.uid, line);
    else beforeText.set(unfocused(line.text), (beforeText.get(unfocused(line.text)) ?? 0) + 1);
  }
  const out = [];
  const afterUids = new Set();
  const afterText = new Map();
  for (const line of after.lines) {
    const text = unfocused(line.text);
    if (line.uid) {
      afterUids.add(line.uid);
      const old = beforeByUid.get(line.uid);
      if (!old) out.push(`+ ${flatText(line)}`);
      else if (unfocused(old.text) !== text) out.push(`~ ${flatText(line)}`);
    } else {
      const seen = (afterText.get(text) ?? 0) + 1;
      afterText.set(text, seen);
      if (seen > (beforeText.get(text) ?? 0)) out.push(`+ ${line.text}`);
    }
  }
  for (const line of before.lines) {
    const text = unfocused(line.text);
    if (line.uid ? !afterUids.has(line.uid) : (afterText.get(text) ?? 0) < (beforeText.get(text) ?? 0)) {
      out.push(`- ${flatText(line)}`);
      if (!line.uid) afterText.set(text, (afterText.get(text) ?? 0) + 1);
    }
  }
  if (out.length > DIFF_LINES) {
    const more = out.length - DIFF_LINES;
    out.splice(DIFF_LINES, out.length, `… and ${more} more changed lines: take a snapshot to see the page`);
  }
  const [was, now] = [focusedLine(before), focusedLine(after)];
  if (now && (!was || was.uid !== now.uid || unfocused(was.text) !== unfocused(now.text))) out.push(`Focus is on ${unfocused(flatText(now))}`);
  else if (was && !now) out.push('Nothing has the focus now.');
  return out;
}
