// The Node version of bench-engine (same page, protocol and record), to show what a real
// Node start adds to the shell's start-up: like the development engine, it is Node with
// an HTTP server on 127.0.0.1 that says ready once it listens. The page comes from
// page.html beside this script, which the runner writes with `bench-engine --print-page`.
// KESTRELON_BENCH_READY_DELAY_MS holds the ready line back that long after listening: an
// engine that needs more time to get ready.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const PROTOCOL = 'kestrelon.desktop/v1';
const recordPath = process.env.KESTRELON_BENCH_RECORD || '';
const readyDelay = Number(process.env.KESTRELON_BENCH_READY_DELAY_MS || 0);
const page = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), 'page.html'));

// process.hrtime is CLOCK_MONOTONIC on Linux, the runner's clock; written as a bare
// integer since it is a BigInt.
function record(event, members = {}) {
  if (!recordPath) return;
  const rest = Object.entries(members).map(([k, v]) => `,${JSON.stringify(k)}:${JSON.stringify(v)}`).join('');
  fs.appendFileSync(recordPath, `{"event":${JSON.stringify(event)},"t":${process.hrtime.bigint()}${rest}}\n`);
}

function finish() {
  record('exit');
  process.exit(0);
}

record('start');
const server = http.createServer((req, res) => {
  record('http', { path: req.url });
  const headers = { 'Cache-Control': 'no-store', Connection: 'close' };
  if (req.url === '/' || req.url.startsWith('/?')) {
    res.writeHead(200, { ...headers, 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page);
  } else if (req.url.startsWith('/loaded')) {
    res.writeHead(204, headers);
    res.end();
  } else {
    res.writeHead(404, headers);
    res.end('not found');
  }
});
server.listen(0, '127.0.0.1', () => {
  const { port } = server.address();
  record('listening', { port });
  const ready = () => {
    record('ready', { port });
    process.stdout.write(JSON.stringify({ kind: 'ready', origin: `http://127.0.0.1:${port}/`, protocol: PROTOCOL }) + '\n');
  };
  if (readyDelay > 0) setTimeout(ready, readyDelay);
  else ready();
});

let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  input += chunk;
  for (let nl = input.indexOf('\n'); nl >= 0; nl = input.indexOf('\n')) {
    const line = input.slice(0, nl).replace(/\r$/, '');
    input = input.slice(nl + 1);
    let request = {};
    try { request = JSON.parse(line); } catch {}
    record('request', { op: request.op ?? '', id: String(request.id ?? ''), line });
    process.stdout.write(JSON.stringify({ id: request.id ?? 0, kind: 'reply', ok: true, protocol: PROTOCOL }) + '\n', () => {
      if (request.op === 'shutdown') finish();
    });
  }
});
process.stdin.on('end', finish);
