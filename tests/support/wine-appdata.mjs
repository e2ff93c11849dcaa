// Under Wine the program's LOCALAPPDATA is the prefix's own folder, whatever the test's
// environment says, so every test file that writes the token file there shares one folder.
// Files run in parallel: each takes this lock for as long as it uses the folder.
import { mkdirSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export function wineLocalAppData() {
  const prefix = process.env.WINEPREFIX || path.join(os.homedir(), '.wine');
  return path.join(prefix, 'drive_c', 'users', os.userInfo().username, 'AppData', 'Local');
}

const lockDir = () => path.join(wineLocalAppData(), '..', 'aruv-tests.lock');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves once this process holds the lock. A lock older than `staleMs` belongs to a test run
// that was killed, and is taken over.
export async function lockWineAppData({ staleMs = 15 * 60_000 } = {}) {
  mkdirSync(path.dirname(lockDir()), { recursive: true });
  for (;;) {
    try {
      mkdirSync(lockDir());
      return () => rmSync(lockDir(), { recursive: true, force: true });
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      try {
        if (Date.now() - statSync(lockDir()).mtimeMs > staleMs) rmSync(lockDir(), { recursive: true, force: true });
      } catch { /* released meanwhile */ }
      await sleep(100);
    }
  }
}
