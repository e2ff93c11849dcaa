// The chat's two costs, each beside a baseline measured in the same run:
//  - throughput: a stand-in agent prints 20 MB of Claude Code stream-json text deltas; the MB/s
//    of agent output that arrive as "delta" events at the extension stand-in, beside the same
//    program's output read straight through a pipe; and the host's processor time for it, as
//    MB of agent output per processor-second, beside the Claude output parser alone on the
//    same bytes (bench/stream_parse_bench), the part of that work no framing can save;
//  - start-up: the time from "send" to the moment the agent has its message on standard input,
//    beside a bare spawn of the same program fed the same way.
// The stand-in is the test child, copied onto PATH as "claude". Run after building `linux`:
//   node bench/chat_stream.mjs [--turns N] [--deltas N] [--repeats N]
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { FakeExtension, tokenEnv } from '../tests/fakes/fake-extension.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => (argv.includes(name) ? Number(argv[argv.indexOf(name) + 1]) : fallback);
const TURNS = option('--turns', 30);
const DELTAS = option('--deltas', 20000);
const REPEATS = option('--repeats', 3);
const DELTA_BYTES = 1000;
const RESULT = '{"type":"result","subtype":"success","is_error":false,"session_id":"s","duration_ms":1}';

const root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-bench-'));
const bin = path.join(root, 'bin');
const appData = path.join(root, 'appdata');
mkdirSync(bin);
mkdirSync(appData);
const standIn = path.join(bin, 'claude');
// The stand-in and the parser bench come from the `linux` preset, which builds tests and benches.
const linuxBuild = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'build', 'linux');
copyFileSync(process.env.ARUV_TEST_CHILD || path.join(linuxBuild, 'test_child'), standIn);

const nowMicros = () => (performance.timeOrigin + performance.now()) * 1000;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitStamp(file) {
  while (!existsSync(file) || readFileSync(file, 'utf8') === '') await sleep(1);
  return Number(readFileSync(file, 'utf8'));
}

// The same program with the same script, its output read straight from a pipe: bytes, seconds
// and the output itself.
function plainCopy(script) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(standIn, ['-p'], { stdio: ['pipe', 'pipe', 'ignore'] });
    let bytes = 0;
    const chunks = [];
    child.stdout.on('data', (chunk) => { bytes += chunk.length; chunks.push(chunk); });
    child.on('error', reject);
    child.on('close', () => resolve({ bytes, seconds: (performance.now() - started) / 1000, output: Buffer.concat(chunks) }));
    child.stdin.end(script);
  });
}

async function bareSpawnMicros(i) {
  const file = path.join(root, `bare-${i}`);
  const sent = nowMicros();
  const child = spawn(standIn, ['-p'], { stdio: ['pipe', 'ignore', 'ignore'] });
  // Listened for at once: the child may be gone before its stamp is read.
  const closed = new Promise((resolve) => child.on('close', resolve));
  child.stdin.end(`stamp ${file}\n`);
  const stamped = await waitStamp(file);
  await closed;
  return stamped - sent;
}

async function main() {
  const ext = await FakeExtension.start({
    env: { ...(await tokenEnv()), PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: appData },
  });
  await ext.ready();
  let turn = 0;
  const run = async (text) => {
    const chat = `bench-${++turn}`;
    const before = ext.frames.length;
    ext.send({ type: 'chat', action: 'send', chat, agent: 'claude', model: 'haiku', text });
    await ext.waitFor((f) => f.type === 'chat_event' && f.chat === chat && f.event.type === 'end', 600_000);
    return ext.frames.slice(before).filter((f) => f.chat === chat);
  };

  // Start-up: send -> stand-in has read its message, against a bare spawn fed the same way.
  const ours = [];
  const bare = [];
  for (let i = 0; i < TURNS; i++) {
    const file = path.join(root, `turn-${i}`);
    const sent = nowMicros();
    const waiting = waitStamp(file);
    await run(`stamp ${file}\nline ${RESULT}`);
    ours.push((await waiting) - sent);
    bare.push(await bareSpawnMicros(i));
  }

  // Throughput.
  const script = `deltas ${DELTAS} ${DELTA_BYTES}\nline ${RESULT}`;
  const copy = await plainCopy(script);
  // The parser alone on the same bytes, run as its own program.
  const outputFile = path.join(root, 'output.jsonl');
  writeFileSync(outputFile, copy.output);
  const parserProgram = path.join(linuxBuild, 'bench', 'stream_parse_bench');
  const parser = JSON.parse(execFileSync(parserProgram, [outputFile, '5'], { encoding: 'utf8' }));
  // The host's own processor time (Linux): what the run cost us, apart from waiting.
  const cpuSeconds = () => {
    const fields = readFileSync(`/proc/${ext.child.pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
  };
  const runs = [];
  for (let r = 0; r < REPEATS; r++) {
    const cpuBefore = cpuSeconds();
    const ownBefore = process.cpuUsage();
    const started = performance.now();
    const events = await run(script);
    const seconds = (performance.now() - started) / 1000;
    const hostCpu = cpuSeconds() - cpuBefore;
    const own = process.cpuUsage(ownBefore);
    const deltaBytes = events.reduce((sum, f) => sum + (f.event.type === 'delta' ? f.event.text.length : 0), 0);
    if (deltaBytes !== DELTAS * DELTA_BYTES) throw new Error(`expected ${DELTAS * DELTA_BYTES} delta bytes, got ${deltaBytes}`);
    runs.push({ seconds, hostCpu, standInCpu: (own.user + own.system) / 1e6 });
  }
  const middle = (key) => median(runs.map((r) => r[key]));
  const seconds = middle('seconds');
  const hostCpu = middle('hostCpu');

  const mb = (bytes) => bytes / 1e6;
  console.log(`agent output: ${mb(copy.bytes).toFixed(1)} MB of stream-json (${mb(DELTAS * DELTA_BYTES).toFixed(1)} MB of text), median of ${REPEATS} turns`);
  console.log(`through the chat to "delta" events: ${(mb(copy.bytes) / seconds).toFixed(1)} MB/s (${seconds.toFixed(2)} s)`);
  console.log(`processor time for it: host ${hostCpu.toFixed(2)} s, extension stand-in ${middle('standInCpu').toFixed(2)} s`);
  console.log(`host: ${(mb(copy.bytes) / hostCpu).toFixed(1)} MB of agent output per processor-second`);
  console.log(`parser alone on the same bytes: ${(mb(parser.bytes) / parser.seconds).toFixed(1)} MB per processor-second ` +
    `(${parser.seconds.toFixed(3)} s); host/parser ${(parser.seconds / hostCpu).toFixed(2)}x`);
  console.log(`plain pipe copy of the same output: ${(mb(copy.bytes) / copy.seconds).toFixed(1)} MB/s (${copy.seconds.toFixed(2)} s)`);
  console.log(`send -> agent has its message, median of ${TURNS}: ${(median(ours) / 1000).toFixed(2)} ms`);
  console.log(`bare spawn -> same, median of ${TURNS}: ${(median(bare) / 1000).toFixed(2)} ms`);
  console.log(`our own time before the agent runs: ${((median(ours) - median(bare)) / 1000).toFixed(2)} ms`);
  await ext.close();
  rmSync(root, { recursive: true, force: true });
}

main().catch((error) => {
  console.error(error);
  rmSync(root, { recursive: true, force: true });
  process.exit(1);
});
