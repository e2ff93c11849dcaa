// Running the real Claude Code CLI (the pinned npm package) against the loopback fake model API:
// our adapter's command line, an isolated home, and the CLI's stream-json output as lines.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { binaryPath, underWine } from '../fakes/fake-extension.mjs';
import { runToEnd } from './processes.mjs';

const testsDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The CLI's own binary: npm installs it in the platform package and runs no install script.
export function claudeBinary() {
  return path.join(testsDir, 'node_modules', '@anthropic-ai', 'claude-code-linux-x64', 'claude');
}

// The command line our adapter builds, printed by the print_agent_command test tool that is
// built beside the executable under test (run under Wine for the Windows build).
export async function agentCommand(request) {
  const dir = path.dirname(binaryPath());
  const tool = path.join(dir, underWine() ? 'print_agent_command.exe' : 'print_agent_command');
  const [command, args] = underWine() ? ['wine', [tool]] : [tool, []];
  const run = await runToEnd({ program: command, args, input: JSON.stringify(request), env: { ...process.env, WINEDEBUG: '-all' } });
  if (run.code !== 0) throw new Error(`print_agent_command exited with ${run.code}: ${run.stderr}`);
  return JSON.parse(run.lines.join('\n'));
}

// A home of its own under `root` (no user settings, sessions kept there), a workspace folder, a
// neutral chat folder and an MCP configuration whose "aruv-browser" is the fake browser server.
export function claudeSandbox(root) {
  const home = path.join(root, 'home');
  const workspace = path.join(root, 'project');
  const chat = path.join(root, 'chat');
  for (const dir of [home, workspace, chat]) mkdirSync(dir, { recursive: true });
  const mcpConfig = path.join(chat, 'mcp.json');
  const fakeBrowser = path.join(testsDir, 'fakes', 'fake-browser-mcp.mjs');
  writeFileSync(mcpConfig, JSON.stringify({ mcpServers: { 'aruv-browser': { command: process.execPath, args: [fakeBrowser] } } }, null, 2));
  return { home, workspace, chat, mcpConfig };
}

export function claudeEnv(sandbox, baseUrl) {
  const env = {
    PATH: process.env.PATH,
    HOME: sandbox.home,
    CLAUDE_CONFIG_DIR: path.join(sandbox.home, '.claude'),
    ANTHROPIC_BASE_URL: baseUrl,
    ANTHROPIC_API_KEY: 'sk-ant-test-not-a-real-key',
    CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: '1',
    DISABLE_AUTOUPDATER: '1',
  };
  // As root the CLI refuses bypassPermissions unless it is told that it runs in a sandbox; the
  // product never sets this, only the tests do.
  if (process.getuid?.() === 0) env.IS_SANDBOX = '1';
  return env;
}

// Runs the CLI to its end with the prompt on stdin: {code, lines, stderr}. Killed after timeoutMs.
export function runClaude({ program, args, prompt, env, cwd, timeoutMs = 90_000 }) {
  return runToEnd({ program, args, input: prompt, env, cwd, timeoutMs });
}
