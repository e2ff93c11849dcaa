// Round trip of one MCP tools/call through the real path
//   client -> aruv-browser mcp -> host (aruv-browser) -> extension stand-in -> back
// against, in the same run, a raw forwarder over the same hops (bench/hop_forwarder_bench:
// pipe, loopback TCP, native-messaging pipe, no protocol work). Also the throughput of a 4 MiB
// result end to end. Run: node bench/mcp_roundtrip.mjs [--iterations N] (after building `linux`).
// ARUV_BIN selects the binary under test. On a shared machine, `chrt -f 10 node bench/...` (as root)
// keeps other work from landing in the tail, for both paths alike.
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { binaryPath, freePort } from '../tests/fakes/fake-extension.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const argv = process.argv.slice(2);
const option = (name, fallback) => (argv.includes(name) ? Number(argv[argv.indexOf(name) + 1]) : fallback);
const ITERATIONS = option('--iterations', 3000);
const WARMUP = 300;
const BIG_ITERATIONS = option('--big-iterations', 20);
const BIG_TEXT = 4 * 1024 * 1024;
const forwarder = process.env.ARUV_FORWARDER || path.join(root, 'build', 'linux', 'bench', 'hop_forwarder_bench');

// The extension stand-in: answers every command frame on `child` with result(command). Identical
// work for both paths: parse the frame, frame the reply. A result's JSON text is encoded once
// per distinct result object, as an extension holding a ready screenshot would, so the figures
// measure the hops rather than this script.
function serveExtension(child, result) {
  let chunks = [];
  let length = 0;
  const encoded = new Map();
  const resultBytes = (message) => {
    const value = result(message);
    if (!encoded.has(value)) encoded.set(value, Buffer.from(`${JSON.stringify(value)}}`));
    return encoded.get(value);
  };
  const reply = (head, tail) => {
    const header = Buffer.alloc(4);
    header.writeUInt32LE(head.length + tail.length, 0);
    child.stdin.cork();
    child.stdin.write(header);
    child.stdin.write(head);
    child.stdin.write(tail);
    child.stdin.uncork();
  };
  // A host that is being stopped may still ask for a reply (its "disconnect" command).
  child.stdin.on('error', () => {});
  child.stdout.on('data', (chunk) => {
    chunks.push(chunk);
    length += chunk.length;
    if (length < 4) return;
    let pending = chunks.length === 1 ? chunks[0] : Buffer.concat(chunks, length);
    while (pending.length >= 4) {
      const size = pending.readUInt32LE(0);
      if (pending.length < 4 + size) break;
      const message = JSON.parse(pending.subarray(4, 4 + size).toString('utf8'));
      pending = pending.subarray(4 + size);
      if (typeof message.id === 'number' && typeof message.name === 'string') {
        reply(Buffer.from(`{"id":${message.id},"result":`), resultBytes(message));
      } else if (message.jsonrpc) {
        // The raw path forwards the agent's request itself; answer it the same way.
        reply(Buffer.from(`{"id":${JSON.stringify(message.id)},"jsonrpc":"2.0","result":`), resultBytes(message));
      }
    }
    chunks = pending.length ? [pending] : [];
    length = pending.length;
  });
}

// Line-oriented client over a child's stdio: request() resolves with the reply line's length.
// Only new bytes are searched for the newline, so a 4 MiB reply costs one pass.
function lineClient(child) {
  let chunks = [];
  let length = 0;
  let waiting = null;
  child.stdout.on('data', (chunk) => {
    let from = 0;
    for (let nl = chunk.indexOf(10); nl >= 0; nl = chunk.indexOf(10, from)) {
      const total = length + nl + 1 - from;
      chunks = [];
      length = 0;
      from = nl + 1;
      const resolve = waiting;
      waiting = null;
      if (resolve) resolve(total);
    }
    if (from < chunk.length) {
      chunks.push(chunk.subarray(from));
      length += chunk.length - from;
    }
  });
  return (line) => new Promise((resolve) => { waiting = resolve; child.stdin.write(line); });
}

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p90: at(0.9), p99: at(0.99), max: sorted[sorted.length - 1] };
}

