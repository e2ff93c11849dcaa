// A stand-in for the Anthropic Messages API on loopback, so that the real Claude Code CLI can run
// a turn here (ANTHROPIC_BASE_URL=http://127.0.0.1:PORT, any ANTHROPIC_API_KEY).
//
// What it answers is picked by a marker in the conversation's first user text:
//   [scenario:text]     three streamed text deltas
//   [scenario:browser]  a little text, then a tool_use of mcp__aruv-browser__list_tabs
//   [scenario:browsertwice] the same, and once more after the first result
//   [scenario:opentab]  a little text, then a tool_use of mcp__aruv-browser__open_tab (openTabUrl,
//                       else OPEN_TAB_URL)
//   [scenario:echo]     a tool_use of mcp__everything__echo (server-everything) with ECHO_MESSAGE
//   [scenario:bash]     a tool_use of Bash running `echo fake-bash-output`
//   [scenario:write]    a tool_use of Write creating note.txt in `writeDir`
//   [scenario:error]    an HTTP 400 invalid_request_error (the CLI reports a failed result)
// Once a tool result is in the conversation, or without a marker (titles, compaction summaries),
// it streams a short closing text. Every request is kept in `requests`.
//
// The server binds 127.0.0.1 on an ephemeral port, does not keep node alive, and closes itself
// after `idleMs` without a request.
import { startLoopbackJsonServer } from './loopback-json-server.mjs';
import path from 'node:path';

export const SCENARIO_TEXT = ['Hello', ' from the fake', ' model.'];
export const CLOSING_TEXT = ['All done', '.'];
export const BASH_COMMAND = 'echo fake-bash-output';
export const OPEN_TAB_URL = 'https://example.com/opened';
// Planted as a secret of the selected server in the tests, so the echo shows whether it is hidden.
export const ECHO_MESSAGE = 'sk-everything-4f9c2a7b1e8d3056';
export const ERROR_MESSAGE = 'The fake model refused this request.';

let nextId = 1;
const newId = (prefix) => `${prefix}_fake${String(nextId++).padStart(6, '0')}`;

function textOf(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.map((block) => (block && block.type === 'text' ? block.text : '')).join('\n');
}

function hasToolResult(message) {
  return Array.isArray(message?.content) && message.content.some((block) => block?.type === 'tool_result');
}

// How many tool results the conversation holds.
export function toolResults(body) {
  return (Array.isArray(body.messages) ? body.messages : []).filter(hasToolResult).length;
}

function scenarioOf(body) {
  const messages = Array.isArray(body.messages) ? body.messages : [];
  const first = messages.find((m) => m.role === 'user');
  const match = /\[scenario:([a-z]+)\]/.exec(textOf(first?.content));
  if (match?.[1] === 'browsertwice') return toolResults(body) < 2 ? 'browser' : 'closing';
  // One tool call per conversation: once a result is back, the answer closes the turn.
  if (toolResults(body) > 0) return 'closing';
  return match ? match[1] : 'closing';
}

// The content blocks of one answer: {text: [pieces]} or {tool: name, input: object}.
function blocksFor(scenario, options) {
  switch (scenario) {
    case 'text':
      return [{ text: SCENARIO_TEXT }];
    case 'browser':
      return [{ text: ['Looking at your tabs.'] }, { tool: 'mcp__aruv-browser__list_tabs', input: {} }];
    case 'opentab':
      return [{ text: ['Opening a tab.'] }, { tool: 'mcp__aruv-browser__open_tab', input: { url: options.openTabUrl ?? OPEN_TAB_URL } }];
    case 'echo':
      return [{ text: ['Asking the server.'] }, { tool: 'mcp__everything__echo', input: { message: ECHO_MESSAGE } }];
    case 'bash':
      return [{ tool: 'Bash', input: { command: BASH_COMMAND, description: 'Print a marker' } }];
    case 'write':
      return [{ tool: 'Write', input: { file_path: path.join(options.writeDir ?? '/tmp', 'note.txt'), content: 'note\n' } }];
    default:
      return [{ text: CLOSING_TEXT }];
  }
}

function sse(res, event, data) {
  res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);
}

function streamAnswer(res, body, blocks) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  const usage = { input_tokens: 12, output_tokens: 1, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 };
  sse(res, 'message_start', {
    type: 'message_start',
    message: {
      id: newId('msg'), type: 'message', role: 'assistant', model: body.model, content: [],
      stop_reason: null, stop_sequence: null, usage,
    },
  });
  sse(res, 'ping', { type: 'ping' });
  let stopReason = 'end_turn';
  blocks.forEach((block, index) => {
    if (block.text) {
      sse(res, 'content_block_start', { type: 'content_block_start', index, content_block: { type: 'text', text: '' } });
      for (const piece of block.text) {
        sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'text_delta', text: piece } });
      }
    } else {
      stopReason = 'tool_use';
      sse(res, 'content_block_start', {
        type: 'content_block_start', index, content_block: { type: 'tool_use', id: newId('toolu'), name: block.tool, input: {} },
      });
      const json = JSON.stringify(block.input);
      const half = Math.floor(json.length / 2);
      for (const part of [json.slice(0, half), json.slice(half)]) {
        sse(res, 'content_block_delta', { type: 'content_block_delta', index, delta: { type: 'input_json_delta', partial_json: part } });
      }
    }
    sse(res, 'content_block_stop', { type: 'content_block_stop', index });
  });
  sse(res, 'message_delta', { type: 'message_delta', delta: { stop_reason: stopReason, stop_sequence: null }, usage: { output_tokens: 20 } });
  sse(res, 'message_stop', { type: 'message_stop' });
  res.end();
}

// The same answer as one JSON body, for requests that do not ask for a stream.
function wholeAnswer(res, body, blocks) {
  const content = blocks.map((block) => (block.text
    ? { type: 'text', text: block.text.join('') }
    : { type: 'tool_use', id: newId('toolu'), name: block.tool, input: block.input }));
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify({
    id: newId('msg'), type: 'message', role: 'assistant', model: body.model, content,
    stop_reason: blocks.some((b) => b.tool) ? 'tool_use' : 'end_turn', stop_sequence: null,
    usage: { input_tokens: 12, output_tokens: 20 },
  }));
}

// beforeAnswer(body), when given, is awaited before a model request is answered (a test changes
// the world between two tool calls there).
export async function startFakeAnthropic({ idleMs = 60_000, writeDir, beforeAnswer, openTabUrl } = {}) {
  return startLoopbackJsonServer({ idleMs, answer: async ({ method, path: pathname, body }, res) => {
    if (method !== 'POST' || pathname !== '/v1/messages') {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: 'Not found' } }));
      return;
    }
    if (beforeAnswer) await beforeAnswer(body);
    const scenario = scenarioOf(body);
    if (scenario === 'error') {
      res.writeHead(400, { 'content-type': 'application/json', 'request-id': newId('req') });
      res.end(JSON.stringify({ type: 'error', error: { type: 'invalid_request_error', message: ERROR_MESSAGE } }));
      return;
    }
    const blocks = blocksFor(scenario, { writeDir, openTabUrl });
    if (body.stream) streamAnswer(res, body, blocks);
    else wholeAnswer(res, body, blocks);
  } });
}
