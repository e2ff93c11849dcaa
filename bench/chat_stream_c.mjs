// The chat stream from a C driver and extension stand-in (bench/c/chat.c): a stand-in agent
// prints 20 MB of Claude Code stream-json text deltas; MB of agent output per host
// processor-second, beside a C host that only cuts the same output into native frames (the
// least any host must do), and the wall-clock rate beside it. Medians of three turns each.
// Run: node bench/chat_stream_c.mjs [--deltas N]
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { tokenEnv } from '../tests/fakes/fake-extension.mjs';
import { harness, median, programUnderTest, row, runHarness, testChild } from './report.mjs';

const argv = process.argv.slice(2);
const DELTAS = argv.includes('--deltas') ? Number(argv[argv.indexOf('--deltas') + 1]) : 20000;
const ROUNDS = 3;

const root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-c-bench-'));
try {
  const bin = path.join(root, 'bin');
  mkdirSync(bin);
  mkdirSync(path.join(root, 'appdata'));
  const standIn = path.join(bin, 'claude');
  copyFileSync(testChild(), standIn);
  const chat = harness('chat');
  const inherited = Object.fromEntries(Object.entries(process.env).filter(([key]) => !key.startsWith('ARUV_BROWSER_')));
  const env = { ...inherited, ...(await tokenEnv()), PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: path.join(root, 'appdata') };
  const ours = [];
  const raw = [];
  for (let r = 0; r < ROUNDS; r += 1) {
    ours.push(runHarness(chat, ['ours', String(DELTAS), programUnderTest()], env));
    raw.push(runHarness(chat, ['raw', String(DELTAS), standIn], env));
  }
  const perCpu = (runs) => median(runs.map((r) => r.bytes / 1e6 / Math.max(r.host_cpu, 0.001)));
  const perSecond = (runs) => median(runs.map((r) => r.bytes / 1e6 / r.seconds));
  row('chat stream, MB per host CPU-second', perCpu(ours), perCpu(raw), 'MB/CPU-s (higher is better)', 'C host framing the lines');
  row('chat stream, MB/s to the extension', perSecond(ours), perSecond(raw), 'MB/s (higher is better)', 'C host framing the lines');
} finally {
  rmSync(root, { recursive: true, force: true });
}
