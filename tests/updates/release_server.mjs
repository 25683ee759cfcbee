// A loopback release host for the updater's tests. Prints "listening <port>" once
// ready. Fixed routes show the transport's cases; any other path is served from the
// folder given as the first argument (if any), so a test can publish a release there.
// A second argument fixes the port (default: any free one), a third the loopback
// address to listen on (default 127.0.0.1), so two servers can be two hosts.
//
// Hostile routes misbehave while serving a published file: /<mode>/<file>.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const root = process.argv[2] || undefined;
const port = Number.parseInt(process.argv[3] ?? '0', 10) || 0;
const host = process.argv[4] || '127.0.0.1';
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
  // The request is read and never answered, not even with a status line.
  '/silent': (req, res) => { stalled.push(res); },
  // A redirect to any address the test names, another host's or another scheme's.
  '/moved': (req, res) => {
    res.writeHead(302, { Location: new URL(req.url, 'http://127.0.0.1').searchParams.get('to') });
    res.end();
  },
  '/loop': (req, res) => { res.writeHead(302, { Location: '/loop' }); res.end(); },
};

// Drops the connection once `bytes` have reached the socket.
function writeThenDrop(res, bytes) {
  res.write(bytes, () => res.socket.destroy());
}

const hostile = {
  // The whole length announced, half of it sent, the connection closed.
  truncated: (res, body) => {
    res.writeHead(200, { 'Content-Length': String(body.length) });
    writeThenDrop(res, body.subarray(0, body.length >> 1));
  },
  // The same without a length: chunked encoding, cut inside the body.
  'truncated-chunked': (res, body) => {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    writeThenDrop(res, body.subarray(0, body.length >> 1));
  },
  // No length and no chunks, so only the end of the connection ends the body: half
  // of it, then the end. The transport cannot tell this from a whole body.
  'truncated-unframed': (res, body) => {
    const socket = res.socket;
    socket.write('HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n');
    socket.end(body.subarray(0, body.length >> 1));
  },
  // Half the body, then silence with the connection open.
  'stall-body': (res, body) => {
    res.writeHead(200, { 'Content-Length': String(body.length) });
    res.write(body.subarray(0, body.length >> 1));
    stalled.push(res);
  },
  // 2 GiB announced; the whole (short) file sent, then the connection closed.
  'huge-length': (res, body) => {
    res.writeHead(200, { 'Content-Length': String(2 * 1024 * 1024 * 1024) });
    writeThenDrop(res, body);
  },
  // A status line, then header lines without end.
  'header-flood': (res) => {
    const socket = res.socket;
    const line = `X-Flood: ${'y'.repeat(100)}\r\n`;
    let left = 100000;
    const pump = () => {
      while (left-- > 0) if (!socket.write(line)) return socket.once('drain', pump);
      socket.destroy();
    };
    socket.on('error', () => {});
    socket.write('HTTP/1.1 200 OK\r\n');
    pump();
  },
  // The whole length announced, then the file at `rate` bytes a second (default 2),
  // after the first `first` bytes at once: never silent long enough for a stall
  // time-out, and never done soon.
  trickle: (res, body, query) => {
    const rate = Math.max(1, Number.parseInt(query.get('rate') ?? '2', 10) || 2);
    const step = Math.max(1, Math.floor(rate / 10));
    let sent = Math.min(body.length, Number.parseInt(query.get('first') ?? '0', 10) || 0);
    // chunked=1: no length announced (Node sends the body chunked then).
    res.writeHead(200, query.get('chunked') === '1' ? {} : { 'Content-Length': String(body.length) });
    res.write(body.subarray(0, sent));
    const timer = setInterval(() => {
      res.write(body.subarray(sent, sent + step));
      sent += step;
      if (sent >= body.length) {
        clearInterval(timer);
        res.end();
      }
    }, (1000 * step) / rate);
    res.on('close', () => clearInterval(timer));
  },
  // A JSON object made `bytes` longer by a leading member nobody reads, streamed as
  // fast as the reader takes it.
  padded: (res, body, query) => {
    const padding = Number.parseInt(query.get('bytes') ?? '0', 10);
    const head = Buffer.from('{"padding":"');
    const tail = Buffer.concat([Buffer.from('",'), body.subarray(body.indexOf('{') + 1)]);
    res.writeHead(200, { 'Content-Length': String(head.length + padding + tail.length) });
    res.write(head);
    const block = Buffer.alloc(64 * 1024, 0x78);
    let left = padding;
    const pump = () => {
      while (left > 0) {
        const piece = block.subarray(0, Math.min(left, block.length));
        left -= piece.length;
        if (!res.write(piece)) return res.once('drain', pump);
      }
      res.end(tail);
    };
    res.on('close', () => { left = 0; });
    pump();
  },
};

function published(name) {
  if (!root) return null;
  const file = path.join(root, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
  if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) return null;
  return fs.readFileSync(file);
}

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  // How much each answer pushed into the socket, for measuring a reader's refusals.
  if (process.env.RELEASE_SERVER_LOG)
    res.on('close', () => process.stderr.write(`${url.pathname} wrote ${req.socket.bytesWritten} bytes\n`));
  const route = routes[url.pathname];
  if (route) return route(req, res);
  const [, mode, ...rest] = url.pathname.split('/');
  if (hostile[mode]) {
    const body = published('/' + rest.join('/'));
    if (body) return hostile[mode](res, body, url.searchParams);
  }
  const body = published(url.pathname);
  if (body) {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream' });
    return res.end(body);
  }
  res.writeHead(404, 'Not Found');
  res.end();
});

server.listen(port, host, () => {
  process.stdout.write(`listening ${server.address().port}\n`);
});
process.on('SIGTERM', () => { for (const res of stalled) res.destroy(); server.close(); process.exit(0); });
