// Listing a library of 100 MCP servers and 200 skills through the host (a "library" request from
// the fake extension to its "library_result"), beside the time to read the same files' bytes.
// Run: node bench/library_listing.mjs [--rounds N] (after building `linux`; ARUV_BIN picks another
// build). Figures are medians over the rounds, after two warm-up requests.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { FakeExtension, tokenEnv } from '../tests/fakes/fake-extension.mjs';

const argv = process.argv.slice(2);
const ROUNDS = argv.includes('--rounds') ? Number(argv[argv.indexOf('--rounds') + 1]) : 30;

const home = mkdtempSync(path.join(os.tmpdir(), 'aruv-library-bench-'));
const servers = {};
for (let i = 0; i < 100; i++) {
  servers[`server-${i}`] = i % 3 === 0
    ? { type: 'http', url: `https://mcp${i}.example.com/v1`, headers: { Authorization: `Bearer tok_${i}_Zq8mN3vR7tY2wX5k` } }
    : { command: 'npx', args: ['-y', `@scope/server-${i}`, '--port', String(3000 + i)], env: { API_KEY: `sk-${i}-Zq8mN3vR7tY2wX5kP9sL`, PATH: '/usr/bin' } };
}
mkdirSync(path.join(home, '.cursor'), { recursive: true });
writeFileSync(path.join(home, '.cursor', 'mcp.json'), JSON.stringify({ mcpServers: servers }, null, 2));
const skillsDir = path.join(home, '.cursor', 'skills');
for (let i = 0; i < 200; i++) {
  const dir = path.join(skillsDir, `skill-${String(i).padStart(3, '0')}`);
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, 'SKILL.md'), `---\nname: skill-${i}\ndescription: >\n  Does task ${i}\n  carefully.\n---\n\n${'Instructions. '.repeat(200)}\n`);
}

// The bytes alone: the configuration file, the folder listing and every SKILL.md.
function readBytes() {
  let total = readFileSync(path.join(home, '.cursor', 'mcp.json')).length;
  for (const name of readdirSync(skillsDir).sort()) total += readFileSync(path.join(skillsDir, name, 'SKILL.md')).length;
  return total;
}

const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), HOME: home, USERPROFILE: undefined } });
await ext.ready();
let counter = 0;
async function list() {
  const requestId = `bench-${++counter}`;
  const start = performance.now();
  ext.send({ type: 'library', requestId, action: 'list', agent: 'cursor' });
  const reply = await ext.waitFor((m) => m.type === 'library_result' && m.requestId === requestId, 30000);
  const elapsed = performance.now() - start;
  if (reply.status !== 'ok' || reply.library.mcp.length !== 100 || reply.library.skills.length !== 200) {
    throw new Error(`unexpected listing: ${JSON.stringify(reply).slice(0, 200)}`);
  }
  return elapsed;
}

await list();
await list();
const listing = [];
const reading = [];
let bytes = 0;
for (let i = 0; i < ROUNDS; i++) {
  listing.push(await list());
  const start = performance.now();
  bytes = readBytes();
  reading.push(performance.now() - start);
}
await ext.close();
rmSync(home, { recursive: true, force: true });

console.log(`library listing, 100 servers + 200 skills (${(bytes / 1024).toFixed(0)} KiB of files), ${ROUNDS} rounds`);
console.log(`  list through the host: median ${median(listing).toFixed(2)} ms (target < 50 ms)`);
console.log(`  read the same bytes:   median ${median(reading).toFixed(2)} ms`);
