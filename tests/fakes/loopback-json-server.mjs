// The HTTP side that the fake model APIs share: a loopback server that reads each request's JSON
// body, records {method, path, body}, and hands it to the fake's own answer. It closes itself
// after `idleMs` without requests, so a test that forgets it does not keep node running.
import http from 'node:http';

export async function startLoopbackJsonServer({ idleMs = 60_000, answer }) {
  const requests = [];
  let idleTimer;
  const server = http.createServer((req, res) => {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => server.close(), idleMs).unref();
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      let body = {};
      try {
        body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}');
      } catch {
        // Not JSON (or compressed): the fake answers it like any request it does not know.
      }
      const request = { method: req.method, path: new URL(req.url, 'http://127.0.0.1').pathname, body };
      requests.push(request);
      answer(request, res);
    });
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  server.unref();
  idleTimer = setTimeout(() => server.close(), idleMs).unref();
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => {
      clearTimeout(idleTimer);
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