// Both paths are up at once and requests alternate between them, so machine noise (other
// processes, CPU frequency) falls on both alike.
async function measure(ours, raw, line, iterations) {
  for (let i = 0; i < WARMUP; i++) {
    await ours(line(i));
    await raw(line(i));
  }
  const samples = { ours: [], raw: [] };
  const time = async (request, into, i) => {
    const start = process.hrtime.bigint();
    await request(line(i));
    into.push(Number(process.hrtime.bigint() - start) / 1e6);
  };
  for (let i = 0; i < iterations; i++) {
    await time(ours, samples.ours, i);
    await time(raw, samples.raw, i);
  }
  return { ours: stats(samples.ours), raw: stats(samples.raw) };
}

async function throughput(ours, raw, line, iterations) {
  await ours(line(0));
  await raw(line(0));
  const totals = { ours: [0, 0n], raw: [0, 0n] };
  for (let i = 0; i < iterations; i++) {
    for (const [name, request] of [['ours', ours], ['raw', raw]]) {
      const start = process.hrtime.bigint();
      totals[name][0] += await request(line(i));
      totals[name][1] += process.hrtime.bigint() - start;
    }
  }
  const rate = ([bytes, ns]) => bytes / (Number(ns) / 1e9) / 1e6;
  return { ours: rate(totals.ours), raw: rate(totals.raw) };
}

const smallValue = { content: [{ type: 'text', text: 'ok click' }] };
const smallResult = () => smallValue;
const bigValue = { content: [{ type: 'text', text: 'x'.repeat(BIG_TEXT) }] };
const bigResult = () => bigValue;
const callLine = (i) => `${JSON.stringify({ jsonrpc: '2.0', id: i, method: 'tools/call',
  params: { name: 'click', arguments: { tab: 't1', uid: 'e42' } } })}\n`;

// The real path: a host started as Chrome would, a relay started as an agent would.
async function startOurs(result) {
  const env = { ...process.env, ARUV_BROWSER_TOKEN: randomBytes(32).toString('hex'),
    ARUV_BROWSER_PORT: String(await freePort()) };
  const host = spawn(binaryPath(), [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  serveExtension(host, result);
  await new Promise((resolve) => host.stdout.once('data', resolve));  // the ready frame
  const relay = spawn(binaryPath(), ['mcp'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const request = lineClient(relay);
  await request(`${JSON.stringify({ jsonrpc: '2.0', id: 'init', method: 'initialize',
    params: { protocolVersion: '2025-11-25' } })}\n`);
  return { request, stop: () => { relay.kill(); host.kill(); } };
}

async function startRaw(result) {
  const host = spawn(forwarder, ['host'], { stdio: ['pipe', 'pipe', 'pipe'] });
  serveExtension(host, result);
  const port = await new Promise((resolve) => {
    let text = '';
    host.stderr.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(Number(text.trim()));
    });
  });
  const relay = spawn(forwarder, ['relay', String(port)], { stdio: ['pipe', 'pipe', 'inherit'] });
  return { request: lineClient(relay), stop: () => { relay.kill(); host.kill(); } };
}

async function both(result, fn) {
  const ours = await startOurs(result);
  const raw = await startRaw(result);
  try {
    return await fn(ours.request, raw.request);
  } finally {
    ours.stop();
    raw.stop();
  }
}

const fmt = (ms) => `${(ms * 1000).toFixed(1)} us`;
const small = await both(smallResult, (ours, raw) => measure(ours, raw, callLine, ITERATIONS));
console.log(`small tools/call, ${ITERATIONS} round trips each, alternating (after ${WARMUP} warm-up)`);
const dist = (s) => `median ${fmt(s.median)}  p90 ${fmt(s.p90)}  p99 ${fmt(s.p99)}  max ${fmt(s.max)}`;
console.log(`  aruv-browser path : ${dist(small.ours)}`);
console.log(`  raw forwarder     : ${dist(small.raw)}`);
const ratio = (key) => `${key} ${(small.ours[key] / small.raw[key]).toFixed(2)}x`;
console.log(`  ratio             : ${['median', 'p90', 'p99', 'max'].map(ratio).join('  ')}`);
const big = await both(bigResult, (ours, raw) => throughput(ours, raw, callLine, BIG_ITERATIONS));
console.log(`4 MiB result, ${BIG_ITERATIONS} round trips each, alternating`);
console.log(`  aruv-browser path : ${big.ours.toFixed(0)} MB/s`);
console.log(`  raw forwarder     : ${big.raw.toFixed(0)} MB/s  (ratio ${(big.ours / big.raw).toFixed(2)}x)`);
process.exit(0);
