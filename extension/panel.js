// The side panel: one chat and the agent library, spoken over the native port that the
// extension's service worker holds. The host keeps no history and no settings; this page keeps the
// conversation, the agent's session id and the chosen workspace, and sends back what a turn needs.
const $ = (id) => document.getElementById(id);
const RAW_LIMIT = 200;
const PREVIEW = 120;

const worker = chrome.runtime.connect({ name: 'panel' });

const state = {
  host: 'connecting',
  agents: [],
  chat: newId('c'),
  session: null,
  running: null,
  workspace: null,
  libraries: {},
  probes: {},
  chosenServers: new Set(),
};
const pending = new Map();
let nextRequest = 1;
let textBlock = null;
const toolRows = new Map();

// Chat and turn ids: letters and digits, which every part of the host accepts.
function newId(prefix) {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return prefix + [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'text') node.textContent = value;
    else if (key === 'class') node.className = value;
    else if (key.startsWith('data-')) node.setAttribute(key, value);
    else node[key] = value;
  }
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
}

const clip = (text, n = PREVIEW) => (text.length > n ? `${text.slice(0, n)}…` : text);
const firstLine = (text) => String(text ?? '').split('\n').find((line) => line.trim()) ?? '';

function raw(direction, message) {
  const log = $('raw-log');
  log.append(`${direction} ${JSON.stringify(message)}\n`);
  while (log.childNodes.length > RAW_LIMIT) log.firstChild.remove();
}

function post(message) {
  raw('→', message);
  worker.postMessage(message);
}

// Library and workspace requests: one reply each, matched by requestId.
function request(type, fields) {
  const requestId = `r${nextRequest++}`;
  return new Promise((resolve) => {
    pending.set(requestId, resolve);
    post({ type, requestId, ...fields });
  });
}

worker.onMessage.addListener((message) => {
  if (message.type !== 'host') raw('←', message);
  if (message.type === 'host') return onHost(message);
  if (message.type === 'chat_event') return onChatEvent(message);
  if (message.type === 'library_result' || message.type === 'workspace_result') {
    const resolve = pending.get(message.requestId);
    pending.delete(message.requestId);
    resolve?.(message);
  }
});

worker.onDisconnect.addListener(() => onHost({ state: 'disconnected', message: 'The extension was reloaded. Reopen the panel.' }));

function onHost({ state: hostState, message }) {
  const before = state.host;
  state.host = hostState;
  const labels = { ready: 'Host ready', connecting: 'Connecting to the host…' };
  $('host').dataset.state = hostState;
  $('host').textContent = labels[hostState] ?? `Host ${hostState}: ${message}`;
  $('reconnect').hidden = hostState === 'ready' || hostState === 'connecting';
  $('send').disabled = hostState !== 'ready' || Boolean(state.running);
  if (hostState === 'ready' && before !== 'ready') post({ type: 'chat', action: 'agents', chat: state.chat });
  if (hostState === 'ready' || hostState === 'connecting') return;
  if (state.running) {
    line('error', 'The host went away; the turn is lost.');
    setRunning(null);
  }
  // Requests in flight get no reply from a host that is gone.
  for (const [requestId, resolve] of pending) {
    pending.delete(requestId);
    resolve({ requestId, status: 'error', error: { code: 'unavailable', message: 'The host went away.' } });
  }
}

// ---- Agents, models and the workspace ----

const agentOf = (name) => state.agents.find((a) => a.name === name);

function agentLabel(agent) {
  if (!agent.available) return `${agent.label} (not found on PATH)`;
  if (agent.workspaceOnly && !state.workspace) return `${agent.label} (needs a workspace)`;
  return agent.label;
}

function showAgents(agents) {
  state.agents = agents;
  for (const select of [$('agent'), $('library-agent')]) {
    const chosen = select.value;
    select.replaceChildren(...agents.map((a) => el('option', { value: a.name, text: agentLabel(a), disabled: select.id === 'agent' && !a.available })));
    const keep = agents.find((a) => a.name === chosen && (a.available || select.id !== 'agent'));
    select.value = keep ? chosen : (agents.find((a) => a.available) ?? agents[0])?.name ?? '';
  }
  showModels();
  loadLibrary($('agent').value);
  if ($('library-agent').value !== $('agent').value) loadLibrary($('library-agent').value);
}

function showModels() {
  const agent = agentOf($('agent').value);
  const models = agent?.models ?? [];
  $('model').replaceChildren(...models.map((m) => el('option', { value: m.id, text: m.id })));
  showEfforts();
  const notes = [];
  if (agent && !agent.available) notes.push(`${agent.label} was not found on PATH.`);
  // The host says how to get a model list when the agent has none yet (Codex on a fresh home).
  if (agent?.available && models.length === 0 && agent.modelsNote) notes.push(agent.modelsNote);
  if (agent?.workspaceOnly && !state.workspace) notes.push(`${agent.label} runs only in a workspace: choose one above.`);
  if (agent?.commands?.length) notes.push(`Commands: ${agent.commands.map((c) => `/${c}`).join(', ')}`);
  $('agent-note').textContent = notes.join(' ');
}

