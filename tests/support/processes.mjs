// Whether processes the tests started from outside are still there.
import { readFileSync } from 'node:fs';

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

// Whether the process is gone within `ms`.
export async function gone(pid, ms = 10000) {
  const end = Date.now() + ms;
  while (alive(pid) && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
  return !alive(pid);
}
