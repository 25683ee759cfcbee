// A scriptable stand-in for the engine. Tests install it as
// <install>/engine/desktop/engine.mjs and choose its behaviour through the
// environment, which the shell passes through to its engine.
//
// KESTRELON_FAKE_SCENARIO  how it starts (default "ready"):
//   ready               serve a tiny page on 127.0.0.1:<ephemeral> and print the ready line
//   ready-late          the same, after KESTRELON_FAKE_DELAY_MS
//   ready-on-file       the same, once the file KESTRELON_FAKE_READY_FILE exists
//   never-ready         print nothing, keep running
//   exit-now            exit 0 at once, nothing on stdout
//   exit-code           exit with KESTRELON_FAKE_EXIT_CODE (default 1) at once
//   bad-origin          ready with origin KESTRELON_FAKE_ORIGIN verbatim ("{port}" becomes the
//                       page server's port; unset means no origin member at all)
//   fail-with-code      first message kind "failed" with code KESTRELON_FAKE_CODE
//   fail-without-code   first message kind "failed" without code
//   chatter-then-ready  plain text, a JSON array, an untagged object, a wrong-protocol object
//                       (each looking like a ready message for port 1), then the real ready
//                       line (after KESTRELON_FAKE_DELAY_MS when set)
//   crlf-ready          the ready line ends with "\r\n"
//   no-trailing-newline the ready line without its line feed, then keep running
//   unterminated-then-exit  the ready line without its line feed, then exit 0
//
// KESTRELON_FAKE_REPLY  how it answers requests (default "ok"):
//   ok                  ok true; after the reply to "shutdown", exit 0
//   ok-false            ok false, code KESTRELON_FAKE_CODE when set, else no code
//   ok-string           ok is the string "true"
//   stale-id            a reply carrying id-1, then nothing
//   float-id            the id written as N.0 in the JSON text
//   wrong-protocol      a matching reply tagged with protocol "other"
//   none                never reply
//   reply-and-stay      ok true, and keep running after "shutdown"
//   exit-without-reply  exit 0 as soon as a request arrives
//   slow                like ok, after KESTRELON_FAKE_DELAY_MS
//   flood               like ok, after KESTRELON_FAKE_FLOOD_MB (default 4) MiB of short
//                       plain-text lines and one line of KESTRELON_FAKE_LONG_LINE_MB (default
//                       10) MiB
//   invalid-utf8        like ok, after lines that are not valid UTF-8 (one of them shaped
//                       like the matching reply)
//   stop-reading        stop reading standard input at the request and never reply
//   kill-self           end by SIGKILL as soon as a request arrives
// KESTRELON_FAKE_REPLY_OPS  comma-separated ops the reply mode applies to (default: all);
//   other ops are answered as in KESTRELON_FAKE_OTHER_REPLY (default "ok").
//
// KESTRELON_FAKE_EXIT_AFTER_MS  when set, exit 0 on its own that long after the ready line.
// KESTRELON_FAKE_EXIT_AFTER_OP  when set to an op, exit 0 on its own 200 ms after the
//   answer to the first request with that op: an end between requests that does not
//   depend on how long the shell took to get there.
// KESTRELON_FAKE_EXIT_CODE  with either of the two above: the code of that exit instead.
// KESTRELON_FAKE_PAGE_POLL_MS  when set, the served page asks for /poll that often, the way
//   the development console polls its engine.
// KESTRELON_FAKE_TAGGED_FLOOD  when set, that many tagged messages (kind "progress") after
//   the ready line (KESTRELON_FAKE_DELAY_MS after it when set), which nobody waits for;
//   then the event "flooded" is recorded.
//
// KESTRELON_FAKE_PAGES  a folder: a request for /NAME (query ignored; "/" is /index.html) is
//   answered with the file NAME from it as text/html, or with the headers of NAME.headers
//   (a JSON object) when that exists; anything else gets the fake console page.
//
// KESTRELON_FAKE_RECORD  a file; one JSON line per event is appended:
//   {"event":"start","argv":[arguments after the script],"script":...,"cmdline":[raw, or null],
//    "cwd":...,"env":{KESTRELON_DESKTOP_PROFILE, NODE_PATH, NODE_OPTIONS (null when absent),
//    and every KESTRELON_* present}}
//   {"event":"request","line":<the raw line received, without its "\n">}
//   {"event":"http","method":...,"url":...}
//   {"event":"flooded","messages":N}
//   {"event":"exit","code":N}
//
// "remove-suite" as the first argument after the script: record, then exit with
// KESTRELON_FAKE_EXIT_CODE (default 0), never serving.
// The fake ends by itself (exit 0) when its standard input closes.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const PROTOCOL = 'kestrelon.desktop/v1';
const env = process.env;
const scenario = env.KESTRELON_FAKE_SCENARIO || 'ready';
const replyMode = env.KESTRELON_FAKE_REPLY || 'ok';
const replyOps = env.KESTRELON_FAKE_REPLY_OPS ? env.KESTRELON_FAKE_REPLY_OPS.split(',') : null;
const delayMs = Number.parseInt(env.KESTRELON_FAKE_DELAY_MS || '0', 10) || 0;
const recordPath = env.KESTRELON_FAKE_RECORD || '';