function showEfforts() {
  const model = agentOf($('agent').value)?.models.find((m) => m.id === $('model').value);
  const efforts = model?.efforts ?? [];
  $('effort').replaceChildren(el('option', { value: '', text: 'default' }), ...efforts.map((e) => el('option', { value: e, text: e })));
  $('effort').value = model?.effort ?? '';
  $('effort').disabled = efforts.length === 0;
}

async function pickWorkspace() {
  $('workspace-error').textContent = '';
  $('pick-workspace').disabled = true;
  const reply = await request('workspace', { action: 'pick' });
  $('pick-workspace').disabled = false;
  if (reply.status === 'selected') setWorkspace(reply.directory);
  else if (reply.status === 'error') $('workspace-error').textContent = reply.error.message;
}

// A Claude or Codex session belongs to the folder it ran in, so a new workspace starts a new chat.
function setWorkspace(directory) {
  state.workspace = directory;
  $('workspace-path').textContent = directory ? directory.path : 'none';
  $('clear-workspace').hidden = !directory;
  state.libraries = {};
  state.probes = {};
  state.chosenServers.clear();
  newChat(directory ? `Workspace: ${directory.path}` : 'No workspace');
  showAgents(state.agents);
}

function newChat(why) {
  if (state.running) post({ type: 'chat', action: 'stop', chat: state.chat, turnId: state.running });
  setRunning(null);
  state.chat = newId('c');
  state.session = null;
  textBlock = null;
  toolRows.clear();
  $('log').replaceChildren();
  if (why) line('meta', `New chat. ${why}`);
}

// ---- Chat ----

function setRunning(turnId) {
  state.running = turnId;
  $('stop').disabled = !turnId;
  $('send').disabled = Boolean(turnId) || state.host !== 'ready';
}

function scrollDown() {
  $('log').scrollTop = $('log').scrollHeight;
}

function line(kind, text) {
  textBlock = null;
  $('log').append(el('div', { class: kind, text }));
  scrollDown();
}

function appendText(text) {
  if (!textBlock) {
    textBlock = el('div', { class: 'assistant' });
    $('log').append(textBlock);
  }
  textBlock.textContent += text;
  scrollDown();
}

function argsPreview(input) {
  if (input === null || typeof input !== 'object') return clip(JSON.stringify(input ?? null));
  return clip(Object.entries(input).map(([k, v]) => `${k}=${typeof v === 'string' ? v : JSON.stringify(v)}`).join(' '));
}

function showTool(event) {
  textBlock = null;
  const status = el('span', { class: 'status', 'data-state': 'running', text: 'running…' });
  const row = el('details', { class: 'tool' },
    el('summary', {}, el('span', { class: 'name', text: event.name }), ' ', el('span', { class: 'args', text: argsPreview(event.input) }), ' ', status),
    el('pre', { class: 'input', text: JSON.stringify(event.input, null, 2) }));
  toolRows.set(event.id, { row, status });
  $('log').append(row);
  scrollDown();
}

function showToolResult(event) {
  textBlock = null;
  let entry = toolRows.get(event.id);
  if (!entry) {
    showTool({ id: event.id, name: 'tool', input: event.input ?? null });
    entry = toolRows.get(event.id);
  }
  const ok = event.ok !== false;
  entry.status.dataset.state = ok ? 'ok' : 'failed';
  entry.status.textContent = `${ok ? '→' : '✗'} ${clip(firstLine(event.text)) || (ok ? 'ok' : 'failed')}`;
  const exit = 'exitCode' in event ? `\nexit code ${event.exitCode}` : '';
  entry.row.append(el('pre', { class: 'result', text: `${event.text ?? ''}${exit}` }));
  scrollDown();
}

function doneText(event) {
  const parts = [event.ok === false ? 'The agent reported a failure' : 'Done'];
  if (typeof event.ms === 'number') parts.push(`${(event.ms / 1000).toFixed(1)} s`);
  if (typeof event.cost === 'number') parts.push(`$${event.cost.toFixed(4)}`);
  return parts.join(' · ');
}

