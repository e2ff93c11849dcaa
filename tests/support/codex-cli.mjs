// Running the real Codex CLI (the pinned npm package) against the loopback fake Responses API:
// our adapter's command line with the fake's model provider added after "exec", an isolated
// Codex home, and the CLI's JSON event lines.
import { chmodSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { codexProviderArgs } from '../fakes/fake-openai.mjs';
import { runToEnd } from './processes.mjs';

const testsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The CLI's launcher script; it starts the platform binary of the optional package.
export function codexLauncher() {
  return path.join(testsDir, 'node_modules', '@openai', 'codex', 'bin', 'codex.js');
}

// A home and Codex home of their own under `root`, a workspace, a neutral chat folder, and a
// stand-in for `aruv-browser` that serves the fake browser tools (its "mcp" argument ignored).
export function codexSandbox(root) {
  const home = path.join(root, 'home');
  const codexHome = path.join(home, '.codex');
  const workspace = path.join(root, 'project');
  const chat = path.join(root, 'chat');
  for (const dir of [codexHome, workspace, chat]) mkdirSync(dir, { recursive: true });
  const fakeBrowser = path.join(root, 'fake-aruv-browser');
  const server = path.join(testsDir, 'fakes', 'fake-browser-mcp.mjs');
  writeFileSync(fakeBrowser, `#!/bin/sh\nexec ${JSON.stringify(process.execPath)} ${JSON.stringify(server)}\n`);
  chmodSync(fakeBrowser, 0o755);
  return { home, codexHome, workspace, chat, fakeBrowser };
}

export function codexEnv(sandbox, extra = {}) {
  return { PATH: process.env.PATH, HOME: sandbox.home, CODEX_HOME: sandbox.codexHome, ...extra };
}

// Our arguments with the fake's provider overrides right after "exec".
export function withProvider(args, url) {
  if (args[0] !== 'exec') throw new Error(`a Codex command starts with exec, not ${args[0]}`);
  return ['exec', ...codexProviderArgs(url), ...args.slice(1)];
}

// Runs the CLI to its end with the prompt on stdin: {code, lines, stderr}. Killed after timeoutMs.
export function runCodex({ args, prompt, env, cwd, timeoutMs = 90_000 }) {
  return runToEnd({ program: process.execPath, args: [codexLauncher(), ...args], input: prompt, env, cwd, timeoutMs });
}
