// The "library" message through the real host: fixture home folders for each agent (built here,
// with HOME, CLAUDE_CONFIG_DIR and CODEX_HOME pointing at them), the listing the host sends back,
// the reading problems, and that no planted secret leaves the host in any spelling.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { killLeftovers, underWine } from '../fakes/fake-extension.mjs';
import { startHost, validateWorkspace, write } from '../support/library-host.mjs';

const scratch = mkdtempSync(path.join(os.tmpdir(), 'aruv-library-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
after(killLeftovers);

const CANNOT_READ_MCP = 'Cannot read the MCP configuration. It must be a UTF-8 file of at most 4 MB.';
const NO_CURSOR_CLI = { scope: 'global', kind: 'mcp', path: '~/.cursor/mcp.json', message: 'Cursor CLI was not found on PATH.' };
const CANNOT_READ_SKILL = 'Cannot read SKILL.md. It must be a UTF-8 file of at most 64 KB.';

// Values that must never reach the extension.
const SECRETS = {
  apiKey: 'sk-proj-Zq8mN3vR7tY2wX5kP9sL4jH6',
  header: 'Bearer gh0\u201dQ"uote\\slash/8fK2mP9xR4tW7',
  queryToken: 'Xk29fPq7LmN4vB8wZr5tYc3H',
  argToken: 'T0kenValue9aZ8bY7cX6dW5eV',
  envRef: 'ghp_R3fV9kL2mQ8wZ5xT7nB4yC6hJ1dS0aP',
  codexBearer: 'cdxBearer_4Jk8Lm2Np6Qr0St3Uv7Wx',
  codexForwarded: 'sk-ant-api03-Fw9dK2pL7mQ4rT8vX1zB',
  cursorKey: 'cur_key_9QwE8rT7yU6iO5pA4sD3fG2h',
};


function skill(folder, name, text) { write(path.join(folder, name, 'SKILL.md'), text); }

// A fresh home and workspace for one test group.
function fixture(name) {
  const root = path.join(scratch, name);
  const home = path.join(root, 'home');
  const ws = path.join(root, 'ws');
  mkdirSync(home, { recursive: true });
  mkdirSync(ws, { recursive: true });
  return { root, home, ws };
}


const ask = (ext, fields) => ext.request('library', fields);


// Every planted secret in plain, JSON-escaped and URL-encoded spellings, searched in the whole reply.
function assertNoSecrets(reply) {
  const text = JSON.stringify(reply);
  for (const [label, secret] of Object.entries(SECRETS)) {
    for (const form of [secret, JSON.stringify(secret).slice(1, -1), encodeURIComponent(secret)]) {
      assert.ok(!text.includes(form), `${label} leaked as ${form}`);
    }
  }
}

const byId = (listing) => Object.fromEntries(listing.mcp.map((d) => [d.id, d]));

describe('claude', { skip: underWine() }, () => {
  const f = fixture('claude');
  let ext;
  let workspace;
  before(async () => {
    write(path.join(f.home, '.claude.json'), JSON.stringify({
      mcpServers: {
        github: { command: 'npx', args: ['-y', '@scope/server'], env: { GH_TOKEN: '${GH_TOKEN}' } },
        keyed: { command: '/usr/local/bin/keyed', env: { API_KEY: SECRETS.apiKey, PATH: '/opt/bin' } },
        remote: { type: 'http', url: `https://mcp.example.com/v1?token=${SECRETS.queryToken}`, headers: { Authorization: SECRETS.header } },
        relative: { command: './tools/server' },
        flagged: { command: '/usr/bin/server', args: [`--token=${SECRETS.argToken}`] },
        'aruv-browser': { command: 'x' },
      },
      projects: {
        [`${f.ws}/`]: { mcpServers: { shared: { command: 'from-project' } } },
      },
    }));
    // The same name in the project entry and in .mcp.json: the project entry is read first.
    write(path.join(f.ws, '.mcp.json'), '\uFEFF' + JSON.stringify({
      mcpServers: { shared: { command: 'from-mcp-json' }, relative: { command: './tools/server' } },
    }));
    skill(path.join(f.home, '.claude', 'skills'), 'writer', '---\nname: writer\ndescription: >\n  Writes\n  prose\n---\nbody');
    skill(path.join(f.home, '.claude', 'skills'), 'big', '---\n' + 'x'.repeat(65537));
    skill(path.join(f.home, '.claude', 'skills'), '.hidden-notes', '---\ndescription: no\n---');
    mkdirSync(path.join(f.home, '.claude', 'skills', 'no-skill-file'), { recursive: true });
    skill(path.join(f.ws, '.claude', 'skills'), 'writer', '---\ndescription: "Workspace \\"writer\\""\n---');
    ext = await startHost({ HOME: f.home, GH_TOKEN: SECRETS.envRef });
    workspace = await validateWorkspace(ext, f.ws);
  });
  after(async () => {
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });

  test('global listing without a workspace', async () => {
    const reply = await ask(ext, { action: 'list', agent: 'claude' });
    assert.equal(reply.status, 'ok', JSON.stringify(reply));
    assertNoSecrets(reply);
    const listing = reply.library;
    assert.deepEqual(Object.keys(listing).sort(), ['agent', 'mcp', 'problems', 'skills', 'sources', 'workspace']);
    assert.equal(listing.agent, 'claude');
    assert.deepEqual(listing.workspace, { status: 'none' });
    assert.deepEqual(listing.sources, {
      mcp: { global: '~/.claude.json', workspace: null },
      skills: { global: '~/.claude/skills', workspace: null },
    });
    assert.deepEqual(listing.mcp.map((d) => d.id), ['global:flagged', 'global:github', 'global:keyed', 'global:relative', 'global:remote']);
    const d = byId(listing);
    assert.equal(d['global:github'].summary, 'stdio \u00b7 npx @scope/server');
    assert.match(d['global:github'].detail, /^npx -y @scope\/server\nenv: GH_TOKEN \(uses \$\{GH_TOKEN\}\)\ncwd: /);
    assert.equal(d['global:github'].supported, true);
    assert.equal(d['global:github'].reason, null);
    assert.equal(d['global:github'].source, '~/.claude.json');
    assert.equal(d['global:github'].transport, 'stdio');
    assert.match(d['global:github'].fingerprint, /^[0-9a-f]{64}$/);
    assert.deepEqual(Object.keys(d['global:github']).sort(),
      ['detail', 'fingerprint', 'id', 'name', 'reason', 'scope', 'source', 'summary', 'supported', 'transport']);
    assert.match(d['global:keyed'].detail, /^\/usr\/local\/bin\/keyed\nenv: API_KEY\nenv: PATH=\/opt\/bin\ncwd: /);
    assert.equal(d['global:remote'].transport, 'http');
    assert.equal(d['global:remote'].summary, 'http \u00b7 mcp.example.com');
    assert.match(d['global:remote'].detail, /\nheader: Authorization$/);
    assert.equal(d['global:remote'].supported, true);
    assert.equal(d['global:relative'].reason,
      'A global server needs an absolute command path. A relative one can start a different file in each folder.');
    assert.equal(d['global:relative'].supported, false);
    assert.match(d['global:flagged'].detail, /^\/usr\/bin\/server --token=\[redacted\]\n/);
    assert.equal(d['global:flagged'].supported, true);
    assert.deepEqual(listing.skills, [
      { id: 'global:writer', scope: 'global', name: 'writer', description: 'Writes prose', path: '~/.claude/skills/writer/SKILL.md' },
    ]);
    assert.deepEqual(listing.problems, [
      { scope: 'global', kind: 'skills', path: '~/.claude/skills/big/SKILL.md', message: CANNOT_READ_SKILL },
    ]);
  });

  test('with a workspace: the project entry first, then .mcp.json, then the global servers', async () => {
    const reply = await ask(ext, { action: 'list', agent: 'claude', workspace });
    assert.equal(reply.status, 'ok', JSON.stringify(reply));
    assertNoSecrets(reply);
    const listing = reply.library;
    assert.deepEqual(listing.workspace, { status: 'ok' });
    assert.equal(listing.sources.mcp.workspace, `${f.ws}/.mcp.json`);
    assert.equal(listing.sources.skills.workspace, `${f.ws}/.claude/skills`);
    assert.deepEqual(listing.mcp.map((d) => d.id).slice(0, 3), ['workspace:shared', 'workspace:relative', 'global:flagged']);
    const d = byId(listing);
    assert.match(d['workspace:shared'].detail, /^from-project\n/);
    assert.equal(d['workspace:shared'].source, '~/.claude.json');
    assert.equal(d['workspace:relative'].supported, true);
    assert.equal(d['workspace:relative'].source, `${f.ws}/.mcp.json`);
    assert.match(d['workspace:relative'].detail, new RegExp(`\\ncwd: ${f.ws.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));
    assert.notEqual(d['workspace:relative'].fingerprint, d['global:relative'].fingerprint);
    assert.deepEqual(listing.skills.map((s) => [s.id, s.description]),
      [['workspace:writer', 'Workspace "writer"'], ['global:writer', 'Writes prose']]);
  });

  test('fingerprints are stable across requests', async () => {
    const first = byId((await ask(ext, { action: 'list', agent: 'claude' })).library);
    const second = byId((await ask(ext, { action: 'list', agent: 'claude' })).library);
    for (const id of Object.keys(first)) assert.equal(second[id].fingerprint, first[id].fingerprint, id);
    assert.equal(new Set(Object.values(first).map((d) => d.fingerprint)).size, Object.keys(first).length);
  });

  test('a workspace that changed leaves only the global locations', async () => {
    const reply = await ask(ext, { action: 'list', agent: 'claude', workspace: { path: f.ws, identity: 'file:0000000000000000:00000000000000000000000000000000' } });
    assert.equal(reply.status, 'ok');
    assert.equal(reply.library.workspace.status, 'error');
    assert.equal(reply.library.workspace.error.code, 'identity_changed');
    assert.ok(reply.library.mcp.every((d) => d.scope === 'global'));
    assert.ok(reply.library.skills.every((s) => s.scope === 'global'));
    assert.equal(reply.library.sources.mcp.workspace, null);
  });
});

describe('claude with CLAUDE_CONFIG_DIR', { skip: underWine() }, () => {
  test('the state file and skills come from the configuration folder; "mcpServers": [] is a problem', async () => {
    const f = fixture('claude-config-dir');
    const config = path.join(f.root, 'cc');
    write(path.join(config, '.claude.json'), JSON.stringify({ mcpServers: [] }));
    write(path.join(f.home, '.claude.json'), JSON.stringify({ mcpServers: { ignored: { command: 'x' } } }));
    skill(path.join(config, 'skills'), 'alpha', '---\ndescription: |\n  one\n  two\n---');
    const ext = await startHost({ HOME: f.home, CLAUDE_CONFIG_DIR: config });
    try {
      const reply = await ask(ext, { action: 'list', agent: 'claude' });
      const listing = reply.library;
      assert.deepEqual(listing.sources.mcp.global, `${config}/.claude.json`);
      assert.deepEqual(listing.mcp, []);
      assert.deepEqual(listing.problems, [
        { scope: 'global', kind: 'mcp', path: `${config}/.claude.json`, message: 'Expected an mcpServers object.' },
      ]);
      assert.deepEqual(listing.skills.map((s) => [s.id, s.description]), [['global:alpha', 'one\ntwo']]);
    } finally {
      await ext.close();
    }
  });
});

describe('codex', { skip: underWine() }, () => {
  test('TOML definitions, problems for non-UTF-8 and invalid TOML, and forwarded secrets', async () => {
    const f = fixture('codex');
    const codexHome = path.join(f.root, 'codex-home');
    write(path.join(codexHome, 'config.toml'), [
      'model = "x"',
      '[mcp_servers.hex]',
      'command = "/bin/srv"',
      'args = ["a"]',
      'env = { RETRIES = "1" }',
      'startup_timeout_sec = 0x1F',
      '[mcp_servers.dec]',
      'command = "/bin/srv"',
      'args = ["a"]',
      'env = { RETRIES = "1" }',
      'startup_timeout_sec = 31',
      '[mcp_servers.remote]',
      'url = "https://codex.example.com/mcp"',
      `bearer_token = "${SECRETS.codexBearer}"`,
      '[mcp_servers.forward]',
      'command = "/bin/fwd"',
      'env_vars = ["FORWARDED_API_KEY", { name = "OTHER" }]',
      '[mcp_servers.sse]',
      'type = "sse"',
      'url = "https://codex.example.com/sse"',
      '[mcp_servers.off]',
      'command = "/bin/off"',
      'enabled = false',
      '[mcp_servers.inline]',
      'command = "/bin/inline"',
      'env = {',
      '  A = "\\e\\x41",',
      '}',
      'at = 07:32',
      '',
    ].join('\n'));
    write(path.join(f.ws, '.codex', 'config.toml'), '[mcp_servers.broken\ncommand = 1');
    write(path.join(f.home, '.agents', 'skills', 'bad-utf8', 'SKILL.md'), Buffer.from([0x2d, 0x2d, 0x2d, 0x0a, 0xff]));
    skill(path.join(f.ws, '.agents', 'skills'), 'ws-skill', '---\ndescription: plain text # a comment\n---');
    const ext = await startHost({ HOME: f.home, CODEX_HOME: codexHome, FORWARDED_API_KEY: SECRETS.codexForwarded });
    try {
      const workspace = await validateWorkspace(ext, f.ws);
      const reply = await ask(ext, { action: 'list', agent: 'codex', workspace });
      assert.equal(reply.status, 'ok', JSON.stringify(reply));
      assertNoSecrets(reply);
      const listing = reply.library;
      assert.deepEqual(listing.sources, {
        mcp: { global: `${codexHome}/config.toml`, workspace: `${f.ws}/.codex/config.toml` },
        skills: { global: `${codexHome}/skills`, workspace: `${f.ws}/.agents/skills` },
      });
      const d = byId(listing);
      assert.deepEqual(Object.keys(d).sort(),
        ['global:dec', 'global:forward', 'global:hex', 'global:inline', 'global:off', 'global:remote', 'global:sse']);
      assert.notEqual(d['global:hex'].fingerprint, d['global:dec'].fingerprint);
      assert.equal(d['global:remote'].reason, 'Use bearer_token_env_var instead of bearer_token.');
      assert.equal(d['global:sse'].reason, 'Codex does not support SSE servers.');
      assert.equal(d['global:off'].reason, 'Disabled in the Codex configuration.');
      assert.equal(d['global:inline'].supported, true);
      assert.match(d['global:forward'].detail, /\nenv: FORWARDED_API_KEY \(from this computer\)\nenv: OTHER \(from this computer\)\n/);
      assert.deepEqual(listing.problems, [
        { scope: 'workspace', kind: 'mcp', path: `${f.ws}/.codex/config.toml`, message: 'Invalid TOML MCP configuration.' },
        { scope: 'global', kind: 'skills', path: '~/.agents/skills/bad-utf8/SKILL.md', message: CANNOT_READ_SKILL },
      ]);
      assert.deepEqual(listing.skills.map((s) => [s.id, s.description, s.path]),
        [['workspace:ws-skill', 'plain text', `${f.ws}/.agents/skills/ws-skill/SKILL.md`]]);
    } finally {
      await ext.close();
    }
  });

  test('a configuration file that is not UTF-8 is a problem', async () => {
    const f = fixture('codex-utf8');
    write(path.join(f.home, '.codex', 'config.toml'), Buffer.from('[mcp_servers.a]\ncommand = "\xff"\n', 'latin1'));
    const ext = await startHost({ HOME: f.home });
    try {
      const listing = (await ask(ext, { action: 'list', agent: 'codex' })).library;
      assert.deepEqual(listing.mcp, []);
      assert.deepEqual(listing.problems, [{ scope: 'global', kind: 'mcp', path: '~/.codex/config.toml', message: CANNOT_READ_MCP }]);
    } finally {
      await ext.close();
    }
  });
});

describe('hostile codex configurations', { skip: underWine() }, () => {
  // A cloned repository's .codex/config.toml nesting 50,000 tables through one header or one
  // dotted key crashed the host; nesting like JSON's limit is refused the same way in every form.
  const deep = (n) => ({
    'a dotted header': `[mcp_servers.x${'.a'.repeat(n)}]\ncommand = "x"\n`,
    'a dotted key': `[mcp_servers.x]\n${'a.'.repeat(n)}b = 1\n`,
    'dotted keys in an inline table': `[mcp_servers.x]\nv = { ${'a.'.repeat(n)}b = 1 }\n`,
    'an array of tables header': `[[mcp_servers.x${'.a'.repeat(n)}]]\ncommand = "x"\n`,
  });
  for (const [form, text] of Object.entries(deep(50000))) {
    test(`a workspace config nested 50,000 levels through ${form} is a problem, the host lives on`, async () => {
      const f = fixture(`codex-deep-${form.replaceAll(' ', '-')}`);
      write(path.join(f.home, '.codex', 'config.toml'), '[mcp_servers.kept]\ncommand = "/bin/kept"\n');
      write(path.join(f.ws, '.codex', 'config.toml'), text);
      const ext = await startHost({ HOME: f.home });
      try {
        const workspace = await validateWorkspace(ext, f.ws);
        for (let round = 0; round < 2; round++) {
          const listing = (await ask(ext, { action: 'list', agent: 'codex', workspace })).library;
          assert.deepEqual(listing.problems, [
            { scope: 'workspace', kind: 'mcp', path: `${f.ws}/.codex/config.toml`, message: 'Invalid TOML MCP configuration.' },
          ]);
          assert.deepEqual(listing.mcp.map((d) => d.id), ['global:kept']);
        }
      } finally {
        const { code, stderr } = await ext.close();
        assert.equal(code, 0, stderr);
      }
    });
  }

  test('an integer beyond 64 bits is null and the rest of the file stays', async () => {
    const f = fixture('codex-wide');
    write(path.join(f.home, '.codex', 'config.toml'), [
      '[mcp_servers.wide]',
      'command = "/bin/wide"',
      'startup_timeout_sec = 99999999999999999999',
      'tool_timeout_sec = 0x8000000000000000',
      '[mcp_servers.plain]',
      'command = "/bin/plain"',
      '',
    ].join('\n'));
    const ext = await startHost({ HOME: f.home });
    try {
      const listing = (await ask(ext, { action: 'list', agent: 'codex' })).library;
      assert.deepEqual(listing.problems, []);
      assert.deepEqual(listing.mcp.map((d) => d.id).sort(), ['global:plain', 'global:wide']);
    } finally {
      await ext.close();
    }
  });
});

// A cloned repository whose .claude is a link to a folder elsewhere must not lend that folder's
// skills, for Claude and for Cursor, which both read .claude/skills; nor may .cursor or .codex.
describe('links inside the workspace', { skip: underWine() }, () => {
  const cases = [
    ['claude', '.claude', 'skills'],
    ['cursor', '.claude', 'skills'],
    ['cursor', '.cursor', 'skills'],
    ['codex', '.codex', 'skills'],
    ['codex', '.agents', 'skills'],
  ];
  for (const [agent, link, below] of cases) {
    test(`${agent}: ${link} linked to a folder outside lends nothing`, async () => {
      const f = fixture(`links-${agent}${link}`);
      const outside = path.join(f.root, 'outside');
      skill(path.join(outside, below), 'borrowed', '---\ndescription: from outside the workspace\n---');
      symlinkSync(outside, path.join(f.ws, link));
      const ext = await startHost({ HOME: f.home, PATH: '/usr/bin:/bin' });
      try {
        const workspace = await validateWorkspace(ext, f.ws);
        const listing = (await ask(ext, { action: 'list', agent, workspace })).library;
        assert.deepEqual(listing.skills, []);
        const problems = listing.problems.filter((p) => p.kind === 'skills');
        assert.deepEqual(problems, [{ scope: 'workspace', kind: 'skills', path: `${f.ws}/${link}/${below}`,
          message: 'Cannot read the skills directory.' }]);
      } finally {
        await ext.close();
      }
    });
  }
});

describe('cursor', { skip: underWine() }, () => {
  test('commands and skills, dotted names dropped, an oversized file and a linked workspace file refused', async () => {
    const f = fixture('cursor');
    write(path.join(f.home, '.cursor', 'mcp.json'), JSON.stringify({
      mcpServers: {
        'aruv-browser': { command: '/usr/bin/aruv' },
        keyed: { command: 'node', args: ['server.js'], env: { CURSOR_API_KEY: SECRETS.cursorKey }, envFile: '.env' },
        '-dash': { command: 'x' },
      },
    }));
    // One byte over the limit.
    const big = '{"mcpServers":{}}';
    write(path.join(f.ws, '.cursor', 'mcp.json'), big + ' '.repeat(4194305 - big.length));
    write(path.join(f.root, 'elsewhere.json'), JSON.stringify({ mcpServers: { linked: { command: 'x' } } }));
    write(path.join(f.home, '.cursor', 'commands', 'deploy.md'), '# Deploy the app\n\nSteps.');
    write(path.join(f.ws, '.claude', 'commands', 'ws-cmd.md'), '---\ndescription: From the workspace\n---\n# Title');
    skill(path.join(f.ws, '.codex', 'skills'), 'ws-skill', 'no front matter');
    write(path.join(f.home, '.cursor', 'commands', 'bad.name.md'), '# no');
    skill(path.join(f.home, '.cursor', 'skills'), 'my.skill', '---\ndescription: dotted\n---');
    skill(path.join(f.home, '.claude', 'skills'), 'shared', "---\ndescription: 'it''s shared'\n---");
    // No Cursor CLI here: states are "unknown" and its absence is one more problem.
    const ext = await startHost({ HOME: f.home, PATH: '/usr/bin:/bin' });
    try {
      const workspace = await validateWorkspace(ext, f.ws);
      let listing = (await ask(ext, { action: 'list', agent: 'cursor', workspace })).library;
      assertNoSecrets(listing);
      assert.deepEqual(listing.problems, [
        { scope: 'workspace', kind: 'mcp', path: `${f.ws}/.cursor/mcp.json`, message: CANNOT_READ_MCP },
        NO_CURSOR_CLI,
      ]);
      const d = byId(listing);
      assert.deepEqual(Object.keys(d), ['global:-dash', 'global:aruv-browser', 'global:keyed']);
      assert.equal(d['global:-dash'].reason, 'The server name is invalid.');
      assert.equal(d['global:keyed'].reason, 'envFile loads settings that cannot be reviewed here.');
      assert.deepEqual(listing.skills, [
        { id: 'workspace:ws-cmd', scope: 'workspace', name: 'ws-cmd', description: 'From the workspace', path: `${f.ws}/.claude/commands/ws-cmd.md` },
        { id: 'workspace:ws-skill', scope: 'workspace', name: 'ws-skill', description: '', path: `${f.ws}/.codex/skills/ws-skill/SKILL.md` },
        { id: 'global:deploy', scope: 'global', name: 'deploy', description: 'Deploy the app', path: '~/.cursor/commands/deploy.md' },
        { id: 'global:shared', scope: 'global', name: 'shared', description: "it's shared", path: '~/.claude/skills/shared/SKILL.md' },
      ]);

      // A link in place of the workspace file is refused like any unreadable file.
      rmSync(path.join(f.ws, '.cursor', 'mcp.json'));
      symlinkSync(path.join(f.root, 'elsewhere.json'), path.join(f.ws, '.cursor', 'mcp.json'));
      listing = (await ask(ext, { action: 'list', agent: 'cursor', workspace })).library;
      assert.deepEqual(listing.problems, [
        { scope: 'workspace', kind: 'mcp', path: `${f.ws}/.cursor/mcp.json`, message: CANNOT_READ_MCP },
        NO_CURSOR_CLI,
      ]);
      assert.ok(!listing.mcp.some((def) => def.name === 'linked'));
    } finally {
      await ext.close();
    }
  });
});

describe('requests', () => {
  let ext;
  before(async () => {
    const f = fixture('requests');
    ext = await startHost({ HOME: f.home });
  });
  after(async () => {
    const { code, stderr } = await ext.close();
    assert.equal(code, 0, stderr);
  });

  test('invalid requests are refused with the request id when there is one', async () => {
    ext.send({ type: 'library', action: 'list', agent: 'codex' });
    const noId = await ext.waitFor((m) => m.type === 'library_result' && m.requestId === '', 10000);
    assert.deepEqual(noId, { type: 'library_result', requestId: '', status: 'error', error: { code: 'invalid_request', message: 'Invalid library request.' } });
    const cases = [
      { action: 'toggle', agent: 'claude', id: 'global:a', fingerprint: 'f', enabled: true },
      { action: 'probe', agent: 'cursor', id: 'global:a', fingerprint: 'f' },
      { action: 'probe', agent: 'codex', id: 'global:a' },
      { action: 'toggle', agent: 'cursor', id: 'global:a', fingerprint: 'f' },
      { action: 'list', agent: 'gemini' },
      { action: 'remove', agent: 'claude' },
    ];
    for (const fields of cases) {
      const reply = await ask(ext, fields);
      assert.equal(reply.status, 'error', JSON.stringify(fields));
      assert.deepEqual(reply.error, { code: 'invalid_request', message: 'Invalid library request.' });
    }
  });

  test('a 64-byte request id is accepted and a 65-byte one refused', async () => {
    const ok = 'a'.repeat(64);
    ext.send({ type: 'library', requestId: ok, action: 'list', agent: 'cursor' });
    const accepted = await ext.waitFor((m) => m.type === 'library_result' && m.requestId === ok, 10000);
    assert.equal(accepted.status, 'ok');
    ext.send({ type: 'library', requestId: 'b'.repeat(65), action: 'list', agent: 'cursor' });
    const refused = await ext.waitFor((m) => m.type === 'library_result' && m.requestId === '', 10000);
    assert.equal(refused.error.code, 'invalid_request');
  });
});

describe('size guard', { skip: underWine() }, () => {
  test('a listing over 1 MiB is answered with "The library is too large to display."', async () => {
    const f = fixture('large');
    const servers = {};
    // Control characters cost six bytes each in JSON and backslashes two, so 100 servers and
    // 200 skills within every per-item limit still pass 1 MiB.
    for (let i = 0; i < 100; i++) {
      const name = String(i).padStart(3, '0') + '\u0001'.repeat(250);
      servers[name] = { command: '/bin/x', args: ['\\'.repeat(2500)] };
    }
    write(path.join(f.home, '.cursor', 'mcp.json'), JSON.stringify({ mcpServers: servers }));
    for (let i = 0; i < 200; i++) {
      skill(path.join(f.home, '.cursor', 'skills'), `k${String(i).padStart(3, '0')}`,
        `---\ndescription: "${'\\u0001'.repeat(300)}"\n---`);
    }
    const ext = await startHost({ HOME: f.home });
    try {
      const reply = await ask(ext, { action: 'list', agent: 'cursor' });
      assert.deepEqual(reply.error, { code: 'unavailable', message: 'The library is too large to display.' });
    } finally {
      await ext.close();
    }
  });
});