function onChatEvent(frame) {
  const event = frame.event ?? {};
  if (event.type === 'agents') return showAgents(event.agents ?? []);
  if (frame.chat !== state.chat) return;
  switch (event.type) {
    case 'start':
      line('meta', [event.agent, event.model, event.effort].filter(Boolean).join(' · '));
      break;
    case 'session':
      if (typeof event.id === 'string') state.session = event.id;
      break;
    case 'delta':
      appendText(event.text ?? '');
      break;
    case 'text':
      textBlock = null;
      appendText(event.text ?? '');
      textBlock = null;
      break;
    case 'tool':
      showTool(event);
      break;
    case 'tool_result':
      showToolResult(event);
      break;
    case 'notice':
      line('notice', event.text ?? '');
      break;
    case 'error':
      line('error', event.code ? `${event.message} (${event.code})` : event.message);
      break;
    case 'done':
      if (typeof event.session === 'string') state.session = event.session;
      line('meta', doneText(event));
      break;
    case 'end':
      if (frame.turnId === state.running) setRunning(null);
      break;
    default:
      break;
  }
}

function send() {
  const text = $('message').value;
  const agent = agentOf($('agent').value);
  if (!text.trim() || state.running || !agent || state.host !== 'ready') return;
  const turnId = newId('t');
  const message = {
    type: 'chat', action: 'send', chat: state.chat, turnId, text,
    agent: agent.name, model: $('model').value, effort: $('effort').value || null,
    session: state.session, workspace: state.workspace,
  };
  const command = /^\/(\w+)\s*$/.exec(text.trim())?.[1];
  if (command && agent.commands?.includes(command)) message.command = command;
  const listing = state.libraries[agent.name];
  if (listing) {
    const mcp = listing.mcp.filter((d) => state.chosenServers.has(d.id) && d.supported).map((d) => ({ id: d.id, fingerprint: d.fingerprint }));
    if (mcp.length) message.mcp = mcp;
    if ($('skill').value) message.skill = { id: $('skill').value };
  }
  $('log').append(el('div', { class: 'user', text }));
  textBlock = null;
  scrollDown();
  $('message').value = '';
  setRunning(turnId);
  post(message);
}

function stop() {
  if (state.running) post({ type: 'chat', action: 'stop', chat: state.chat, turnId: state.running });
}

// The servers and skills of the chat's agent that a message may use.
function showSelection() {
  const listing = state.libraries[$('agent').value];
  const usable = (listing?.mcp ?? []).filter((d) => d.supported);
  for (const id of [...state.chosenServers]) if (!usable.some((d) => d.id === id)) state.chosenServers.delete(id);
  const ignored = agentOf($('agent').value)?.name === 'cursor';
  $('selection-servers').replaceChildren(...(usable.length ? usable.map((d) => {
    const box = el('input', { type: 'checkbox', checked: state.chosenServers.has(d.id), disabled: ignored });
    box.addEventListener('change', () => {
      if (box.checked) state.chosenServers.add(d.id); else state.chosenServers.delete(d.id);
      showSelection();
    });
    return el('label', {}, box, ` ${d.name} `, el('span', { class: 'badge', text: d.scope }), ` ${d.summary}`);
  }) : [el('div', { class: 'note', text: 'No usable MCP servers.' })]));
  if (ignored) $('selection-servers').append(el('div', { class: 'note', text: 'Cursor uses the servers it has switched on (see Library).' }));
  const skill = $('skill').value;
  $('skill').replaceChildren(el('option', { value: '', text: 'none' }),
    ...(listing?.skills ?? []).map((s) => el('option', { value: s.id, text: `${s.name} (${s.scope})` })));
  $('skill').value = (listing?.skills ?? []).some((s) => s.id === skill) ? skill : '';
  const count = state.chosenServers.size + ($('skill').value ? 1 : 0);
  $('selection-count').textContent = count ? `(${count} chosen)` : '';
}

// ---- Library ----

async function loadLibrary(agent) {
  if (!agent || state.host !== 'ready') return;
  if (agent === $('library-agent').value) $('library-status').textContent = 'Loading…';
  const reply = await request('library', { action: 'list', agent, workspace: state.workspace });
  showListing(agent, reply);
}

function showListing(agent, reply) {
  if (reply.status === 'ok') state.libraries[agent] = reply.library;
  if (agent === $('agent').value) showSelection();
  if (agent !== $('library-agent').value) return;
  $('library-status').textContent = reply.status === 'ok' ? '' : reply.error.message;
  renderLibrary();
}

