// Children of the host end with it: a stand-in folder dialog (first on PATH) that starts
// grandchildren of its own, checked by pid from outside after the host is killed or its input
// closes. The dialog never sees the installation token.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { alive } from '../support/processes.mjs';

const scratch = mkdtempSync(path.join(os.tmpdir(), 'aruv-processes-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
after(killLeftovers);


async function eventually(condition, what, ms = 10000) {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new Error(what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A zenity that starts a grandchild in its own process group and one in a session of its own,
// reports "<own pid> <grandchild> <grandchild in its own session> <token or <unset>>", and waits.
function dialogWithGrandchildren() {
  const dir = mkdtempSync(path.join(scratch, 'bin-'));
  const report = path.join(dir, 'report');
  writeFileSync(path.join(dir, 'zenity'), `#!/bin/sh
PATH=/usr/bin:/bin
sleep 600 &
grouped=$!
setsid sleep 600 &
away=$!
echo "$$ $grouped $away \${ARUV_BROWSER_TOKEN-<unset>}" > "${report}.tmp"
mv "${report}.tmp" "${report}"
wait
`);
  chmodSync(path.join(dir, 'zenity'), 0o755);
  return {
    dir,
    async pids() {
      await eventually(() => existsSync(report), 'the dialog did not start');
      const [dialog, grouped, away, token] = readFileSync(report, 'utf8').trim().split(' ');
      return { dialog: Number(dialog), grouped: Number(grouped), away: Number(away), token };
    },
  };
}

async function openDialog() {
  const dialog = dialogWithGrandchildren();
  const env = await tokenEnv();
  const ext = await FakeExtension.start({ env: { ...env, PATH: `${dialog.dir}:${process.env.PATH}` } });
  assert.equal((await ext.ready()).type, 'ready');
  ext.send({ type: 'workspace', requestId: 'open', action: 'pick' });
  const pids = await dialog.pids();
  for (const pid of [pids.dialog, pids.grouped, pids.away]) assert.ok(alive(pid), `${pid} is not running`);
  return { ext, pids, token: env.ARUV_BROWSER_TOKEN };
}

describe('children of the host', { skip: underWine() && 'the stand-in dialog is a Linux program' }, () => {
  test('the folder dialog does not receive the installation token', async () => {
    const { ext, pids, token } = await openDialog();
    assert.equal(pids.token, '<unset>');
    assert.ok(!readFileSync(`/proc/${pids.dialog}/environ`, 'utf8').includes(token));
    assert.equal((await ext.close()).code, 0);
  });

  test('input closing mid-dialog ends the dialog and everything it started', async () => {
    const { ext, pids } = await openDialog();
    const { code, stderr } = await ext.close(10000);
    assert.equal(code, 0, stderr);
    for (const pid of [pids.dialog, pids.grouped, pids.away]) {
      await eventually(() => !alive(pid), `${pid} outlived the host`);
    }
  });

  test('a host killed outright leaves neither the dialog nor its grandchild behind', async () => {
    const { ext, pids } = await openDialog();
    ext.kill();
    const { signal } = await ext.exit();
    assert.equal(signal, 'SIGKILL');
    // The dialog by its parent-death signal, the grandchild in its group and the one that started
    // a session of its own by the host's guard (the second through the marker it inherited).
    for (const pid of [pids.dialog, pids.grouped, pids.away]) await eventually(() => !alive(pid), `${pid} outlived the host`);
  });
});
