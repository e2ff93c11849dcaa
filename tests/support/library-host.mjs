// What the library tests share: fixture files, a host whose agent folders come only from the
// test's own environment, and a workspace chosen through the host.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { FakeExtension, tokenEnv } from '../fakes/fake-extension.mjs';

export function write(file, content) {
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, content);
}

export async function startHost(env) {
  const ext = await FakeExtension.start({
    env: { ...(await tokenEnv()), USERPROFILE: undefined, CLAUDE_CONFIG_DIR: undefined, CODEX_HOME: undefined, ...env },
  });
  assert.equal((await ext.ready()).type, 'ready');
  return ext;
}

// The workspace reference the host returns for the folder.
export async function validateWorkspace(ext, dir) {
  const reply = await ext.request('workspace', { action: 'validate', path: dir });
  assert.equal(reply.status, 'selected', JSON.stringify(reply));
  return reply.directory;
}
