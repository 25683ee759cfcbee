// A loopback release host for the updater's tests. Prints "listening <port>" once
// ready. Fixed routes show the transport's cases; any other path is served from the
// folder given as the first argument (if any), so a test can publish a release there.
// A second argument fixes the port (default: any free one).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const root = process.argv[2];
const port = Number.parseInt(process.argv[3] ?? '0', 10) || 0;
const stalled = [];

const routes = {
  '/ok': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain', 'X-Accept-Seen': req.headers['accept'] ?? '' });
    res.end(`hello, accept=${req.headers['accept'] ?? ''}`);
  },
  '/missing': (req, res) => { res.writeHead(404, 'Not Found'); res.end('no such release'); },
  '/teapot': (req, res) => { res.writeHead(418, 'Short And Stout'); res.end(); },
  '/empty': (req, res) => { res.writeHead(204); res.end(); },
  '/redirect': (req, res) => { res.writeHead(302, { Location: '/ok' }); res.end(); },
  '/big': (req, res) => { res.writeHead(200); res.end(Buffer.alloc(2 * 1024 * 1024, 0x61)); },
  // Headers and a little body, then silence: only a stall time-out ends this.
  '/stall': (req, res) => {
    res.writeHead(200, { 'Content-Length': '100000' });
    res.write('partial');
    stalled.push(res);
  },
};

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const route = routes[url.pathname];
  if (route) return route(req, res);
  if (root) {
    const file = path.join(root, path.normalize(url.pathname).replace(/^(\.\.[/\\])+/, ''));
    if (file.startsWith(path.resolve(root)) && fs.existsSync(file) && fs.statSync(file).isFile()) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      return res.end(fs.readFileSync(file));
    }
  }
  res.writeHead(404, 'Not Found');
  res.end();
});

server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
process.on('SIGTERM', () => { for (const res of stalled) res.destroy(); server.close(); process.exit(0); });
