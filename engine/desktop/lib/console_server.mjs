// The console's HTTP server on 127.0.0.1: the page's static files and one small
// JSON endpoint with the suite state. Read-only, so only GET and HEAD are served.

import fs from 'node:fs/promises';
import http from 'node:http';
import { requestPath, resolveConsoleFile } from './static_files.mjs';

const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self'",
  "style-src 'self'",
  "img-src 'self'",
  "connect-src 'self'",
  "font-src 'self'",
  "object-src 'none'",
  "base-uri 'none'",
  "form-action 'none'",
  "frame-ancestors 'none'",
].join('; ');

const COMMON_HEADERS = Object.freeze({
  'Content-Security-Policy': CONTENT_SECURITY_POLICY,
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cross-Origin-Resource-Policy': 'same-origin',
  'Cache-Control': 'no-store',
});

function send(req, res, status, contentType, body) {
  const payload = typeof body === 'string' ? Buffer.from(body) : body;
  res.writeHead(status, { ...COMMON_HEADERS, 'Content-Type': contentType,
    'Content-Length': payload.length });
  res.end(req.method === 'HEAD' ? undefined : payload);
}

function sendText(req, res, status, text, extra = {}) {
  for (const [name, value] of Object.entries(extra)) res.setHeader(name, value);
  send(req, res, status, 'text/plain; charset=utf-8', text + '\n');
}

// `consoleRoot` is the folder of the page's files; `state()` returns the JSON the
// page polls. Resolves with the listening server once it has a port.
export function startConsoleServer({ consoleRoot, state, note }) {
  const server = http.createServer(async (req, res) => {
    try {
      // Only loopback names are served, so a foreign name that happens to resolve
      // to 127.0.0.1 (DNS rebinding) cannot read the console.
      const port = server.address().port;
      if (req.headers.host !== `127.0.0.1:${port}` && req.headers.host !== `localhost:${port}`) {
        sendText(req, res, 421, 'Misdirected request');
        return;
      }
      if (req.method !== 'GET' && req.method !== 'HEAD') {
        sendText(req, res, 405, 'Method not allowed', { Allow: 'GET, HEAD' });
        return;
      }
      const urlPath = requestPath(req.url);
      if (urlPath === '/api/state') {
        send(req, res, 200, 'application/json; charset=utf-8', JSON.stringify(state()));
        return;
      }
      const found = urlPath === null ? null : await resolveConsoleFile(consoleRoot, urlPath);
      if (!found) {
        sendText(req, res, 404, 'Not found');
        return;
      }
      send(req, res, 200, found.contentType, await fs.readFile(found.file));
    } catch (error) {
      note(`request for ${JSON.stringify(req.url)} failed: ${error.message}`);
      if (!res.headersSent) sendText(req, res, 500, 'Internal error');
      else res.destroy();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      server.off('error', reject);
      resolve(server);
    });
  });
}
