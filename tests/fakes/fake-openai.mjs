// A stand-in for the OpenAI Responses API on loopback, so that the real Codex CLI can run a turn
// here. Codex ignores OPENAI_BASE_URL; it reaches this server through a model provider given as
// "-c" overrides (see codexProviderArgs), and posts to /v1/responses.
//
// What it answers is picked by a marker in the conversation's newest user message:
//   [scenario:text]      one assistant message (SCENARIO_TEXT)
//   [scenario:browser]   a call of the browser server's list_tabs tool
//   [scenario:snapshot]  a call of its snapshot tool (read-only) on tab t1
//   [scenario:click]     a call of its click tool (an action) on e1 of tab t1
//   [scenario:hover]     a call of its hover tool (an action marked not destructive) on e1 of tab t1
//   [scenario:everything] a call of server-everything's echo tool with ECHO_MESSAGE
//   [scenario:getenv]   a call of server-everything's get-env tool
//   [scenario:shell]     a shell command running SHELL_COMMAND
//   [scenario:error]     an HTTP 400 invalid_request_error
// Once a tool's output is in the conversation, or without a marker, it answers CLOSING_TEXT.
// Every request is kept in `requests`.
//
// Codex offers an MCP server's tools as functions in a namespace "mcp__<server>" under their bare
// names (in both, "-" written as "_"); the function call names the namespace and the tool.
//
// The server binds 127.0.0.1 on an ephemeral port, does not keep node alive, and closes itself
// after `idleMs` without a request.
import { startLoopbackJsonServer } from './loopback-json-server.mjs';

export const SCENARIO_TEXT = 'Hello from the fake model.';
export const CLOSING_TEXT = 'All done.';
export const SHELL_COMMAND = 'echo fake-shell-output';
export const ECHO_MESSAGE = 'echo-from-codex';
export const ERROR_MESSAGE = 'The fake model refused this request.';
export const PROVIDER = 'aruvfake';

let nextId = 1;
const newId = (prefix) => `${prefix}_fake${String(nextId++).padStart(6, '0')}`;

// The overrides that point Codex at this server; they go right after "exec".
export function codexProviderArgs(url) {
  return [
    '-c', `model_providers.${PROVIDER}={name="${PROVIDER}",base_url="${url}/v1",wire_api="responses"}`,
    '-c', `model_provider=${PROVIDER}`,
    // Codex sends its first request without an MCP server that is still starting once a short
    // grace has passed; on a loaded test machine that drops the server under test, so wait longer.
    '-c', 'mcp_optional_startup_grace_ms=60000',
  ];
}

function textOf(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.map((part) => (typeof part?.text === 'string' ? part.text : '')).join('\n');
}

function scenarioOf(body) {
  const input = Array.isArray(body.input) ? body.input : [];
  // Only the newest user message counts: a resumed conversation carries the earlier turns.
  let last = -1;
  input.forEach((item, index) => { if (item?.type === 'message' && item.role === 'user') last = index; });
  if (last < 0) return 'closing';
  // One tool call per turn: once its output is back, the answer closes the turn.
  const answered = input.slice(last + 1).some((item) => item?.type === 'function_call_output' || item?.type === 'custom_tool_call_output');
  if (answered) return 'closing';
  const match = /\[scenario:([a-z]+)\]/.exec(textOf(input[last].content));
  return match ? match[1] : 'closing';
}

// The namespace and bare name Codex offers for an MCP tool, found in the request's tools.
function findTool(body, server, tool) {
  const namespace = `mcp__${server.replace(/-/g, '_')}`;
  for (const entry of Array.isArray(body.tools) ? body.tools : []) {
    if (entry?.type === 'namespace' && entry.name === namespace) {
      // Names are offered as the model may write them: "-" may have become "_".
      const offered = (entry.tools ?? []).map((t) => t?.name).find((n) => n === tool || n === tool.replace(/-/g, '_'));
      return { namespace, name: offered ?? tool };
    }
    if (entry?.type === 'function' && (entry.name === tool || entry.name === `${namespace}__${tool}`)) return { name: entry.name };
  }
  return { namespace, name: tool.replace(/-/g, '_') };
}

function shellCall(body) {
  const tools = Array.isArray(body.tools) ? body.tools : [];
  const named = (name) => tools.some((t) => t?.name === name);
  if (named('exec_command')) return { name: 'exec_command', arguments: { cmd: SHELL_COMMAND } };
  if (named('shell_command')) return { name: 'shell_command', arguments: { command: SHELL_COMMAND } };
  return { name: 'shell', arguments: { command: ['bash', '-lc', SHELL_COMMAND] } };
}

function outputFor(scenario, body) {
  const message = (text) => ({
    type: 'message', id: newId('msg'), role: 'assistant', status: 'completed',
    content: [{ type: 'output_text', text, annotations: [] }],
  });
  const call = ({ namespace, name }, args) => ({
    type: 'function_call', id: newId('fc'), call_id: newId('call'), status: 'completed',
    name, ...(namespace ? { namespace } : {}), arguments: JSON.stringify(args),
  });
  switch (scenario) {
    case 'text':
      return [message(SCENARIO_TEXT)];
    case 'browser':
      return [call(findTool(body, 'aruv-browser', 'list_tabs'), {})];
    case 'snapshot':
      return [call(findTool(body, 'aruv-browser', 'snapshot'), { tab: 't1' })];
    case 'click':
    case 'hover':
      return [call(findTool(body, 'aruv-browser', scenario), { tab: 't1', uid: 'e1' })];
    case 'everything':
      return [call(findTool(body, 'everything', 'echo'), { message: ECHO_MESSAGE })];
    case 'getenv':
      return [call(findTool(body, 'everything', 'get-env'), {})];
    case 'shell': {
      const shell = shellCall(body);
      return [call({ name: shell.name }, shell.arguments)];
    }
    default:
      return [message(CLOSING_TEXT)];
  }
}

function sse(res, data) {
  res.write(`event: ${data.type}\ndata: ${JSON.stringify(data)}\n\n`);
}

function streamAnswer(res, body, output) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const id = newId('resp');
  const base = { id, object: 'response', model: body.model, created_at: Math.floor(Date.now() / 1000) };
  sse(res, { type: 'response.created', response: { ...base, status: 'in_progress', output: [] } });
  output.forEach((item, index) => {
    sse(res, { type: 'response.output_item.added', output_index: index, item: { ...item, status: 'in_progress' } });
    if (item.type === 'message') {
      sse(res, { type: 'response.output_text.delta', output_index: index, content_index: 0, item_id: item.id, delta: item.content[0].text });
    }
    sse(res, { type: 'response.output_item.done', output_index: index, item });
  });
  sse(res, {
    type: 'response.completed',
    response: {
      ...base, status: 'completed', output,
      usage: { input_tokens: 12, input_tokens_details: { cached_tokens: 0 }, output_tokens: 20,
               output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 32 },
    },
  });
  res.end();
}

export async function startFakeOpenAI({ idleMs = 60_000 } = {}) {
  return startLoopbackJsonServer({ idleMs, answer: ({ method, path: pathname, body }, res) => {
    if (method !== 'POST' || pathname !== '/v1/responses') {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ error: { type: 'not_found', message: 'Not found' } }));
      return;
    }
    const scenario = scenarioOf(body);
    if (scenario === 'error') {
      res.writeHead(400, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ error: { type: 'invalid_request_error', code: 'invalid_request', message: ERROR_MESSAGE } }));
      return;
    }
    streamAnswer(res, body, outputFor(scenario, body));
  } });
}
