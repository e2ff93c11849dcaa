// The host's resident memory and threads while many library lists of a large Claude state file
// (~/.claude.json near its 64 MiB limit, 10,000 servers) run at once, and a second after.
// Run: node bench/library_memory.mjs [--lists N] (after building `linux`; ARUV_BIN picks another
// build). Linux only: reads /proc. Figures are relative to the host's own memory before the
// load and to one list alone, measured in the same run.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { FakeExtension, tokenEnv } from '../tests/fakes/fake-extension.mjs';

const argv = process.argv.slice(2);
const LISTS = argv.includes('--lists') ? Number(argv[argv.indexOf('--lists') + 1]) : 12;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function status(pid) {
  const lines = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n');
  const field = (name) => Number(lines.find((l) => l.startsWith(`${name}:`)).split(/\s+/)[1]);
  return { rss: field('VmRSS') / 1024, threads: field('Threads') };
}

const home = mkdtempSync(path.join(os.tmpdir(), 'aruv-library-memory-'));
const servers = {};
for (let i = 0; i < 10000; i++) {
  servers[`server-${i}`] = { command: 'npx', args: ['-y', `@scope/server-${i}`, 'x'.repeat(5400)], env: { PATH: '/usr/bin' } };
}
const state = JSON.stringify({ mcpServers: servers });
writeFileSync(path.join(home, '.claude.json'), state);

const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), HOME: home, USERPROFILE: undefined, CLAUDE_CONFIG_DIR: undefined } });
await ext.ready();
const pid = ext.child.pid;
await sleep(300);
const before = status(pid).rss;

let counter = 0;
async function lists(count) {
  let peak = status(pid);
  const sampler = setInterval(() => {
    const now = status(pid);
    peak = { rss: Math.max(peak.rss, now.rss), threads: Math.max(peak.threads, now.threads) };
  }, 5);
  await Promise.all(Array.from({ length: count }, async () => {
    const requestId = `m-${++counter}`;
    ext.send({ type: 'library', requestId, action: 'list', agent: 'claude' });
    // 10,000 servers do not fit one message: the reply is the "too large" error, after the load.
    const reply = await ext.waitFor((m) => m.type === 'library_result' && m.requestId === requestId, 300000);
    if (reply.status !== 'error' && reply.status !== 'ok') throw new Error(JSON.stringify(reply).slice(0, 200));
  }));
  clearInterval(sampler);
  await sleep(1000);
  return { peak, after: status(pid).rss };
}

const one = await lists(1);
const many = await lists(LISTS);
await ext.close();
rmSync(home, { recursive: true, force: true });

const fmt = (mib) => `${mib.toFixed(1)} MiB (${(mib / before).toFixed(2)}x before)`;
console.log(`state file ${(state.length / 1024 / 1024).toFixed(1)} MiB, 10,000 servers; host RSS before: ${before.toFixed(1)} MiB`);
console.log(`1 list:          peak ${fmt(one.peak.rss)}, ${one.peak.threads} threads; after 1 s ${fmt(one.after)}`);
console.log(`${LISTS} lists at once: peak ${fmt(many.peak.rss)}, ${many.peak.threads} threads; after 1 s ${fmt(many.after)}`);
console.log(`peak of ${LISTS} at once / peak of 1: ${(many.peak.rss / one.peak.rss).toFixed(2)}x`);
