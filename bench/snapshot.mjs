// The browser tools in real headless Chromium, through the installed host and the MCP SDK client:
//  - snapshot of the 10,000-element page (tests/site /long.html): time, bytes and estimated tokens
//    of the viewport-trimmed result, and `find` on the same page;
//  - the latency of each action beside `list_tabs`, a plain chrome.tabs round trip through the same
//    client, relay, host and extension, measured in the same run, samples interleaved so machine
//    noise falls on all of them alike.
// Tokens are estimated two ways, neither a real tokenizer (none is installed): bytes / 4, the usual
// rule of thumb for English under BPE tokenizers, and a count of word pieces (runs of letters,
// groups of up to three digits, each other non-space character), which tokenizers of the cl100k
// kind rarely beat on outline text, where brackets, quotes and short uids are pieces of their own.
// Run after building `linux`: node bench/snapshot.mjs [--runs N]
import { startBrowser } from '../tests/site/browser.mjs';
import { LONG_ROWS, NEEDLE_ROW } from '../tests/site/server.mjs';
import { killLeftovers } from '../tests/fakes/fake-extension.mjs';
import { removeHomes } from '../tests/support/setup-runner.mjs';

const argv = process.argv.slice(2);
const RUNS = argv.includes('--runs') ? Number(argv[argv.indexOf('--runs') + 1]) : 20;
const WARMUP = 2;

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const wordPieces = (text) => (text.match(/[A-Za-z]+|\d{1,3}|[^\sA-Za-z\d]/g) ?? []).length;
const UID = '[A-Za-z0-9_-]+';
const uidOf = (outline, role, name) => {
  const match = new RegExp(`\\[(${UID})\\] (?:${role}) "${name}"`).exec(outline);
  if (!match) throw new Error(`no ${role} "${name}" in:\n${outline.slice(0, 3000)}`);
  return match[1];
};

async function main() {
  const browser = await startBrowser();
  const { site } = browser;
  const ok = async (name, args) => {
    const started = performance.now();
    const result = await browser.call(name, args);
    const ms = performance.now() - started;
    if (result.isError) throw new Error(`${name} ${JSON.stringify(args)}: ${result.text}`);
    return { ...result, ms };
  };
  const open = async (pathname) => /^Tab (\S+)/.exec((await ok('open_tab', { url: site.url(pathname) })).text)[1];
  try {
    const long = await open('/long.html');
    const form = await open('/form.html');
    const menu = await open('/menu.html');
    const results = await open('/results?q=0');
    const formOutline = (await ok('snapshot', { tab: form })).text;
    const uids = {
      terms: uidOf(formOutline, 'checkbox', 'I accept the terms'),
      name: uidOf(formOutline, 'textbox', 'Your name'),
      country: uidOf(formOutline, 'combobox|listbox', 'Country'),
      keys: uidOf(formOutline, 'textbox', 'Key log'),
      products: uidOf((await ok('snapshot', { tab: menu })).text, 'button', 'Products'),
    };
    await ok('click', { tab: form, uid: uids.keys });

    // Each sample kind: a call, run in turn with all the others.
    let flip = 0;
    const kinds = {
      'list_tabs (baseline)': () => ok('list_tabs', {}),
      'snapshot, 10,000 elements': () => ok('snapshot', { tab: long }),
      'snapshot find, 10,000 elements': () => ok('snapshot', { tab: long, find: 'hidden needle' }),
      'snapshot, form page': () => ok('snapshot', { tab: form }),
      click: () => ok('click', { tab: form, uid: uids.terms }),
      hover: () => ok('hover', { tab: menu, uid: uids.products }),
      fill: () => ok('fill', { tab: form, uid: uids.name, value: `Ada ${flip}` }),
      select_option: () => ok('select_option', { tab: form, uid: uids.country, value: flip % 2 ? 'France' : 'Japan' }),
      press_key: () => ok('press_key', { tab: form, key: 'ArrowLeft' }),
      screenshot: () => ok('screenshot', { tab: form }),
      scroll: () => ok('scroll', { tab: long, pixels: flip % 2 ? 600 : -600 }),
      navigate: () => ok('navigate', { tab: results, url: site.url(`/results?q=${flip + 1}`) }),
    };
    const samples = Object.fromEntries(Object.keys(kinds).map((name) => [name, []]));
    // A call that fails is counted and left out of the figures, with its first error kept.
    const failed = {};
    const last = {};
    for (let i = 0; i < WARMUP + RUNS; i += 1) {
      flip = i;
      for (const [name, run] of Object.entries(kinds)) {
        let result;
        try {
          result = await run();
        } catch (error) {
          failed[name] ??= { count: 0, first: error.message };
          failed[name].count += 1;
          continue;
        }
        last[name] = result;
        if (i >= WARMUP) samples[name].push(result.ms);
      }
    }

    const snapshotText = last['snapshot, 10,000 elements'].text;
    const findText = last['snapshot find, 10,000 elements'].text;
    const size = (text) => {
      const bytes = Buffer.byteLength(text);
      return `${String(bytes).padStart(6)} bytes, ${String(text.split('\n').length).padStart(4)} lines, ~${Math.round(bytes / 4)} tokens (bytes/4), ${wordPieces(text)} word pieces`;
    };
    console.log(`the long page: ${LONG_ROWS} rows of 4 elements; ${RUNS} samples of each call, interleaved (after ${WARMUP} warm-up rounds)`);
    console.log(`  snapshot result : ${size(snapshotText)}`);
    console.log(`  find result     : ${size(findText)}${findText.includes(`Item ${NEEDLE_ROW}`) ? '' : '  (the needle is MISSING)'}`);
    const base = quantile(samples['list_tabs (baseline)'], 0.5);
    for (const [name, values] of Object.entries(samples)) {
      if (failed[name]) console.log(`${name.padEnd(32)} FAILED ${failed[name].count} of ${WARMUP + RUNS}: ${failed[name].first}`);
      if (values.length === 0) continue;
      const median = quantile(values, 0.5);
      console.log(`${name.padEnd(32)} median ${median.toFixed(1).padStart(7)} ms  p90 ${quantile(values, 0.9).toFixed(1).padStart(7)} ms  ${(median / base).toFixed(1).padStart(6)}x list_tabs`);
    }
  } finally {
    await browser.stop();
    killLeftovers();
    removeHomes();
  }
}

main().catch((error) => {
  console.error(error);
  killLeftovers();
  removeHomes();
  process.exit(1);
});
