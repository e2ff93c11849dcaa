// Every browser tool in real Chromium: the installer installs the host for a throwaway profile,
// headless Chromium loads the extension, the MCP SDK client calls the tools through
// `aruv-browser mcp` on the test site (tests/site), and playwright-core, attached to the same
// browser, reads back from the pages what each tool did. One browser, host and client for the file.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { killLeftovers, underWine } from '../fakes/fake-extension.mjs';
import { removeHomes } from '../support/setup-runner.mjs';
import { BOUND_MS, eventually, startBrowser } from '../site/browser.mjs';
import { DOWNLOAD_NAME, DOWNLOAD_TEXT, LONG_ROWS, NEEDLE_ROW } from '../site/server.mjs';

function chromiumMissing() {
  if (underWine()) return 'the Windows build under Wine cannot be started by a Linux Chromium';
  const found = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
  return found.status === 0 ? false : 'chromium is not installed (scripts/setup.sh installs it from apt)';
}
const skip = chromiumMissing();

after(() => {
  killLeftovers();
  removeHomes();
});

const escapeRe = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const UID = '[A-Za-z0-9_-]+';

// The outline line of the element with this role and name, and its uid. `role` is a pattern.
function elementLine(outline, role, name) {
  const match = new RegExp(`^\\s*\\[(${UID})\\] (?:${role}) "${escapeRe(name)}"(.*)$`, 'm').exec(outline);
  assert.ok(match, `no ${role} "${name}" in:\n${outline}`);
  return { uid: match[1], line: match[0], rest: match[2] };
}

// The texts of a page's (or frame's) event list.
const events = (frame) => frame.locator('#log li').allTextContents();

// The width and height in a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'JPEG start of image');
  for (let at = 2; at + 9 < bytes.length; at += 2 + bytes.readUInt16BE(at + 2)) {
    assert.equal(bytes[at], 0xff, `segment marker at ${at}`);
    const marker = bytes[at + 1];
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { width: bytes.readUInt16BE(at + 7), height: bytes.readUInt16BE(at + 5) };
    }
  }
  throw new Error('no start-of-frame segment');
}

