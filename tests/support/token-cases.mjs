// The token file as another local user (or a mistake) could leave it, for the host and the relay
// alike. Each case makes the AruvBrowser folder and its agent.token; `expect` is the error text.
import { chmodSync, chownSync, mkdirSync, rmSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const TOKEN = 'k'.repeat(64);
const OTHER_USER = 12345;
const CANNOT = 'Cannot read Aruv Browser installation token\\. Run the installer\\. ';
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function privateToken(dir, mode = 0o600) {
  writeFileSync(path.join(dir, 'agent.token'), TOKEN);
  chmodSync(path.join(dir, 'agent.token'), mode);
}

// wine: the case applies to the Windows build too (no POSIX modes, owners or FIFOs there).
// root: chown to another user needs it.
export const TOKEN_CASES = [
  { name: 'mode 0644', make: (d) => privateToken(d, 0o644), expect: (f) => `${escape(f)} can be read or written by other users \\(mode 0644\\)` },
  { name: 'mode 0666', make: (d) => privateToken(d, 0o666), expect: () => 'by other users \\(mode 0666\\)' },
  { name: 'group may read', make: (d) => privateToken(d, 0o640), expect: () => 'by other users \\(mode 0640\\)' },
  { name: 'folder 0755', make: (d) => { privateToken(d); chmodSync(d, 0o755); }, expect: (f) => `its folder ${escape(path.dirname(f))} is open to other users \\(mode 0755\\)` },
  { name: 'folder 0777', make: (d) => { privateToken(d); chmodSync(d, 0o777); }, expect: () => 'is open to other users \\(mode 0777\\)' },
  { name: 'file of another user', root: true, make: (d) => { privateToken(d); chownSync(path.join(d, 'agent.token'), OTHER_USER, OTHER_USER); }, expect: (f) => `${escape(f)} belongs to another user` },
  { name: 'folder of another user', root: true, make: (d) => { privateToken(d); chownSync(d, OTHER_USER, OTHER_USER); }, expect: () => 'its folder .* belongs to another user' },
  { name: 'link to a private file', make: (d) => { writeFileSync(path.join(d, 'real'), TOKEN, { mode: 0o600 }); symlinkSync(path.join(d, 'real'), path.join(d, 'agent.token')); }, expect: (f) => `${escape(f)} is a link, not a file of its own` },
  { name: 'link to /dev/zero', make: (d) => symlinkSync('/dev/zero', path.join(d, 'agent.token')), expect: () => 'is a link' },
  { name: 'link to /dev/urandom', make: (d) => symlinkSync('/dev/urandom', path.join(d, 'agent.token')), expect: () => 'is a link' },
  { name: 'FIFO nobody writes', make: (d) => execFileSync('mkfifo', ['-m', '600', path.join(d, 'agent.token')]), expect: (f) => `${escape(f)} is not a regular file` },
  { name: 'folder in place of the file', wine: true, make: (d) => mkdirSync(path.join(d, 'agent.token'), { mode: 0o700 }), expect: () => '.' },
  // A terabyte of holes: read whole, it takes all memory and many minutes before this error.
  { name: 'huge sparse file', wine: true, make: (d) => { privateToken(d); truncateSync(path.join(d, 'agent.token'), 2 ** 40); }, expect: () => null },
];

// The error a case gives: the Part's token error with the reason, or the length error.
export function expectedTokenError(tokenCase, file) {
  const reason = tokenCase.expect(file);
  return reason === null ? /^Invalid Aruv Browser token length$/ : new RegExp(`^${CANNOT}.*${reason}`);
}

export function casesFor({ wine, root }) {
  return TOKEN_CASES.filter((c) => (!wine || c.wine) && (!c.root || root));
}

// Makes the case's folder below `appData` (emptied first); returns the token file's path.
export function makeTokenCase(tokenCase, appData) {
  const dir = path.join(appData, 'AruvBrowser');
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  chmodSync(dir, 0o700);
  tokenCase.make(dir);
  return path.join(dir, 'agent.token');
}
