// Processes the tests start and watch from outside.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

import { trackChild } from '../fakes/fake-extension.mjs';

// Running, and not an ended process waiting to be reaped (this container's first process does
// not reap, so a killed orphan can stay a zombie).
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^[ZX]$/.test(stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3));
  } catch {
    return false;
  }
}

// Running processes whose command line holds `text` (a folder's name, under Wine the only
// trace a Windows program's tree leaves on the Unix side).
export function processesNaming(text) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes(text) && alive(Number(entry))) found.push(Number(entry));
    } catch {
      // Ended meanwhile.
    }
  }
  return found;
}

// Whether the process is gone within `ms`.
export async function gone(pid, ms = 10000) {
  const end = Date.now() + ms;
  while (alive(pid) && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return !alive(pid);
}

// Runs a program to its end with `input` on stdin: {code, signal, lines, stderr}, where lines are
// the non-empty lines of stdout. Killed after timeoutMs.
export function runToEnd({ program, args, input, env, cwd, timeoutMs = 90_000 }) {
  return new Promise((resolve, reject) => {
    const child = trackChild(spawn(program, args, { env, cwd, stdio: ['pipe', 'pipe', 'pipe'] }));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    let out = '';
    let stderr = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('error', reject);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal, lines: out.split('\n').filter((line) => line.length > 0), stderr });
    });
    child.stdin.end(input);
  });
}