function renderLibrary() {
  const agent = $('library-agent').value;
  const listing = state.libraries[agent];
  if (!listing) {
    $('servers').replaceChildren();
    $('skills').replaceChildren();
    $('problems').replaceChildren();
    return;
  }
  if (listing.workspace.status === 'error') $('library-status').textContent = `Workspace: ${listing.workspace.error.message}`;
  $('servers').replaceChildren(...(listing.mcp.length ? listing.mcp.map((d) => serverCard(agent, d))
    : [el('p', { class: 'note', text: `None in ${[listing.sources.mcp.workspace, listing.sources.mcp.global].filter(Boolean).join(' or ')}.` })]));
  $('skills').replaceChildren(...(listing.skills.length ? listing.skills.map((s) => el('div', { class: 'card' },
    el('div', { class: 'head' }, el('span', { class: 'title', text: s.name }), el('span', { class: 'badge', text: s.scope })),
    el('div', { text: s.description || '(no description)' }),
    el('div', { class: 'detail', text: s.path })))
    : [el('p', { class: 'note', text: `None in ${[listing.sources.skills.workspace, listing.sources.skills.global].filter(Boolean).join(' or ')}.` })]));
  $('problems').replaceChildren(...(listing.problems.length
    ? listing.problems.map((p) => el('li', { text: `${p.path} (${p.scope} ${p.kind}): ${p.message}` }))
    : [el('li', { class: 'note', text: 'None.' })]));
}

function serverCard(agent, d) {
  const head = el('div', { class: 'head' },
    el('span', { class: 'title', text: d.name }),
    el('span', { class: 'badge', text: d.scope }),
    el('span', { class: 'badge', text: d.transport }),
    d.state ? el('span', { class: 'badge', text: d.state }) : null);
  const card = el('div', { class: 'card', 'data-id': d.id }, head,
    el('div', { text: d.summary }),
    el('div', { class: 'detail', text: `${d.detail}\nfrom ${d.source}` }),
    d.reason ? el('div', { class: 'finding', text: `Finding: ${d.reason}` }) : null);
  if (agent === 'cursor') {
    const box = el('input', { type: 'checkbox', checked: Boolean(d.enabled) });
    box.addEventListener('change', () => toggle(d, box));
    head.append(el('label', {}, box, ' on'));
  } else {
    const check = el('button', { text: 'check', disabled: !d.supported, title: d.supported ? 'Start it and list its tools' : d.reason });
    check.addEventListener('click', () => probe(agent, d, check));
    head.append(check);
  }
  const result = state.probes[`${agent} ${d.id} ${d.fingerprint}`];
  if (result) card.append(probeLine(result));
  return card;
}

function probeLine(result) {
  if (result.error) return el('div', { class: 'probe', 'data-state': 'error', text: result.error.message });
  const { state: probeState, tools, message } = result.probe;
  const text = probeState === 'connected' ? `connected · ${tools.length} tools: ${tools.join(', ')}` : `${probeState}: ${message}`;
  return el('div', { class: 'probe', 'data-state': probeState, text });
}

async function probe(agent, d, button) {
  button.disabled = true;
  button.textContent = 'checking…';
  const reply = await request('library', { action: 'probe', agent, id: d.id, fingerprint: d.fingerprint, workspace: state.workspace });
  state.probes[`${agent} ${d.id} ${d.fingerprint}`] = reply.status === 'ok' ? { probe: reply.probe } : { error: reply.error };
  if ($('library-agent').value === agent) renderLibrary();
}

async function toggle(d, box) {
  box.disabled = true;
  const reply = await request('library', { action: 'toggle', agent: 'cursor', id: d.id, fingerprint: d.fingerprint, enabled: box.checked, workspace: state.workspace });
  if (reply.status === 'ok') return showListing('cursor', reply);
  box.checked = !box.checked;
  box.disabled = false;
  $('library-status').textContent = reply.error.message;
}

// ---- Wiring ----

function showView(name) {
  $('chat-view').hidden = name !== 'chat';
  $('library-view').hidden = name !== 'library';
  $('show-chat').setAttribute('aria-pressed', String(name === 'chat'));
  $('show-library').setAttribute('aria-pressed', String(name === 'library'));
}

$('show-chat').addEventListener('click', () => showView('chat'));
$('reconnect').addEventListener('click', () => post({ type: 'reconnect' }));
$('show-library').addEventListener('click', () => showView('library'));
$('pick-workspace').addEventListener('click', pickWorkspace);
$('clear-workspace').addEventListener('click', () => setWorkspace(null));
$('agent').addEventListener('change', () => {
  state.chosenServers.clear();
  newChat(`Agent: ${agentOf($('agent').value)?.label}`);
  showModels();
  if (state.libraries[$('agent').value]) showSelection(); else loadLibrary($('agent').value);
});
$('model').addEventListener('change', showEfforts);
$('skill').addEventListener('change', showSelection);
$('new-chat').addEventListener('click', () => newChat(''));
$('library-agent').addEventListener('change', () => { renderLibrary(); loadLibrary($('library-agent').value); });
$('refresh-library').addEventListener('click', () => loadLibrary($('library-agent').value));
$('composer').addEventListener('submit', (event) => { event.preventDefault(); send(); });
$('stop').addEventListener('click', stop);
$('message').addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) {
    event.preventDefault();
    send();
  }
});
