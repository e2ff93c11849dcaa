// The "workspace" message through the real host: validating folders, the folder dialog (a
// stand-in dialog program first on PATH), request ids, and the host's open descriptors.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { alive } from '../support/processes.mjs';

const ABSOLUTE_REQUIRED = 'An absolute folder path is required';
const scratch = mkdtempSync(path.join(os.tmpdir(), 'aruv-workspace-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
after(killLeftovers);

// The host's spelling of a local path: Wine shows the Unix root as drive Z:.
function hostPath(p) {
  return underWine() ? `Z:${p.replaceAll('/', '\\')}` : p;
}

function folder(name) {
  const dir = path.join(scratch, name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

async function startHost(env = {}) {
  const ext = await FakeExtension.start({ env: { ...(await tokenEnv()), ...env } });
  const ready = await ext.ready();
  assert.equal(ready.type, 'ready');
  return ext;
}

const request = (ext, fields, ms = 15000) => ext.request('workspace', fields, ms);

const validate = (ext, p, ms) => request(ext, { action: 'validate', path: p }, ms);

describe('validate', () => {
  let ext;
  before(async () => { ext = await startHost(); });
  after(async () => {
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });

  test('a folder is selected with a stable 54-character identity', async () => {
    const dir = hostPath(folder('stable'));
    const first = await validate(ext, dir);
    assert.equal(first.status, 'selected', JSON.stringify(first));
    assert.deepEqual(Object.keys(first).sort(), ['directory', 'requestId', 'status', 'type']);
    assert.equal(first.directory.path, dir);
    assert.match(first.directory.identity, /^file:[0-9a-f]{16}:[0-9a-f]{32}$/);
    assert.equal(first.directory.identity.length, 54);
    const second = await validate(ext, dir);
    assert.equal(second.directory.identity, first.directory.identity);
    const other = await validate(ext, hostPath(folder('other')));
    assert.notEqual(other.directory.identity, first.directory.identity);
  });

  test('a file is not a folder', async () => {
    const file = path.join(scratch, 'file.txt');
    writeFileSync(file, 'x');
    const reply = await validate(ext, hostPath(file));
    assert.equal(reply.status, 'error');
    assert.equal(reply.error.code, 'not_directory');
    assert.equal(reply.error.message, 'The path is not a folder');
    assert.equal(reply.directory, undefined);
  });

  test('a missing folder is not found, with the system text', async () => {
    const reply = await validate(ext, hostPath(path.join(scratch, 'missing')));
    assert.equal(reply.status, 'error');
    assert.equal(reply.error.code, 'not_found');
    assert.match(reply.error.message, /^Folder not found \(.*\(os error 2\)\)$/);
  });

  test('a path with a NUL is refused, not cut short', async () => {
    const reply = await validate(ext, `${hostPath(folder('nul'))}\u0000x`);
    assert.equal(reply.status, 'error');
    assert.equal(reply.error.code, 'workspace_error');
    assert.match(reply.error.message, /^Cannot open the folder \(/);
  });

  const relative = underWine() ? ['relative\\dir', '', 'C:dir', '\\dir', '/tmp'] : ['relative/dir', '', 'C:\\dir'];
  for (const p of relative) {
    test(`${JSON.stringify(p)} is not an absolute folder path`, async () => {
      assert.deepEqual((await validate(ext, p)).error, { code: 'workspace_error', message: ABSOLUTE_REQUIRED });
    });
  }

  test('a missing or non-string path counts as empty', async () => {
    for (const fields of [{ action: 'validate' }, { action: 'validate', path: 5 }, { action: 'validate', path: null }]) {
      assert.deepEqual((await request(ext, fields)).error, { code: 'workspace_error', message: ABSOLUTE_REQUIRED });
    }
  });

  test('any other action is refused', async () => {
    for (const fields of [{ action: 'Validate' }, { action: 'PICK' }, {}, { action: 1 }]) {
      const reply = await request(ext, fields);
      assert.deepEqual(reply, {
        error: { code: 'workspace_error', message: 'Invalid workspace action' },
        requestId: reply.requestId,
        status: 'error',
        type: 'workspace_result',
      });
    }
  });

  test('every one of many quick requests in a row is answered', async () => {
    // Request threads that end in quick succession once made the Windows build start a thread
    // with a cleared start record and crash.
    for (let i = 0; i < 150; ++i) {
      const reply = await validate(ext, i % 2 ? '' : hostPath(path.join(scratch, 'missing')), 5000);
      assert.equal(reply.status, 'error');
    }
  });

  test('a folder deleted and re-created under the same path gets a new identity', async (t) => {
    // Wine passes the bare inode number off as the file ID, and the file system hands the freed
    // inode straight back, so only the Linux build can see this case here.
    if (underWine()) return t.skip('file IDs under Wine are inode numbers');
    const dir = folder('recreated');
    const before = await validate(ext, dir);
    rmSync(dir, { recursive: true });
    mkdirSync(dir);
    const after = await validate(ext, dir);
    assert.equal(after.status, 'selected');
    assert.notEqual(after.directory.identity, before.directory.identity);
  });
});

describe('request ids', () => {
  test('a request without a usable requestId gets no reply at all', async () => {
    const ext = await startHost();
    const dir = hostPath(folder('ids'));
    for (const requestId of ['x'.repeat(65), '', 7, null, undefined, ['a']]) {
      for (const action of ['validate', 'pick', 'Validate']) {
        const message = { type: 'workspace', action, path: dir };
        if (requestId !== undefined) message.requestId = requestId;
        ext.send(message);
      }
    }
    const longest = 'y'.repeat(64);
    ext.send({ type: 'workspace', requestId: longest, action: 'validate', path: dir });
    await ext.waitFor((m) => m.requestId === longest);
    // Shutting down waits for the request threads, so any stray reply is out by the exit.
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
    const results = ext.frames.filter((m) => m.type === 'workspace_result');
    assert.deepEqual(results.map((m) => m.requestId), [longest]);
  });
});

// A stand-in for zenity or kdialog: records its arguments and pid, then waits until the test
// drops an "answer" shell snippet into its folder and runs it.
function fakeDialogBin(programs) {
  const dir = mkdtempSync(path.join(scratch, 'bin-'));
  const control = path.join(dir, 'control');
  mkdirSync(control);
  const script = `#!/bin/sh
PATH=/usr/bin:/bin
echo "$$ $*" >> "${control}/calls"
while [ ! -e "${control}/answer" ]; do sleep 0.02; done
mv "${control}/answer" "${control}/answer.$$"
. "${control}/answer.$$"
`;
  for (const name of programs) {
    writeFileSync(path.join(dir, name), script);
    chmodSync(path.join(dir, name), 0o755);
  }
  // The shell creates the file before it writes the line: an empty file is no call yet.
  const calls = () => (existsSync(path.join(control, 'calls'))
    ? readFileSync(path.join(control, 'calls'), 'utf8').split('\n').filter((line) => line.length > 0) : []);
  return {
    dir,
    calls,
    answer(snippet) {
      writeFileSync(path.join(control, 'answer.tmp'), snippet);
      renameSync(path.join(control, 'answer.tmp'), path.join(control, 'answer'));
    },
    async waitForCalls(n, ms = 10000) {
      const end = Date.now() + ms;
      while (calls().length < n) {
        if (Date.now() > end) throw new Error(`dialog not opened ${n} times: ${JSON.stringify(calls())}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
  };
}


describe('pick', { skip: underWine() && 'the stand-in dialog is a Linux program' }, () => {
  test('one dialog at a time: a second pick is busy, then picking works again', async () => {
    const dialog = fakeDialogBin(['zenity', 'kdialog']);
    const ext = await startHost({ PATH: `${dialog.dir}:${process.env.PATH}` });
    const chosen = folder('picked');

    ext.send({ type: 'workspace', requestId: 'first', action: 'pick' });
    await dialog.waitForCalls(1);
    assert.match(dialog.calls()[0], /^\d+ --file-selection --directory$/);
    const busy = await request(ext, { action: 'pick' });
    assert.deepEqual(busy.error, { code: 'picker_busy', message: 'The folder dialog is already open' });
    assert.equal(busy.status, 'error');

    dialog.answer(`printf '%s\\n' '${chosen}'\nexit 0\n`);
    const first = await ext.waitFor((m) => m.requestId === 'first');
    assert.equal(first.status, 'selected');
    assert.equal(first.directory.path, chosen);
    assert.equal(first.directory.identity, (await validate(ext, chosen)).directory.identity);

    const second = request(ext, { action: 'pick' });
    await dialog.waitForCalls(2);
    dialog.answer('exit 1\n');
    assert.deepEqual(Object.keys(await second).sort(), ['requestId', 'status', 'type']);
    assert.equal((await second).status, 'cancelled');

    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });

  test('kdialog serves when zenity is missing; its failure is reported', async () => {
    const dialog = fakeDialogBin(['kdialog']);
    const ext = await startHost({ PATH: dialog.dir });
    const reply = request(ext, { action: 'pick' });
    await dialog.waitForCalls(1);
    assert.match(dialog.calls()[0], /^\d+ --getexistingdirectory$/);
    dialog.answer(`echo 'kdialog: cannot connect to X server' >&2\nexit 254\n`);
    assert.deepEqual((await reply).error, {
      code: 'workspace_error',
      message: 'The folder dialog failed: kdialog: cannot connect to X server',
    });
    assert.equal((await ext.close()).code, 0);
  });

  test('a chosen path that is no folder is reported like validate', async () => {
    const dialog = fakeDialogBin(['zenity']);
    const ext = await startHost({ PATH: dialog.dir });
    const reply = request(ext, { action: 'pick' });
    await dialog.waitForCalls(1);
    dialog.answer(`echo '${path.join(scratch, 'nowhere')}'\n`);
    assert.equal((await reply).error.code, 'not_found');
    assert.equal((await ext.close()).code, 0);
  });

  test('without zenity or kdialog the pick fails clearly', async () => {
    const empty = mkdtempSync(path.join(scratch, 'empty-bin-'));
    const ext = await startHost({ PATH: empty });
    const reply = await request(ext, { action: 'pick' });
    assert.deepEqual(reply.error, {
      code: 'workspace_error',
      message: 'No folder dialog is available. Install zenity or kdialog.',
    });
    // The flag came down with the failure.
    assert.equal((await request(ext, { action: 'pick' })).error.code, 'workspace_error');
    assert.equal((await ext.close()).code, 0);
  });

  test('a dialog still open when Chrome goes away is ended with the host', async () => {
    const dialog = fakeDialogBin(['zenity']);
    const ext = await startHost({ PATH: dialog.dir });
    ext.send({ type: 'workspace', requestId: 'open', action: 'pick' });
    await dialog.waitForCalls(1);
    const pid = Number(dialog.calls()[0].split(' ')[0]);
    assert.ok(alive(pid));
    const started = Date.now();
    const { code, stderr } = await ext.close(10000);
    assert.equal(code, 0, stderr);
    assert.ok(Date.now() - started < 5000, 'the host did not wait for the dialog');
    assert.equal(alive(pid), false, 'the dialog outlived the host');
  });
});

describe('descriptors', { skip: (underWine() || !existsSync('/proc/self/fd')) && 'counted through /proc' }, () => {
  test('requests leave no descriptor open in the host', async () => {
    const ext = await startHost({ PATH: mkdtempSync(path.join(scratch, 'empty-bin-')) });
    const dir = folder('fd');
    const file = path.join(scratch, 'fd.txt');
    writeFileSync(file, 'x');
    const count = () => readdirSync(`/proc/${ext.child.pid}/fd`).length;
    const round = async () => {
      await validate(ext, dir);
      await validate(ext, file);
      await validate(ext, path.join(dir, 'missing', 'deeper'));
      await validate(ext, 'relative');
      await request(ext, { action: 'pick' });
    };
    await round();
    const before = count();
    for (let i = 0; i < 20; ++i) await round();
    assert.equal(count(), before);
    assert.equal((await ext.close()).code, 0);
  });
});
