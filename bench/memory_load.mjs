// The host's resident memory before, during and after a burst of large MCP lines on many
// authenticated connections at once. Run: node bench/memory_load.mjs [--connections N]
// (after building `linux`; ARUV_BIN picks another build). Linux only: reads /proc.
//   load A: 1 MiB lines of empty arrays (refused past 10,000 values, so they cost their bytes)
//   load B: 1 MiB pings whose bulk is one string (accepted and answered)
// Figures are relative to the host's own memory before the load, measured in the same run.
import { readFileSync } from 'node:fs';

import { FakeExtension, tokenEnv } from '../tests/fakes/fake-extension.mjs';
import { RawPeer } from '../tests/support/mcp-peers.mjs';

const argv = process.argv.slice(2);
const CONNECTIONS = argv.includes('--connections') ? Number(argv[argv.indexOf('--connections') + 1]) : 50;
const MIB = 1024 * 1024;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function rssMiB(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}

async function load(env, pid, line, expectAnswer) {
  let peak = rssMiB(pid);
  const sampler = setInterval(() => { peak = Math.max(peak, rssMiB(pid)); }, 5);
  const peers = await Promise.all(Array.from({ length: CONNECTIONS }, async () => {
    const peer = await RawPeer.connect(Number(env.ARUV_BROWSER_PORT));
    await peer.authenticate(env.ARUV_BROWSER_TOKEN);
    return peer;
  }));
  await Promise.all(peers.map(async (peer) => {
    peer.send(line);
    const answer = await peer.textLine(60000);
    if (expectAnswer !== (answer !== null)) throw new Error(`unexpected answer: ${String(answer).slice(0, 80)}`);
  }));
  await Promise.all(peers.map((p) => p.close()));
  clearInterval(sampler);
  await sleep(1000);
  return { peak, after: rssMiB(pid) };
}

const env = await tokenEnv();
const ext = await FakeExtension.start({ env });
await ext.ready();
const pid = ext.child.pid;
await sleep(300);
const before = rssMiB(pid);

const arrays = `{"jsonrpc":"2.0","method":"ping","id":1,"p":[${'[],'.repeat((MIB - 64) / 3)}[]]}`;
const strings = `{"jsonrpc":"2.0","method":"ping","id":1,"p":"${'x'.repeat(MIB - 64)}"}`;
const a = await load(env, pid, arrays, false);
const b = await load(env, pid, strings, true);
await ext.close();

const fmt = (mib) => `${mib.toFixed(1)} MiB (${(mib / before).toFixed(2)}x)`;
console.log(`connections: ${CONNECTIONS}, host RSS before: ${before.toFixed(1)} MiB`);
console.log(`load A, 1 MiB of empty arrays: peak ${fmt(a.peak)}, after ${fmt(a.after)}`);
console.log(`load B, 1 MiB string pings:    peak ${fmt(b.peak)}, after ${fmt(b.after)}`);