// Synchronous appends so that an abrupt exit never loses an event.
function record(event) {
  if (recordPath) fs.appendFileSync(recordPath, JSON.stringify(event) + '\n');
}

function rawCommandLine() {
  try {
    const raw = fs.readFileSync('/proc/self/cmdline', 'utf8');
    return raw.split('\0').slice(0, -1);
  } catch {
    return null;
  }
}

function exitCodeSetting(fallback) {
  const parsed = Number.parseInt(env.KESTRELON_FAKE_EXIT_CODE ?? '', 10);
  return Number.isInteger(parsed) ? parsed : fallback;
}

const recordedEnv = {
  KESTRELON_DESKTOP_PROFILE: env.KESTRELON_DESKTOP_PROFILE ?? null,
  NODE_PATH: env.NODE_PATH ?? null,
  NODE_OPTIONS: env.NODE_OPTIONS ?? null,
};
for (const [name, value] of Object.entries(env)) {
  if (name.startsWith('KESTRELON_')) recordedEnv[name] = value;
}
const args = process.argv.slice(2);
record({ event: 'start', argv: args, script: process.argv[1], cmdline: rawCommandLine(),
  cwd: process.cwd(), env: recordedEnv });
process.on('exit', (code) => record({ event: 'exit', code }));
process.stderr.write(`fake engine: started (scenario ${scenario}, reply ${replyMode}, pid ${process.pid})\n`);

if (args[0] === 'remove-suite') {
  process.exit(exitCodeSetting(0));
}

// After an unterminated line the next message must start on a line of its own.
let owesLineFeed = false;

function writeOut(text, then) {
  const prefix = owesLineFeed ? '\n' : '';
  owesLineFeed = false;
  process.stdout.write(prefix + text, then);
}

// Members in sorted order, the way the shell writes its own JSON.
function sendLine(message, then) {
  const sorted = Object.fromEntries(Object.entries(message).sort(([a], [b]) => (a < b ? -1 : 1)));
  writeOut(JSON.stringify(sorted) + '\n', then);
}

let server = null;

