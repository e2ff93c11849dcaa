// Writes a PNG of what the extension's side panel shows, in a browser of scripts/run.sh that was
// started with --remote-debugging-port=0, once the host is up. Usage: node panel-screenshot.mjs PROFILE PANEL_URL FILE
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [profile, panelUrl, file] = process.argv.slice(2);
if (!file) {
  console.error('Usage: node panel-screenshot.mjs PROFILE PANEL_URL FILE');
  process.exit(2);
}
const deadline = Date.now() + 20000;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Chromium writes the port it chose, and the browser's endpoint, into the profile.
async function devtoolsPort() {
  for (;;) {
    try {
      const [port] = readFileSync(path.join(profile, 'DevToolsActivePort'), 'utf8').split('\n');
      if (/^\d+$/.test(port)) return port;
    } catch { /* not written yet */ }
    if (Date.now() > deadline) throw new Error('Chromium wrote no DevToolsActivePort');
    await pause(100);
  }
}

// A tab of its own for the panel, opened now that the extension has loaded, and closed after.
async function openPanel(port) {
  const response = await fetch(`http://127.0.0.1:${port}/json/new?${panelUrl}`, { method: 'PUT' });
  if (!response.ok) throw new Error(`DevTools cannot open ${panelUrl}: ${response.status}`);
  return response.json();
}

function call(socket, id, method, params = {}) {
  return new Promise((resolve, reject) => {
    const onMessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.id !== id) return;
      socket.removeEventListener('message', onMessage);
      if (message.error) reject(new Error(`${method}: ${message.error.message}`));
      else resolve(message.result);
    };
    socket.addEventListener('message', onMessage);
    socket.send(JSON.stringify({ id, method, params }));
  });
}

const port = await devtoolsPort();
const target = await openPanel(port);
const socket = new WebSocket(target.webSocketDebuggerUrl);
await new Promise((resolve, reject) => {
  socket.addEventListener('open', resolve, { once: true });
  socket.addEventListener('error', () => reject(new Error('cannot reach the panel through DevTools')), { once: true });
});
const timer = setTimeout(() => { console.error('The screenshot took longer than 20 s.'); process.exit(1); }, Math.max(0, deadline - Date.now()));
// The panel asks the host for its agents and library as it opens: give it a moment to show them.
await call(socket, 1, 'Runtime.evaluate', {
  expression: "new Promise((done) => document.readyState === 'complete' ? setTimeout(done, 500) : addEventListener('load', () => setTimeout(done, 500)))",
  awaitPromise: true,
});
const { data } = await call(socket, 2, 'Page.captureScreenshot', { format: 'png' });
writeFileSync(file, Buffer.from(data, 'base64'));
clearTimeout(timer);
socket.close();
await fetch(`http://127.0.0.1:${port}/json/close/${target.id}`).catch(() => {});
