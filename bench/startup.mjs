// Start-up, paid on every chat turn (the host's relay) and every agent session:
//  - host: spawn -> its first native frame ("ready") on stdout;
//  - relay: spawn `aruv-browser mcp` -> its answer to a ping, one loopback handshake with a running
//    host included;
// each beside a bare spawn measured in the same run: /bin/echo from spawn to its first output.
// Samples alternate between the three so machine noise falls on all of them alike.
// Run after building `linux`: node bench/startup.mjs [--runs N]
import { spawn } from 'node:child_process';

import { binaryPath, FakeExtension, tokenEnv } from '../tests/fakes/fake-extension.mjs';

const argv = process.argv.slice(2);
const RUNS = argv.includes('--runs') ? Number(argv[argv.indexOf('--runs') + 1]) : 200;
const WARMUP = 10;

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

// Milliseconds from spawn to the first stdout bytes that `done` accepts; the child is then ended
// (stdin closed) and awaited, so no sample overlaps the next.
function timeToOutput(command, args, env, input, done = () => true) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(command, args, { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let seen = Buffer.alloc(0);
    let elapsed = null;
    child.on('error', reject);
    child.stdin.on('error', () => {});
    child.stdout.on('data', (chunk) => {
      if (elapsed !== null) return;
      seen = Buffer.concat([seen, chunk]);
      if (!done(seen)) return;
      elapsed = performance.now() - started;
      child.stdin.end();
    });
    child.on('close', () => (elapsed === null ? reject(new Error(`${command} ended without output`)) : resolve(elapsed)));
    if (input) child.stdin.write(input);
  });
}

async function main() {
  const env = await tokenEnv();
  const base = { ...Object.fromEntries(Object.entries(process.env).filter(([k]) => !k.startsWith('ARUV_BROWSER_'))), ...env };
  const host = await FakeExtension.start({ env });
  // The host samples bind a port of their own, one after another.
  const ownPort = (await tokenEnv()).ARUV_BROWSER_PORT;
  await host.ready();

  const bin = binaryPath();
  const ping = '{"jsonrpc":"2.0","id":1,"method":"ping"}\n';
  const hasLine = (bytes) => bytes.includes(10);
  const hasFrame = (bytes) => bytes.length >= 4 && bytes.length >= 4 + bytes.readUInt32LE(0);
  const samples = { bare: [], host: [], relay: [] };
  for (let i = 0; i < WARMUP + RUNS; i++) {
    const bare = await timeToOutput('/bin/echo', ['ready'], base, null);
    const started = await timeToOutput(bin, [], { ...base, ARUV_BROWSER_PORT: ownPort }, null, hasFrame);
    const relayed = await timeToOutput(bin, ['mcp'], base, ping, hasLine);
    if (i < WARMUP) continue;
    samples.bare.push(bare);
    samples.host.push(started);
    samples.relay.push(relayed);
  }
  await host.close();

  const row = (name, values) => {
    const median = quantile(values, 0.5);
    const p90 = quantile(values, 0.9);
    const ratio = median / quantile(samples.bare, 0.5);
    console.log(`${name.padEnd(28)} median ${median.toFixed(2).padStart(7)} ms  p90 ${p90.toFixed(2).padStart(7)} ms  ${ratio.toFixed(2)}x bare`);
  };
  console.log(`${RUNS} runs each, interleaved`);
  row('bare spawn (/bin/echo)', samples.bare);
  row('host spawn -> ready frame', samples.host);
  row('relay spawn -> ping answer', samples.relay);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
