// What the host's process supervision adds to a chat turn, beside a bare spawn measured in the
// same run (a C program that starts the same stand-in agent with pipes, writes it the same
// message and reaps it):
//  - "send" -> the agent has its message: from writing the "send" frame to the host to the
//    agent having read its whole input (both sides stamp CLOCK_MONOTONIC);
//  - "done" -> "end": from the agent printing its result (stamped by the agent) to the turn's
//    "end" arriving, with no tree left running by earlier turns and with --left (20) of them
//    (daemons the stand-in leaves, as a dev server); the baseline is the bare spawn's result
//    -> its output read to the end and the child reaped.
// The stand-in agent and the baseline are bench/turn_processes_helper.c, built here with cc.
// Samples alternate between the host and the baseline so machine noise falls on both alike.
// Run after building `linux`: node bench/turn_processes.mjs [--runs N] [--left N] [--extra-processes N]
// (ARUV_BIN picks another build; --extra-processes starts that many idle processes first, as a
// desktop with a browser open has several hundred).
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { FakeExtension, tokenEnv } from '../tests/fakes/fake-extension.mjs';
import { row as reportRow } from './report.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => (argv.includes(name) ? Number(argv[argv.indexOf(name) + 1]) : fallback);
const RUNS = option('--runs', 100);
const LEFT = option('--left', 20);
const EXTRA = option('--extra-processes', 0);
const WARMUP = 5;
const MESSAGE = 'Say hello.';

const here = path.dirname(fileURLToPath(import.meta.url));
const median = (values) => [...values].map(Number).sort((a, b) => a - b)[Math.floor(values.length / 2)];
const nowNs = () => process.hrtime.bigint();  // CLOCK_MONOTONIC, as the C side's
const ms = (ns) => ns / 1e6;

// The agent's last stamps: when it had its message, when it printed its result.
function lastStamps(file) {
  const lines = readFileSync(file, 'utf8').trim().split('\n');
  const [had, result] = lines[lines.length - 1].split(' ').map(BigInt);
  return { had, result };
}

async function main() {
  const scratch = mkdtempSync(path.join(os.tmpdir(), 'aruv-bench-turns-'));
  const idle = [];
  let ext;
  try {
    const helper = path.join(scratch, 'helper');
    execFileSync('cc', ['-O2', '-o', helper, path.join(here, 'turn_processes_helper.c')]);
    const bin = path.join(scratch, 'bin');
    execFileSync('mkdir', ['-p', bin]);
    copyFileSync(helper, path.join(bin, 'claude'));
    const messageFile = path.join(scratch, 'message');
    writeFileSync(messageFile, MESSAGE);
    for (let i = 0; i < EXTRA; i++) idle.push(spawn('sleep', ['600'], { stdio: 'ignore' }));

    const hostStamp = path.join(scratch, 'stamp-host');
    const bareStamp = path.join(scratch, 'stamp-bare');
    ext = await FakeExtension.start({
      env: { ...(await tokenEnv()), PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: path.join(scratch, 'appdata'), BENCH_STAMP: hostStamp },
    });
    await ext.ready();
    let turns = 0;
    // One turn; resolves with its two figures in ns.
    const turn = async (text) => {
      const turnId = `t${++turns}`;
      const mine = (type) => (f) => f.type === 'chat_event' && f.turnId === turnId && f.event.type === type;
      let ended;
      const end = ext.waitFor(mine('end'), 20000).then(() => { ended = nowNs(); });
      const sent = nowNs();
      ext.send({ type: 'chat', action: 'send', chat: 'bench', turnId, agent: 'claude', model: 'haiku', text });
      await end;
      if (!ext.frames.some(mine('done'))) throw new Error(`turn ${turnId} ended without "done"`);
      const { had, result } = lastStamps(hostStamp);
      return { send: had - sent, end: ended - result };
    };
    const bare = () => {
      const out = execFileSync(helper, ['spawn', path.join(bin, 'claude'), messageFile], { env: { ...process.env, BENCH_STAMP: bareStamp } });
      const [start, end] = out.toString().trim().split(' ').map(BigInt);
      const { had, result } = lastStamps(bareStamp);
      return { send: had - start, end: end - result };
    };
    const sample = async () => {
      const samples = { host: [], bare: [] };
      for (let i = 0; i < WARMUP + RUNS; i++) {
        const h = await turn(MESSAGE);
        const b = bare();
        if (i < WARMUP) continue;
        samples.host.push(h);
        samples.bare.push(b);
      }
      return samples;
    };

    const clean = await sample();
    for (let i = 0; i < LEFT; i++) await turn(`${MESSAGE} leave`);
    const left = await sample();

    const processes = execFileSync('sh', ['-c', 'ls /proc | grep -c "^[0-9]"']).toString().trim();
    console.log(`${RUNS} turns each, interleaved with the baseline; ${processes} processes on the machine`);
    console.log(`${'figure'.padEnd(44)}${'ours'.padStart(10)}${'baseline'.padStart(10)}${'ratio'.padStart(8)}${'over'.padStart(10)}`);
    const row = (name, ours, base) => {
      const o = ms(median(ours));
      const b = ms(median(base));
      console.log(`${name.padEnd(44)}${`${o.toFixed(2)} ms`.padStart(10)}${`${b.toFixed(2)} ms`.padStart(10)}${`${(o / b).toFixed(2)}x`.padStart(8)}${`+${(o - b).toFixed(2)} ms`.padStart(10)}`);
      // The same figure for bench/run.sh's table.
      reportRow(name, o, b, 'ms', 'a bare spawn');
    };
    row('"send" -> agent has its message', clean.host.map((s) => s.send), clean.bare.map((s) => s.send));
    row(`"send" -> agent has its message, ${LEFT} left`, left.host.map((s) => s.send), left.bare.map((s) => s.send));
    row('"done" -> "end"', clean.host.map((s) => s.end), clean.bare.map((s) => s.end));
    row(`"done" -> "end", ${LEFT} trees left running`, left.host.map((s) => s.end), left.bare.map((s) => s.end));
  } finally {
    // The host's end takes the trees the turns left.
    if (ext) await ext.close(20000);
    for (const child of idle) child.kill('SIGKILL');
    rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