function startServer() {
  return new Promise((resolve, reject) => {
    server = http.createServer((req, res) => {
      record({ event: 'http', method: req.method, url: req.url });
      if (servePage(req, res)) return;
      const pollMs = Number.parseInt(env.KESTRELON_FAKE_PAGE_POLL_MS ?? '', 10);
      const poll = Number.isInteger(pollMs)
        ? `<script>setInterval(() => { fetch("/poll").catch(() => {}); }, ${pollMs});</script>` : '';
      const body = '<!doctype html><html><head><meta charset="utf-8">' +
        '<title>Kestrelon fake console</title></head>' +
        `<body><h1>Kestrelon fake console</h1>${poll}</body></html>\n`;
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8',
        'Content-Length': Buffer.byteLength(body), 'Cache-Control': 'no-store' });
      res.end(req.method === 'HEAD' ? undefined : body);
    });
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

// A page of KESTRELON_FAKE_PAGES, when there is one for the request.
function servePage(req, res) {
  if (!env.KESTRELON_FAKE_PAGES) return false;
  let name = new URL(req.url, 'http://127.0.0.1').pathname.slice(1) || 'index.html';
  if (name.includes('/') || name.startsWith('.')) return false;
  const file = `${env.KESTRELON_FAKE_PAGES}/${name}`;
  if (!fs.existsSync(file)) return false;
  let headers = { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' };
  if (fs.existsSync(`${file}.headers`)) headers = JSON.parse(fs.readFileSync(`${file}.headers`, 'utf8'));
  res.writeHead(200, headers);
  res.end(fs.readFileSync(file));
  return true;
}

function readyMessage(port) {
  return { kind: 'ready', origin: `http://127.0.0.1:${port}/`, protocol: PROTOCOL };
}

function exitLater() {
  const after = Number.parseInt(env.KESTRELON_FAKE_EXIT_AFTER_MS ?? '', 10);
  if (Number.isInteger(after)) setTimeout(() => process.exit(exitCodeSetting(0)), after);
}

// Messages nobody asked for, as fast as the pipe takes them.
function floodTagged() {
  const count = Number.parseInt(env.KESTRELON_FAKE_TAGGED_FLOOD ?? '', 10);
  if (!Number.isInteger(count) || count <= 0) return;
  const perChunk = 4096;
  const chunks = [];
  for (let first = 0; first < count; first += perChunk) {
    let text = '';
    for (let n = first; n < Math.min(count, first + perChunk); n++) {
      text += `{"id":${n},"kind":"progress","protocol":"${PROTOCOL}","text":"step ${n} of ${count}"}\n`;
    }
    chunks.push(text);
  }
  setTimeout(() => writeAll(chunks, () => record({ event: 'flooded', messages: count })), delayMs);
}

// Writes the chunks one after another, waiting for the pipe to drain, then calls then().
function writeAll(chunks, then) {
  const next = () => {
    const chunk = chunks.shift();
    if (chunk === undefined) { then(); return; }
    if (process.stdout.write(chunk)) setImmediate(next);
    else process.stdout.once('drain', next);
  };
  next();
}

function mebibytes(name, fallback) {
  const parsed = Number.parseFloat(env[name] ?? '');
  return Math.round((Number.isFinite(parsed) ? parsed : fallback) * 1024 * 1024);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves once `file` exists, told by the folder's change events.
function fileCreated(file) {
  return new Promise((resolve) => {
    const watcher = fs.watch(path.dirname(file), () => {
      if (fs.existsSync(file)) { watcher.close(); resolve(); }
    });
    if (fs.existsSync(file)) { watcher.close(); resolve(); }
  });
}

async function runScenario() {
  switch (scenario) {
    case 'ready':
      sendLine(readyMessage(await startServer()));
      floodTagged();
      exitLater();
      return;
    case 'ready-late': {
      const port = await startServer();
      await sleep(delayMs);
      sendLine(readyMessage(port));
      return;
    }
    case 'ready-on-file': {
      const port = await startServer();
      await fileCreated(env.KESTRELON_FAKE_READY_FILE);
      sendLine(readyMessage(port));
      return;
    }
    case 'never-ready':
      return;
    case 'exit-now':
      process.exit(0);
      return;
    case 'exit-code':
      process.exit(exitCodeSetting(1));
      return;
    case 'bad-origin': {
      const port = await startServer();
      const message = { kind: 'ready', protocol: PROTOCOL };
      if (env.KESTRELON_FAKE_ORIGIN !== undefined) {
        message.origin = env.KESTRELON_FAKE_ORIGIN.replaceAll('{port}', String(port));
      }
      sendLine(message);
      return;
    }
    case 'fail-with-code':
      sendLine({ code: env.KESTRELON_FAKE_CODE ?? 'KESTRELON_FAKE_FAILURE', kind: 'failed',
        protocol: PROTOCOL });
      return;
    case 'fail-without-code':
      sendLine({ kind: 'failed', protocol: PROTOCOL });
      return;
    case 'chatter-then-ready': {
      const port = await startServer();
      const decoy = { kind: 'ready', origin: 'http://127.0.0.1:1/' };
      writeOut('fake engine warming up\n');
      writeOut(JSON.stringify([{ ...decoy, protocol: PROTOCOL }]) + '\n');
      writeOut(JSON.stringify(decoy) + '\n');
      writeOut(JSON.stringify({ ...decoy, protocol: 'kestrelon.desktop/v2' }) + '\n');
      if (delayMs > 0) await sleep(delayMs);
      sendLine(readyMessage(port));
      return;
    }
    case 'crlf-ready':
      writeOut(JSON.stringify(readyMessage(await startServer())) + '\r\n');
      return;
    case 'no-trailing-newline':
      writeOut(JSON.stringify(readyMessage(await startServer())));
      owesLineFeed = true;
      return;
    case 'unterminated-then-exit': {
      const ready = JSON.stringify(readyMessage(await startServer()));
      writeOut(ready, () => process.exit(0));
      return;
    }
    default:
      process.stderr.write(`fake engine: unknown scenario ${scenario}\n`);
      process.exit(2);
  }
}

function reply(id, fields) {
  return { id, kind: 'reply', ...fields, protocol: PROTOCOL };
}

function finishAfterShutdown() {
  if (server) server.close();
  process.exit(0);
}

function answer(request) {
  const { id, op } = request;
  const mode = replyOps && !replyOps.includes(op) ? (env.KESTRELON_FAKE_OTHER_REPLY || 'ok') : replyMode;
  const isShutdown = op === 'shutdown';
  switch (mode) {
    case 'ok':
      sendLine(reply(id, { ok: true }), isShutdown ? finishAfterShutdown : undefined);
      return;
    case 'slow':
      setTimeout(() => sendLine(reply(id, { ok: true }),
        isShutdown ? finishAfterShutdown : undefined), delayMs);
      return;
    case 'reply-and-stay':
      sendLine(reply(id, { ok: true }));
      return;
    case 'ok-false': {
      const fields = env.KESTRELON_FAKE_CODE !== undefined
        ? { code: env.KESTRELON_FAKE_CODE, ok: false } : { ok: false };
      sendLine(reply(id, fields));
      return;
    }
    case 'ok-string':
      sendLine(reply(id, { ok: 'true' }));
      return;
    case 'stale-id':
      sendLine(reply(typeof id === 'number' ? id - 1 : id, { ok: true }));
      return;
    case 'float-id':
      writeOut(`{"id":${id}.0,"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}\n`);
      return;
    case 'wrong-protocol':
      sendLine({ id, kind: 'reply', ok: true, protocol: 'other' });
      return;
    case 'none':
      return;
    case 'flood': {
      const chatter = 'fake engine chatter: nothing to see here, keep going\n';
      const block = Buffer.from(chatter.repeat(Math.ceil(65536 / chatter.length)));
      const chunks = [];
      for (let left = mebibytes('KESTRELON_FAKE_FLOOD_MB', 4); left > 0; left -= block.length) {
        chunks.push(block);
      }
      const longLine = mebibytes('KESTRELON_FAKE_LONG_LINE_MB', 10);
      for (let left = longLine; left > 0; left -= 1024 * 1024) {
        chunks.push(Buffer.alloc(Math.min(left, 1024 * 1024), 'x'));
      }
      chunks.push(Buffer.from('\n'));
      writeAll(chunks, () => sendLine(reply(id, { ok: true }),
        isShutdown ? finishAfterShutdown : undefined));
      return;
    }
    case 'invalid-utf8': {
      const shaped = `{"id":${id},"kind":"reply","note":"`;
      const tail = `","ok":true,"protocol":"${PROTOCOL}"}\n`;
      writeAll([
        Buffer.from([0xff, 0xfe, 0x20, 0x6b, 0xc3, 0x28, 0x0a]),
        Buffer.from([0xed, 0xa0, 0x80, 0xf8, 0x88, 0x80, 0x80, 0x80, 0x0a]),
        Buffer.concat([Buffer.from(shaped), Buffer.from([0xc0, 0xaf, 0xff]), Buffer.from(tail)]),
      ], () => sendLine(reply(id, { ok: true }), isShutdown ? finishAfterShutdown : undefined));
      return;
    }
    case 'stop-reading':
      process.stdin.pause();
      process.stdin.removeAllListeners('data');
      return;
    case 'kill-self':
      process.kill(process.pid, 'SIGKILL');
      return;
    case 'exit-without-reply':
      process.exit(0);
      return;
    default:
      process.stderr.write(`fake engine: unknown reply mode ${mode}\n`);
  }
}

function handleLine(line) {
  record({ event: 'request', line });
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    process.stderr.write('fake engine: ignoring a line that is not JSON\n');
    return;
  }
  if (request === null || typeof request !== 'object' || Array.isArray(request)) return;
  answer(request);
  exitAfterOp(request.op);
}

let exitAfterOpScheduled = false;
function exitAfterOp(op) {
  if (exitAfterOpScheduled || !env.KESTRELON_FAKE_EXIT_AFTER_OP || op !== env.KESTRELON_FAKE_EXIT_AFTER_OP) return;
  exitAfterOpScheduled = true;
  setTimeout(() => process.exit(exitCodeSetting(0)), 200);
}

// Split on "\n" only, so a stray "\r" from the shell shows up in the record.
let pending = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  let newline;
  while ((newline = pending.indexOf(0x0a)) !== -1) {
    const line = pending.subarray(0, newline).toString('utf8');
    pending = pending.subarray(newline + 1);
    handleLine(line);
  }
});
process.stdin.on('end', () => {
  if (pending.length > 0) handleLine(pending.toString('utf8'));
  process.exit(0);
});

runScenario().catch((error) => {
  process.stderr.write(`fake engine: ${error.stack || error}\n`);
  process.exit(2);
});
