// What the host holds for turns: an extension that stops reading its port while many turns
// stream holds them back (bounded), and once it reads again every turn ends with its "done"
// and "end", its text whole and in order; turns whose agent printed lines of many megabytes
// leave no such memory with the host once they have ended.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { binaryPath, FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { alive } from '../support/processes.mjs';

after(killLeftovers);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const TURNS = 20;
// 2 MiB of text a turn, in lines of 8 KiB: more than the host queues for one turn, so each
// agent's last lines (its result among them) wait in its pipe while the host is held up.
const DELTAS = 260;
const DELTA_SIZE = 8000;
const RESULT = '{"type":"result","subtype":"success","is_error":false,"session_id":"s-1","duration_ms":5}';
// Longer than the host's drain limit after an agent's exit (5 s): the output an agent left in
// its pipe must still be read, because the host, not a leftover, is what stopped reading it.
const STALL_AFTER_EXITS_MS = 6000;

// A sanitizer's allocator keeps freed memory of its own, so memory is judged on plain builds.
const memorySkip = underWine() ? 'memory is read from /proc'
  : process.env.ARUV_SANITIZED === '1' ? 'a sanitizer keeps freed memory' : false;
const rssKiB = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]);

test('twenty turns outlast an extension that stops reading, and every one ends whole', {
  skip: underWine() && 'agent pids and memory are read from /proc', timeout: 120_000,
}, async () => {
  const root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-stall-'));
  const bin = path.join(root, 'bin');
  mkdirSync(bin);
  copyFileSync(path.join(path.dirname(binaryPath()), 'test_child'), path.join(bin, 'claude'));
  const ext = await FakeExtension.start({
    env: { ...(await tokenEnv()), PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: path.join(root, 'appdata') },
  });
  try {
    assert.equal((await ext.ready()).type, 'ready');
    const idle = rssKiB(ext.child.pid);
    const logs = [];
    for (let i = 0; i < TURNS; i += 1) {
      const log = path.join(root, `pid-${i}.log`);
      logs.push(log);
      ext.send({ type: 'chat', action: 'send', chat: `s${i}`, turnId: `t${i}`, agent: 'claude', model: 'haiku',
        text: [`log ${log}`, 'pid', `deltas ${DELTAS} ${DELTA_SIZE}`, `line ${RESULT}`].join('\n') });
    }
    // Every agent has written all it had and ended; the host is still forwarding the turns when
    // the extension stops reading.
    const pidOf = (log) => (existsSync(log) ? Number(readFileSync(log, 'utf8').trim()) : 0);
    for (;;) {
      const pids = logs.map(pidOf);
      if (pids.every((pid) => pid > 0 && !alive(pid))) break;
      await sleep(10);
    }
    ext.child.stdout.pause();
    await sleep(STALL_AFTER_EXITS_MS);
    const held = rssKiB(ext.child.pid) - idle;
    ext.child.stdout.resume();
    const ends = [];
    for (let i = 0; i < TURNS; i += 1) {
      ends.push(ext.waitFor((f) => f.type === 'chat_event' && f.chat === `s${i}` && f.event.type === 'end', 60000));
    }
    await Promise.all(ends);
    for (let i = 0; i < TURNS; i += 1) {
      const events = ext.frames.filter((f) => f.type === 'chat_event' && f.chat === `s${i}`);
      const types = events.map((f) => f.event.type);
      assert.deepEqual([types[0], ...types.slice(-2)], ['start', 'done', 'end'], `turn ${i}: ${types.filter((t) => t !== 'delta').join(' ')}`);
      const text = events.filter((f) => f.event.type === 'delta').map((f) => f.event.text).join('');
      assert.equal(text.length, DELTAS * DELTA_SIZE, `turn ${i}`);
      assert.ok(events.every((f) => f.turnId === `t${i}`));
    }
    // What the host held for twenty stalled turns is their queued lines, not more.
    if (!memorySkip) assert.ok(held < 200 * 1024, `held ${held} KiB while stalled`);
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
    assert.doesNotMatch(stderr, /Dropped a message|Sanitizer|runtime error/);
  } finally {
    ext.kill();
    rmSync(root, { recursive: true, force: true });
  }
});

test('turns whose agent printed 16 MB lines give their memory back when they end', {
  skip: memorySkip, timeout: 120_000,
}, async () => {
  const root = mkdtempSync(path.join(os.tmpdir(), 'aruv-chat-memory-'));
  const bin = path.join(root, 'bin');
  mkdirSync(bin);
  copyFileSync(path.join(path.dirname(binaryPath()), 'test_child'), path.join(bin, 'claude'));
  const ext = await FakeExtension.start({
    env: { ...(await tokenEnv()), PATH: `${bin}${path.delimiter}${process.env.PATH}`, LOCALAPPDATA: path.join(root, 'appdata') },
  });
  try {
    assert.equal((await ext.ready()).type, 'ready');
    const idle = rssKiB(ext.child.pid);
    // Six lines of 16 MB each (not JSON, so they make no event) in each of three turns at once.
    const big = Array.from({ length: 6 }, () => 'print 16000000\nline x').join('\n');
    for (let t = 0; t < 3; t += 1) {
      ext.send({ type: 'chat', action: 'send', chat: `m${t}`, agent: 'claude', model: 'haiku', text: `${big}\nline ${RESULT}` });
    }
    for (let t = 0; t < 3; t += 1) {
      const end = await ext.waitFor((f) => f.chat === `m${t}` && f.event?.type === 'end', 60000);
      assert.ok(end);
      assert.deepEqual(ext.frames.filter((f) => f.chat === `m${t}`).map((f) => f.event.type), ['start', 'done', 'end']);
    }
    // Without the memory given back, the host kept 60 MB here.
    const kept = rssKiB(ext.child.pid);
    assert.ok(kept < 2 * idle + 4096, `idle ${idle} KiB, after the turns ${kept} KiB`);
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  } finally {
    ext.kill();
    rmSync(root, { recursive: true, force: true });
  }
});
