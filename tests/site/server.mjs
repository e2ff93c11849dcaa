// The test site for the browser tools: static pages (pages/) and a few generated ones, served on
// 127.0.0.1 from two ports, the second named localhost: another site for the cross-site frame. Each page
// writes what happened to it into its own DOM.
//   startSite() -> { url(path), crossUrl(path), deadUrl, close() }
// Run alone (node tests/site/server.mjs) it prints its addresses and serves until interrupted.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const PAGES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'pages');
// The long page: 2,500 rows of four elements each.
export const LONG_ROWS = 2500;
// The one row of the long page with a word found nowhere else.
export const NEEDLE_ROW = 2400;
export const DOWNLOAD_NAME = 'aruv-report.txt';
export const DOWNLOAD_TEXT = 'Quarterly report\nAll figures are made up.\n';

const escapeHtml = (text) => text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
const page = (title, body) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head><body>${body}</body></html>`;

function longPage() {
  const rows = [];
  for (let n = 1; n <= LONG_ROWS; n += 1) {
    const label = n === NEEDLE_ROW ? `Item ${n}: the hidden needle` : `Item ${n}`;
    rows.push(`<li id="row-${n}"><span>${label}</span> <button data-row="${n}">Select ${n}</button> <a href="#row-${n}">Details ${n}</a></li>`);
  }
  // A paragraph longer than a snapshot line shows, with its one rare word near the end.
  const essay = `${'Rows are listed in order of arrival. '.repeat(20)}The last row ends with a marigold.`;
  return page('Long list', `<h1>Long list</h1><p id="status">Nothing selected</p><p id="essay">${essay}</p><ul id="rows">${rows.join('')}</ul>` +
    '<script>document.getElementById("rows").addEventListener("click", (event) => {' +
    'const row = event.target.closest("button")?.dataset.row;' +
    'if (row) document.getElementById("status").textContent = `Selected ${row}`; });</script>');
}

function generated(url) {
  if (url.pathname === '/long.html') return longPage();
  if (url.pathname === '/submitted') {
    const fields = [...url.searchParams].filter(([key]) => key !== 'password').map(([key, value]) => `<li>${escapeHtml(key)}: ${escapeHtml(value)}</li>`);
    return page('Signed up', `<h1>Thanks, ${escapeHtml(url.searchParams.get('name') || 'stranger')}</h1><ul id="fields">${fields.join('')}</ul>`);
  }
  if (url.pathname === '/results') {
    return page('Results', `<h1>Results for ${escapeHtml(url.searchParams.get('q') || '')}</h1><p>No results yet.</p><a href="/search.html">New search</a>`);
  }
  return null;
}

function handler(crossBase, onlyCross) {
  return (request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const send = (status, type, body, headers = {}) => {
      response.writeHead(status, { 'content-type': type, 'cache-control': 'no-store', ...headers });
      response.end(body);
    };
    if (url.pathname === '/download/report') {
      send(200, 'text/plain; charset=utf-8', DOWNLOAD_TEXT, { 'content-disposition': `attachment; filename="${DOWNLOAD_NAME}"` });
      return;
    }
    const made = onlyCross ? null : generated(url);
    if (made) {
      send(200, 'text/html; charset=utf-8', made);
      return;
    }
    const name = url.pathname === '/' ? 'index.html' : url.pathname.slice(1);
    const allowed = onlyCross ? ['cross.html', 'site.js'] : null;
    if (!/^[a-z]+\.(html|js)$/.test(name) || (allowed && !allowed.includes(name))) {
      send(404, 'text/plain', 'not found');
      return;
    }
    let body;
    try {
      body = readFileSync(path.join(PAGES, name), 'utf8');
    } catch {
      send(404, 'text/plain', 'not found');
      return;
    }
    const type = name.endsWith('.js') ? 'text/javascript; charset=utf-8' : 'text/html; charset=utf-8';
    send(200, type, body.replaceAll('{{CROSS}}', crossBase));
  };
}

const listen = (server) => new Promise((resolve, reject) => {
  server.once('error', reject);
  server.listen(0, '127.0.0.1', () => resolve(server.address().port));
});

// A loopback port nothing listens on: bound and closed again.
async function closedPort() {
  const probe = net.createServer();
  const port = await listen(probe);
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

export async function startSite() {
  const cross = http.createServer();
  const crossPort = await listen(cross);
  // Another site, not only another origin: Chromium runs its frames in a process of their own,
  // as it does a real site's embedded forms and players. (The name is loopback's: nothing else
  // listens for it.)
  const crossBase = `http://localhost:${crossPort}`;
  cross.on('request', handler(crossBase, true));
  const main = http.createServer(handler(crossBase, false));
  const mainPort = await listen(main);
  const base = `http://127.0.0.1:${mainPort}`;
  // Neither server keeps the test's process alive.
  main.unref();
  cross.unref();
  return {
    url: (pathname = '/') => `${base}${pathname}`,
    crossUrl: (pathname = '/') => `${crossBase}${pathname}`,
    deadUrl: `http://127.0.0.1:${await closedPort()}/`,
    close: () => Promise.all([main, cross].map((server) => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }))),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const site = await startSite();
  process.stdout.write(`site ${site.url()}\ncross-origin ${site.crossUrl('/cross.html')}\nnothing listens on ${site.deadUrl}\n`);
  // Held open until interrupted.
  setInterval(() => {}, 1 << 30);
}
