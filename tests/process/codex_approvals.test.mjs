// What the tool hints do for a user's own Codex session: the real Codex CLI in `codex exec`, with
// aruv-browser configured as the README says but without `default_tools_approval_mode`, asked
// once for a read-only call (snapshot) and once for an action (click), against the loopback fake
// Responses API and a host with the fake extension.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { binaryPath, FakeExtension, killLeftovers, tokenEnv, underWine } from '../fakes/fake-extension.mjs';
import { codexProviderArgs, startFakeOpenAI } from '../fakes/fake-openai.mjs';
import { codexEnv, codexSandbox, runCodex } from '../support/codex-cli.mjs';

describe('Codex without default_tools_approval_mode', { timeout: 300_000 }, () => {
  let root;
  let fake;
  let host;
  let hostEnv;
  let sandbox;

  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), 'aruv-codex-approvals-'));
    fake = await startFakeOpenAI({});
    hostEnv = await tokenEnv();
    host = await FakeExtension.start({ env: hostEnv });
    assert.equal((await host.ready()).type, 'ready', host.stderr);
    sandbox = codexSandbox(root);
    const [command, args] = underWine() ? ['wine', [binaryPath(), 'mcp']] : [binaryPath(), ['mcp']];
    const forwarded = ['ARUV_BROWSER_TOKEN', 'ARUV_BROWSER_PORT', ...(underWine() ? ['WINEPREFIX', 'WINEDEBUG'] : [])];
    writeFileSync(path.join(sandbox.codexHome, 'config.toml'), [
      '[mcp_servers.aruv-browser]',
      `command = ${JSON.stringify(command)}`,
      `args = ${JSON.stringify(args)}`,
      `env_vars = ${JSON.stringify(forwarded)}`,
      '',
    ].join('\n'));
  });

  after(async () => {
    await host?.close();
    killLeftovers();
    await fake?.close();
    if (root) rmSync(root, { recursive: true, force: true });
  });

  async function call(scenario) {
    const before = host.frames.length;
    const env = codexEnv(sandbox, { ...hostEnv, ...(underWine() ? { WINEPREFIX: process.env.WINEPREFIX, WINEDEBUG: '-all' } : {}) });
    const args = ['exec', ...codexProviderArgs(fake.url), '--json', '--skip-git-repo-check', '-'];
    const run = await runCodex({ args, prompt: `[scenario:${scenario}] Go.`, env, cwd: sandbox.chat });
    assert.equal(run.code, 0, run.stderr);
    const items = run.lines.map((line) => JSON.parse(line)).filter((m) => m.type === 'item.completed' && m.item.type === 'mcp_tool_call');
    assert.equal(items.length, 1, run.lines.join('\n'));
    const reached = host.frames.slice(before).filter((f) => typeof f.id === 'number' && f.name === scenario);
    return { item: items[0].item, reached: reached.length };
  }

  test('a read-only call (snapshot) runs without approval', async () => {
    const { item, reached } = await call('snapshot');
    assert.equal(item.tool, 'snapshot');
    assert.equal(item.status, 'completed', JSON.stringify(item));
    assert.equal(reached, 1);
  });

  // Destructive or not, an action needs approval.
  for (const tool of ['click', 'hover']) {
    test(`an action (${tool}) still needs approval, and codex exec has no one to ask`, async () => {
      const { item, reached } = await call(tool);
      assert.equal(item.tool, tool);
      assert.equal(item.status, 'failed', JSON.stringify(item));
      assert.equal(item.error?.message, 'MCP tool call requires approval, but approval policy is never');
      assert.equal(reached, 0);
    });
  }
});