describe('the browser tools in real Chromium', { skip, timeout: 600_000 }, () => {
  let browser;
  let site;
  let context;
  let uploadDir;
  const opened = new Map();

  const call = (name, args, client) => browser.call(name, args, client);
  const ok = async (name, args, client) => {
    const result = await call(name, args, client);
    assert.ok(!result.isError, `${name} ${JSON.stringify(args)} failed: ${result.text}`);
    return result;
  };

  // The playwright page of a tab, by the URL the tab shows.
  const pageAt = (url) => eventually(() => {
    const page = context.pages().find((p) => p.url() === url);
    assert.ok(page, `no page at ${url} among ${context.pages().map((p) => p.url()).join(', ')}`);
    return page;
  });

  // Opens a site page once per file; each has a URL of its own, so the page is found by it.
  const tabOf = async (pathname) => {
    if (!opened.has(pathname)) {
      const url = site.url(pathname);
      const result = await ok('open_tab', { url });
      const handle = new RegExp(`^Tab (${UID})`).exec(result.text)?.[1];
      assert.ok(handle, result.text);
      opened.set(pathname, { handle, url, page: await pageAt(url), first: result.text });
    }
    return opened.get(pathname);
  };

  // The uid of an element on a tab, from a fresh snapshot (or a find, on long pages).
  const uidOn = async (tab, role, name, find) => {
    const result = await ok('snapshot', find ? { tab: tab.handle, find } : { tab: tab.handle });
    return elementLine(result.text, role, name).uid;
  };

  // Chrome's own state, read in the extension's worker: a tab's group, the active tab.
  const groupOf = async (url) => (await browser.worker()).evaluate(async (wanted) => {
    const tab = (await chrome.tabs.query({})).find((t) => t.url === wanted);
    if (!tab || tab.groupId === -1) return null;
    const group = await chrome.tabGroups.get(tab.groupId);
    return { id: group.id, title: group.title, color: group.color };
  }, url);
  const activeTabUrl = async () => (await browser.worker()).evaluate(async () => (await chrome.tabs.query({ active: true }))[0]?.url);
  const tabIdAt = async (url) => (await browser.worker()).evaluate(async (wanted) => (await chrome.tabs.query({})).find((t) => t.url === wanted)?.id, url);

  before(async () => {
    uploadDir = mkdtempSync(path.join(os.tmpdir(), 'aruv-uploads-'));
    writeFileSync(path.join(uploadDir, 'notes.txt'), 'First line of the notes\nsecond line\n');
    writeFileSync(path.join(uploadDir, 'photo.txt'), 'Not really a photo\n');
    browser = await startBrowser({ relayEnv: { ARUV_BROWSER_UPLOAD_ROOTS: uploadDir } });
    ({ site, context } = browser);
  });

  after(async () => {
    await browser?.stop();
    rmSync(uploadDir, { recursive: true, force: true });
  });

  test('a snapshot names every field by its label and shows states, headings and text, never a password', async () => {
    const tab = await tabOf('/form.html');
    const { text } = await ok('snapshot', { tab: tab.handle });
    assert.match(text.split('\n')[0], /^page "Sign-up form"/);
    assert.match(text, /heading "Sign-up form"/);
    assert.match(text, /Fields marked with a star are required\./);
    for (const [role, name] of [
      ['textbox', 'Your name'], ['textbox', 'Email'], ['[\\w-]+', 'Password'], ['spinbutton', 'Age'],
      ['checkbox', 'I accept the terms'], ['radio', 'Free'], ['radio', 'Pro'], ['[\\w-]+', 'Start date'],
      ['slider', 'Volume'], ['[\\w-]+', 'Colour'], ['combobox|listbox', 'Country'], ['textbox', 'About you'],
      ['textbox', 'Notes'], ['listbox', 'Favourite fruit'], ['combobox', 'City'], ['textbox', 'Username'],
      ['button', 'Sign up'], ['button', 'Locked'],
    ]) elementLine(text, role, name);
    assert.match(elementLine(text, 'radio', 'Free').rest, /\bchecked\b/);
    assert.doesNotMatch(elementLine(text, 'radio', 'Pro').rest, /\bchecked\b/);
    assert.match(elementLine(text, 'button', 'Locked').rest, /\bdisabled\b/);
    assert.match(elementLine(text, 'slider', 'Volume').rest, /5/);
    assert.match(text, /Old note/);
    assert.ok(!text.includes('hunter2-secret'), 'the password\'s value is in the snapshot');
    // The same element keeps its uid from one snapshot to the next.
    const again = await ok('snapshot', { tab: tab.handle });
    assert.equal(elementLine(again.text, 'button', 'Sign up').uid, elementLine(text, 'button', 'Sign up').uid);
  });

  test('a snapshot enters open shadow roots and both frames, with uids that name their frame', async () => {
    const shadow = await tabOf('/shadow.html');
    const widget = (await ok('snapshot', { tab: shadow.handle })).text;
    elementLine(widget, 'button', 'Like this');
    assert.match(widget, /Liked by/);

    const frames = await tabOf('/frames.html');
    const { text } = await ok('snapshot', { tab: frames.handle });
    const inner = elementLine(text, 'button', 'Inner button').uid;
    const cross = elementLine(text, 'button', 'Cross button').uid;
    assert.match(text, /Inside the same-origin frame/);
    assert.match(text, /Inside the cross-origin frame/);
    const top = elementLine(text, 'button', 'Top button').uid;
    // Less their element number, the three uids name three different frames.
    const frameOf = (uid) => uid.replace(/\d+$/, '');
    assert.equal(new Set([top, inner, cross].map(frameOf)).size, 3, `uids ${top} ${inner} ${cross}`);
  });

  test('the long page is trimmed around the viewport with a line that says what was left out, and find searches all of it', async () => {
    const tab = await tabOf('/long.html');
    const { text } = await ok('snapshot', { tab: tab.handle });
    elementLine(text, 'button', 'Select 1');
    assert.ok(!text.includes(`Select ${LONG_ROWS}"`), 'the last row is in a trimmed snapshot');
    // The line that says what was left out and how to reach it.
    assert.match(text, /\d .*below.*(find|scroll)/i);
    // A few thousand tokens at most, at about four characters a token.
    assert.ok(text.length < 40000, `the trimmed snapshot has ${text.length} characters`);

    const found = await ok('snapshot', { tab: tab.handle, find: 'HIDDEN NEEDLE' });
    assert.match(found.text, new RegExp(`Item ${NEEDLE_ROW}: the hidden needle`));
    assert.ok(found.text.length < 4000, `find returned ${found.text.length} characters`);
    assert.ok(!found.text.includes('Select 1"'), 'find returned the top of the page');
    // A find that matches every row is cut, and says so.
    const many = await ok('snapshot', { tab: tab.handle, find: 'item' });
    assert.match(many.text, new RegExp(`${LONG_ROWS}\\D`));
    assert.ok(many.text.length < 40000, `find returned ${many.text.length} characters`);
    assert.ok(!many.text.includes(`"Item ${LONG_ROWS}"`), 'find returned every match');
    // A word past the part of a long paragraph that its line shows is found, with the words around it.
    const buried = await ok('snapshot', { tab: tab.handle, find: 'MARIGOLD' });
    assert.match(buried.text, /^1 match for "MARIGOLD":$/m);
    assert.match(buried.text, /^\s*text "…[^"]*The last row ends with a marigold\."$/m);
    assert.doesNotMatch(await ok('snapshot', { tab: tab.handle }).then((r) => r.text), /marigold/);
    const none = await ok('snapshot', { tab: tab.handle, find: 'no such words anywhere' });
    assert.ok(!none.text.includes('Item'), none.text);
  });

  // Each action through the tool, then its effect read from the page, then its report.
  // target: [role pattern, name] of the element acted on; page: the site page; find: to locate
  // on long pages; args: the tool's other arguments; effect(page, report): reads the page back.
  const ACTIONS = [
    ['fill replaces a text input', { page: '/form.html', tool: 'fill', target: ['textbox', 'Your name'], args: { value: 'Ada Lovelace' },
      effect: async (page) => assert.equal(await page.inputValue('#name'), 'Ada Lovelace'), report: /^~ .*"Your name".*Ada Lovelace/m }],
    ['fill an email input', { page: '/form.html', tool: 'fill', target: ['textbox', 'Email'], args: { value: 'ada@example.com' },
      effect: async (page) => assert.equal(await page.inputValue('#email'), 'ada@example.com'), report: /ada@example\.com/ }],
    ['fill a password input, whose value no report shows', { page: '/form.html', tool: 'fill', target: ['[\\w-]+', 'Password'], args: { value: 'new-Secret-77' },
      effect: async (page) => assert.equal(await page.inputValue('#password'), 'new-Secret-77'), report: (text) => assert.ok(!/new-Secret-77|hunter2/.test(text), text) }],
    ['fill a number input', { page: '/form.html', tool: 'fill', target: ['spinbutton', 'Age'], args: { value: '36' },
      effect: async (page) => assert.deepEqual([await page.inputValue('#age'), (await events(page)).includes('age changed to 36')], ['36', true]) }],
    ['fill a date input', { page: '/form.html', tool: 'fill', target: ['[\\w-]+', 'Start date'], args: { value: '2026-03-14' },
      effect: async (page) => assert.equal(await page.inputValue('#start'), '2026-03-14') }],
    ['fill a range input', { page: '/form.html', tool: 'fill', target: ['slider', 'Volume'], args: { value: '8' },
      effect: async (page) => assert.equal(await page.inputValue('#volume'), '8') }],
    ['fill a colour input', { page: '/form.html', tool: 'fill', target: ['[\\w-]+', 'Colour'], args: { value: '#ff0000' },
      effect: async (page) => assert.equal(await page.inputValue('#colour'), '#ff0000') }],
    ['fill a textarea with two lines', { page: '/form.html', tool: 'fill', target: ['textbox', 'About you'], args: { value: 'Line one\nLine two' },
      effect: async (page) => assert.equal(await page.inputValue('#bio'), 'Line one\nLine two') }],
    ['fill replaces the text of a contenteditable', { page: '/form.html', tool: 'fill', target: ['textbox', 'Notes'], args: { value: 'New note' },
      effect: async (page) => assert.equal(await page.locator('#notes').textContent(), 'New note'), report: /New note/ }],
    ['fill reaches a framework input that only listens to input events', { page: '/form.html', tool: 'fill', target: ['textbox', 'Username'], args: { value: 'ada_l' },
      effect: async (page) => {
        assert.equal(await page.locator('#handle-state').textContent(), 'state: "ada_l"');
        // The framework's next render keeps it: the state holds the value, not just the field.
        await page.locator('#handle').evaluate((field) => field.blur());
        assert.equal(await page.inputValue('#handle'), 'ada_l');
      }, report: /ada_l/ }],
    ['click checks a checkbox', { page: '/form.html', tool: 'click', target: ['checkbox', 'I accept the terms'],
      effect: async (page) => assert.equal(await page.isChecked('#terms'), true), report: /I accept the terms.*checked/ }],
    ['click on a disabled button says that the page may ignore it', { page: '/form.html', tool: 'click', target: ['button', 'Locked'],
      effect: async (page) => assert.equal(await page.isDisabled('#locked'), true),
      report: /^Clicked \[e\d+\] button "Locked"\. It is disabled, so the page may ignore clicks on it: take a snapshot to see what enables it\n(?:No change on the page\.|Changes on the page:\nNothing has the focus now\.)$/ }],
    ['click still reaches an element disabled only for assistive technology, and says it is disabled', { page: '/form.html', tool: 'click', target: ['button', 'Coming soon'],
      effect: async (page) => assert.ok((await events(page)).includes('soon clicked')), report: /^Clicked \[e\d+\] button "Coming soon"\. It is disabled/ }],
    ['click chooses a radio button', { page: '/form.html', tool: 'click', target: ['radio', 'Pro'],
      effect: async (page) => assert.deepEqual([await page.isChecked('#plan-pro'), await page.isChecked('#plan-free')], [true, false]) }],
    ['select_option by visible label', { page: '/form.html', tool: 'select_option', target: ['combobox|listbox', 'Country'], args: { value: 'France' },
      effect: async (page) => assert.deepEqual([await page.inputValue('#country'), (await events(page)).includes('country changed to fr')], ['fr', true]), report: /France/ }],
    ['select_option by value', { page: '/form.html', tool: 'select_option', target: ['combobox|listbox', 'Country'], args: { value: 'jp' },
      effect: async (page) => assert.equal(await page.inputValue('#country'), 'jp'), report: /Japan/ }],
    ['select_option in an ARIA listbox', { page: '/form.html', tool: 'select_option', target: ['listbox', 'Favourite fruit'], args: { value: 'Banana' },
      effect: async (page) => assert.equal(await page.getAttribute('#fruit-banana', 'aria-selected'), 'true'), report: /Banana.*selected/ }],
    ['select_option in an ARIA combobox', { page: '/form.html', tool: 'select_option', target: ['combobox', 'City'], args: { value: 'Tokyo' },
      effect: async (page) => assert.deepEqual([await page.inputValue('#city'), (await events(page)).includes('city chosen: Tokyo')], ['Tokyo', true]), report: /Tokyo/ }],
    ['press_key types a letter into the focused field', { page: '/form.html', tool: 'press_key', focus: ['textbox', 'Key log'], args: { key: 'x' },
      effect: async (page) => assert.deepEqual([await page.inputValue('#keys'), (await events(page)).includes('key x')], ['x', true]) }],
    ['press_key Control+a selects the field\'s text', { page: '/form.html', tool: 'press_key', focus: ['textbox', 'Key log'], args: { key: 'Control+a' },
      effect: async (page) => {
        assert.ok((await events(page)).includes('key Control+a'));
        assert.deepEqual(await page.locator('#keys').evaluate((f) => [f.selectionStart, f.selectionEnd]), [0, 1]);
      } }],
    ['press_key Enter, Escape and ArrowDown reach the page', { page: '/form.html', tool: 'press_key', focus: ['textbox', 'Key log'], keys: ['Enter', 'Escape', 'ArrowDown'],
      effect: async (page) => {
        const seen = await events(page);
        for (const key of ['Enter', 'Escape', 'ArrowDown']) assert.ok(seen.includes(`key ${key}`), `${key} not in ${seen}`);
      } }],
    ['press_key Tab moves the focus on and Shift+Tab back', { page: '/form.html', tool: 'press_key', focus: ['textbox', 'Key log'], keys: ['Tab', 'Shift+Tab'],
      effect: async (page) => {
        const seen = await events(page);
        assert.ok(seen.includes('focus moved to After the key log'), String(seen));
        assert.equal(seen.at(-1), 'focus on Key log');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'keys');
      } }],
    ['hover opens a hover menu', { page: '/menu.html', tool: 'hover', target: ['button', 'Products'],
      effect: async (page) => {
        assert.ok((await events(page)).includes('mouseenter Products'));
        assert.equal(await page.locator('#products').evaluate((item) => item.matches(':hover')), true);
        assert.equal(await page.isVisible('#laptops'), true);
      }, report: (text) => { assert.match(text, /Products.*expanded/); assert.match(text, /Laptops/); } }],
    ['click an item the hover menu showed', { page: '/menu.html', tool: 'click', target: ['link', 'Laptops'],
      effect: async (page) => assert.equal((await events(page)).at(-1), 'clicked Laptops') }],
    ['click answers an alert and says what it said', { page: '/dialogs.html', tool: 'click', target: ['button', 'Show alert'],
      effect: async (page) => assert.ok((await events(page)).includes('alert closed')), report: /alert.*Saved your draft/i }],
    ['click answers a confirm and says how', { page: '/dialogs.html', tool: 'click', target: ['button', 'Delete draft'],
      effect: async (page, report) => {
        const answer = (await events(page)).find((line) => line.startsWith('confirm answered'));
        assert.ok(answer, 'the confirm did not return');
        // The report says which answer the page got.
        assert.match(report, answer.endsWith('true') ? /accept|OK\b|true/i : /dismiss|cancel|false/i);
      }, report: /confirm.*Delete the draft\?/i }],
    ['the same click again answers the confirm OK', { page: '/dialogs.html', tool: 'click', target: ['button', 'Delete draft'],
      effect: async (page) => assert.equal((await events(page)).at(-1), 'confirm answered true'), report: /confirm.*Delete the draft\?.*OK/i }],
    ['click answers a prompt and says with what', { page: '/dialogs.html', tool: 'click', target: ['button', 'Ask my name'],
      effect: async (page, report) => {
        const answer = (await events(page)).find((line) => line.startsWith('prompt answered'));
        assert.ok(answer, 'the prompt did not return');
        const value = JSON.parse(answer.slice('prompt answered '.length));
        if (value === null) assert.match(report, /dismiss|cancel|null/i);
        else assert.ok(report.includes(value), `the report does not say the page got ${JSON.stringify(value)}`);
      }, report: /prompt.*What is your name\?/i }],
    ['the same click again answers the prompt with its default text', { page: '/dialogs.html', tool: 'click', target: ['button', 'Ask my name'],
      effect: async (page) => assert.equal((await events(page)).at(-1), 'prompt answered "Guest"'), report: /prompt.*What is your name\?.*Guest/i }],
    ['click a link with target=_blank adopts the new tab into the session', { page: '/tabs.html', tool: 'click', target: ['link', 'Open help in a new tab'],
      effect: async (page, report, tab) => {
        const handle = new RegExp(`New tab (${UID})`).exec(report)?.[1];
        assert.ok(handle, report);
        const listed = await ok('list_tabs', {});
        assert.match(listed.text, new RegExp(`^${escapeRe(handle)} ${escapeRe(site.url('/help.html'))} "Help page"`, 'm'));
        elementLine((await ok('snapshot', { tab: handle })).text, 'button', 'Contact support');
        assert.deepEqual(await groupOf(site.url('/help.html')), await groupOf(tab.url));
      } }],
    ['click a button that opens a popup adopts the popup', { page: '/tabs.html', tool: 'click', target: ['button', 'Open help popup'],
      effect: async (page, report) => {
        const handle = new RegExp(`New tab (${UID})`).exec(report)?.[1];
        assert.ok(handle, report);
        await pageAt(site.url('/help.html?popup'));
        assert.match((await ok('list_tabs', {})).text, new RegExp(`^${escapeRe(handle)} .*help\\.html\\?popup`, 'm'));
      } }],
    ['upload_file attaches a file to a file input', { page: '/files.html', tool: 'upload_file', target: ['[\\w-]+', 'Attachment'], args: () => ({ path: path.join(uploadDir, 'notes.txt') }),
      effect: async (page) => assert.ok((await events(page)).includes('attached notes.txt (36 bytes): First line of the notes')), report: /notes\.txt/ }],
    ['upload_file attaches through a button that opens a hidden input', { page: '/files.html', tool: 'upload_file', target: ['button', 'Choose a photo'], args: () => ({ path: path.join(uploadDir, 'photo.txt') }),
      effect: async (page) => assert.ok((await events(page)).includes('picked photo.txt (19 bytes): Not really a photo')), report: /photo\.txt/ }],
    ['upload_file attaches a file to a file input in a frame of another site, which has a process of its own', { page: '/frames.html', tool: 'upload_file', target: ['[\\w-]+', 'Cross attachment'], args: () => ({ path: path.join(uploadDir, 'notes.txt') }),
      effect: async (page) => assert.ok((await events(page.frame({ url: /cross\.html/ }))).includes('attached notes.txt: First line of the notes')), report: /Attached notes\.txt/ }],
    ['click a download link says what was saved where', { page: '/files.html', tool: 'click', target: ['link', 'Download the report'],
      effect: async (page, report) => {
        assert.match(report, new RegExp(`Download.*${escapeRe(DOWNLOAD_NAME)}`));
        const named = new RegExp(`(/\\S*${escapeRe(DOWNLOAD_NAME)})`).exec(report)?.[1];
        const file = named ?? path.join(browser.home, 'Downloads', DOWNLOAD_NAME);
        assert.equal(readFileSync(file, 'utf8'), DOWNLOAD_TEXT);
      } }],
    ['click on a button under a cookie banner lands on the banner and says so', { page: '/banner.html', tool: 'click', target: ['button', 'Buy now'],
      effect: async (page) => assert.deepEqual((await events(page)).slice(1), ['banner clicked']), report: /We use cookies/ }],
    ['click a cookie banner away', { page: '/banner.html', tool: 'click', target: ['button', 'Accept'],
      effect: async (page) => assert.deepEqual([await page.locator('#banner').count(), (await events(page)).at(-1)], [0, 'cookies accepted']),
      report: /^- .*We use cookies/m }],
    ['click the button the banner no longer covers', { page: '/banner.html', tool: 'click', target: ['button', 'Buy now'],
      effect: async (page) => assert.deepEqual((await events(page)).slice(1), ['banner clicked', 'cookies accepted', 'bought']),
      report: (text) => assert.doesNotMatch(text, /on top/) }],
    ['click in a same-origin frame', { page: '/frames.html', tool: 'click', target: ['button', 'Inner button'],
      effect: async (page) => assert.deepEqual(await events(page.frame({ url: /inner\.html/ })), ['inner button clicked']), report: /inner button clicked/ }],
    ['click in a cross-origin frame', { page: '/frames.html', tool: 'click', target: ['button', 'Cross button'],
      effect: async (page) => assert.deepEqual((await events(page.frame({ url: /cross\.html/ }))).filter((e) => e.startsWith('cross')), ['cross button clicked']), report: /cross button clicked/ }],
    ['a confirm raised in a frame of another site is answered there', { page: '/frames.html', tool: 'click', target: ['button', 'Cross confirm'],
      effect: async (page) => assert.ok((await events(page.frame({ url: /cross\.html/ }))).includes('cross confirm false')),
      // Once: the tab's page reports a frame's dialog, and so may the frame's own session.
      report: (text) => assert.equal(text.match(/^Dialog confirm "Send from the frame\?" answered Cancel \(the page got false\)\./gm)?.length, 1, text) }],
    ['fill in a cross-origin frame', { page: '/frames.html', tool: 'fill', target: ['textbox', 'Cross field'], args: { value: 'hello' },
      effect: async (page) => assert.equal(await page.frame({ url: /cross\.html/ }).locator('#echo').textContent(), 'typed hello'), report: /typed hello/ }],
    ['click a button inside a shadow root', { page: '/shadow.html', tool: 'click', target: ['button', 'Like this'],
      effect: async (page) => assert.equal(await page.locator('like-counter #count').textContent(), '1'),
      // What appeared and what went.
      report: (text) => { assert.match(text, /^\+ .*liked 1 times/m); assert.match(text, /^- .*Liked by 0 people/m); } }],
    ['click a button far down the long page, found with find', { page: '/long.html', tool: 'click', target: ['button', `Select ${NEEDLE_ROW}`], find: `Select ${NEEDLE_ROW}`,
      effect: async (page) => assert.equal(await page.locator('#status').textContent(), `Selected ${NEEDLE_ROW}`), report: new RegExp(`Selected ${NEEDLE_ROW}`) }],
    ['scroll by pixels returns the new viewport', { page: '/long.html', tool: 'scroll', args: { pixels: -3000 },
      before: (page) => page.evaluate(() => scrollY),
      effect: async (page, report, tab, before) => {
        const { y, first } = await page.evaluate(() => {
          const row = [...document.querySelectorAll('#rows li')].find((li) => li.getBoundingClientRect().bottom > 0);
          return { y: scrollY, first: row.id.slice(4) };
        });
        assert.ok(before > 3000, `the page was at ${before}`);
        assert.equal(y, before - 3000);
        assert.match(report, new RegExp(`Select ${first}"`));
        assert.ok(!report.includes('"Select 1"') && !report.includes(`"Select ${LONG_ROWS}"`), 'an end of the page is in the snapshot');
        // What was left out on both sides, and how to reach it.
        assert.match(report, /\d .*above.*(find|scroll)/i);
        assert.match(report, /\d .*below.*(find|scroll)/i);
      } }],
    ['scroll to an element brings it into view', { page: '/long.html', tool: 'scroll', target: ['button', `Select ${LONG_ROWS}`], find: `Select ${LONG_ROWS}`,
      effect: async (page, report) => {
        const inView = await page.locator(`#row-${LONG_ROWS} button`).evaluate((b) => { const r = b.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; });
        assert.equal(inView, true);
        assert.match(report, new RegExp(`Select ${LONG_ROWS}"`));
      } }],
    ['fill with submit presses Enter and reports the navigation', { page: '/search.html', tool: 'fill', target: ['searchbox|textbox', 'Search terms'], args: { value: 'kittens', submit: true },
      effect: async (page) => {
        await page.waitForURL(/\/results\?q=kittens$/, { timeout: BOUND_MS });
        assert.equal(await page.locator('h1').textContent(), 'Results for kittens');
      }, report: (text) => { assert.match(text, /Navigated to \S*\/results\?q=kittens/); assert.match(text, /Results for kittens/); } }],
    ['navigate back', { page: '/search.html', tool: 'navigate', args: { url: 'back' },
      effect: async (page) => assert.match(page.url(), /\/search\.html$/), report: /Search terms/ }],
    ['navigate forward', { page: '/search.html', tool: 'navigate', args: { url: 'forward' },
      effect: async (page) => assert.match(page.url(), /\/results\?q=kittens$/), report: /Results for kittens/ }],
    ['navigate away from a page that asks before it is left', { page: '/draft.html', tool: 'navigate', focus: ['textbox', 'Draft'], args: () => ({ url: site.url('/help.html?left') }),
      effect: async (page) => assert.equal(page.url(), site.url('/help.html?left')), report: (text) => { assert.match(text, /beforeunload/); assert.match(text, /Contact support/); } }],
    ['navigate to a URL', { page: '/search.html', tool: 'navigate', args: () => ({ url: site.url('/results?q=puppies') }),
      effect: async (page) => assert.equal(await page.locator('h1').textContent(), 'Results for puppies'), report: /Results for puppies/ }],
  ];

  for (const [title, action] of ACTIONS) {
    test(title, async () => {
      const tab = await tabOf(action.page);
      const args = { tab: tab.handle, ...(typeof action.args === 'function' ? action.args() : action.args) };
      if (action.focus) await ok('click', { tab: tab.handle, uid: await uidOn(tab, ...action.focus) });
      if (action.target) args.uid = await uidOn(tab, ...action.target, action.find);
      const before = await action.before?.(tab.page);
      let report = '';
      for (const key of action.keys ?? [null]) {
        if (key) args.key = key;
        report += (await ok(action.tool, args)).text;
      }
      // Some effects finish in the page's own time (a file read, a download): bounded retries.
      await eventually(() => action.effect(tab.page, report, tab, before));
      if (typeof action.report === 'function') action.report(report);
      else if (action.report) assert.match(report, action.report);
    });
  }

  test('a screenshot is a JPEG of the tab\'s viewport and leaves the user\'s own tab in front', async () => {
    const [form, menu] = [await tabOf('/form.html'), await tabOf('/menu.html')];
    const user = await context.newPage();
    await user.goto(site.url('/'));
    await user.bringToFront();
    assert.equal(await activeTabUrl(), site.url('/'));
    // Tabs in the background, one just acted in, another not.
    await ok('hover', { tab: menu.handle, uid: await uidOn(menu, 'button', 'Products') });
    for (const tab of [form, menu]) {
      const shot = await ok('screenshot', { tab: tab.handle });
      const image = shot.content.find((c) => c.type === 'image');
      assert.equal(image?.mimeType, 'image/jpeg');
      const viewport = await tab.page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
      assert.deepEqual(jpegSize(Buffer.from(image.data, 'base64')), viewport);
      assert.equal(await activeTabUrl(), site.url('/'));
    }

    // The user's tab is no session's: the agent is told so and what to do.
    const userTab = await tabIdAt(site.url('/'));
    const refused = await call('snapshot', { tab: `t${userTab}` });
    assert.equal(refused.isError, true, refused.text);
    assert.match(refused.text, /list_tabs|open_tab/);
    await user.close();
  });

  test('list_tabs lists the session\'s tabs, all in one group, and close_tab closes one', async () => {
    const form = await tabOf('/form.html');
    const listed = await ok('list_tabs', {});
    for (const tab of opened.values()) assert.match(listed.text, new RegExp(`^${escapeRe(tab.handle)} \\S+ "`, 'm'));
    const groups = await Promise.all([...opened.values()].map((tab) => groupOf(tab.page.url())));
    assert.ok(groups[0], 'the session\'s tabs are in no group');
    for (const group of groups) assert.deepEqual(group, groups[0]);

    const shadow = await tabOf('/shadow.html');
    await ok('close_tab', { tab: shadow.handle });
    await eventually(() => assert.ok(shadow.page.isClosed(), 'the tab is still open'));
    assert.ok(!(await ok('list_tabs', {})).text.includes(shadow.handle));
    const gone = await call('snapshot', { tab: shadow.handle });
    assert.equal(gone.isError, true, gone.text);
    opened.delete('/shadow.html');
    assert.ok((await ok('list_tabs', {})).text.includes(form.handle));
  });

  test('failures are errors that say what to do', async () => {
    const tab = await tabOf('/form.html');
    for (const [name, args, wanted] of [
      ['click', { tab: tab.handle, uid: 'e999999' }, /snapshot/i],
      ['fill', { tab: tab.handle, uid: elementLine((await ok('snapshot', { tab: tab.handle })).text, 'checkbox', 'I accept the terms').uid, value: 'x' }, /\./],
      ['select_option', { tab: tab.handle, uid: elementLine((await ok('snapshot', { tab: tab.handle })).text, 'combobox|listbox', 'Country').uid, value: 'Atlantis' }, /Atlantis|option/i],
      ['snapshot', { tab: 't999999999' }, /list_tabs|open_tab/],
      // A uid of the page the tab showed before it navigated.
      ['fill', { tab: opened.get('/search.html').handle, uid: elementLine(opened.get('/search.html').first, 'searchbox|textbox', 'Search terms').uid, value: 'x' }, /snapshot/i],
      ['press_key', { tab: tab.handle, key: 'Hyper+q' }, /Hyper/],
      ['upload_file', { tab: (await tabOf('/menu.html')).handle, uid: await uidOn(await tabOf('/menu.html'), 'link', 'About us'), path: path.join(uploadDir, 'notes.txt') }, /file/i],
    ]) {
      const result = await call(name, args);
      assert.equal(result.isError, true, `${name}: ${result.text}`);
      assert.match(result.text, wanted);
      // A sentence that ends, and a next step.
      assert.match(result.text, /[.!]\s*$/);
    }
  });

  test('open_tab on a page that raises an alert while it loads answers it and says so', async () => {
    const url = site.url('/welcome.html');
    const result = await ok('open_tab', { url });
    assert.match(result.text, /^Tab /);
    assert.match(result.text, /alert.*Welcome back/i);
    const page = await pageAt(url);
    assert.equal(await page.locator('#after').textContent(), 'Loaded after the alert');
    await ok('close_tab', { tab: new RegExp(`^Tab (${UID})`).exec(result.text)[1] });
  });

  test('open_tab on a page that does not load still gives the handle and says what failed', async () => {
    const result = await call('open_tab', { url: site.deadUrl });
    const handle = new RegExp(`^Tab (${UID})`).exec(result.text)?.[1];
    assert.ok(handle, result.text);
    assert.match(result.text, /ERR_CONNECTION_REFUSED|refused|could not be reached|failed/i);
    assert.ok((await ok('list_tabs', {})).text.includes(handle));
    await ok('close_tab', { tab: handle });
  });

  test('each session has a group of its own, refuses the other\'s tabs, and leaves its tabs open when it goes', async () => {
    const mine = await tabOf('/form.html');
    const other = await browser.connect({});
    try {
      const url = site.url('/help.html?other');
      const theirs = await ok('open_tab', { url }, other);
      const handle = new RegExp(`^Tab (${UID})`).exec(theirs.text)[1];
      const page = await pageAt(url);
      const [ownGroup, theirGroup] = [await groupOf(mine.page.url()), await groupOf(url)];
      assert.ok(theirGroup && ownGroup);
      assert.notEqual(theirGroup.id, ownGroup.id);
      // Titled so the user tells the agents apart.
      assert.ok(ownGroup.title && theirGroup.title && ownGroup.title !== theirGroup.title, `${ownGroup.title} / ${theirGroup.title}`);
      const refused = await call('snapshot', { tab: mine.handle }, other);
      assert.equal(refused.isError, true, refused.text);
      assert.ok(!(await ok('list_tabs', {}, other)).text.includes(mine.handle));
      assert.ok(!(await ok('list_tabs', {})).text.includes(handle));

      // While the other session lives, its tab is refused as its; once it has gone, as no one's.
      const whileThere = await call('snapshot', { tab: handle });
      assert.equal(whileThere.isError, true, whileThere.text);
      await other.client.close();
      await eventually(async () => {
        const afterwards = await call('snapshot', { tab: handle });
        assert.equal(afterwards.isError, true, afterwards.text);
        assert.notEqual(afterwards.text, whileThere.text, 'the extension has not yet forgotten the session');
      });
      // The tab outlives its session.
      assert.equal(page.isClosed(), false);
      assert.equal(await page.locator('h1').textContent(), 'Help');
    } finally {
      await other.client.close().catch(() => {});
    }
  });
});
