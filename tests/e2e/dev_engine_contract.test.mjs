// Holds the development engine to what the shell relies on: one ready line with a
// loopback origin, a reply to each request, a prompt exit after "shutdown" or when
// its input closes, a harmless "remove-suite", and a console server that hands out
// nothing but its own files.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.KESTRELON_SOURCE_DIR || path.join(here, '..', '..');
const buildDir = process.env.KESTRELON_BUILD_DIR;
const builtEngine = buildDir && path.join(buildDir, 'engine');
const ENGINE_DIR = builtEngine && fs.existsSync(path.join(builtEngine, 'desktop', 'engine.mjs'))
  ? builtEngine : path.join(sourceDir, 'engine');
const NODE = fs.existsSync(path.join(ENGINE_DIR, 'node')) ? path.join(ENGINE_DIR, 'node') : process.execPath;
const PROTOCOL = 'kestrelon.desktop/v1';
const PROFILE = '{\n  "catalog": "https://releases.example.test/kestrelon/releases/latest/download/catalog.json",\n' +
  '  "publicKey": "-----BEGIN PUBLIC KEY-----\\nAAAA\\n-----END PUBLIC KEY-----\\n",\n' +
  '  "channel": "beta",\n  "updater": true\n}\n';

const running = new Set();
after(() => { for (const child of running) child.kill(); });

// Starts the engine the way the shell does: from its own folder, with the profile in
// the environment and without NODE_PATH / NODE_OPTIONS.
function startEngine({ args = [], profile = PROFILE, engineDir = ENGINE_DIR } = {}) {
  const env = { ...process.env };
  delete env.NODE_PATH;
  delete env.NODE_OPTIONS;
  delete env.KESTRELON_DESKTOP_PROFILE;
  if (profile !== null) env.KESTRELON_DESKTOP_PROFILE = profile;
  const child = spawn(NODE, ['desktop/engine.mjs', ...args], { cwd: engineDir, env, stdio: ['pipe', 'pipe', 'pipe'] });
  running.add(child);
  const engine = { child, stdout: '', stderr: '', consumed: 0, waiters: [] };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    engine.stdout += text;
    engine.waiters = engine.waiters.filter((check) => !check());
  });
  child.stderr.on('data', (text) => { engine.stderr += text; });
  engine.exited = new Promise((resolve) => child.on('exit', (code) => {
    running.delete(child);
    resolve(code);
  }));
  // The next complete output line, in order.
  engine.nextLine = (ms = 5000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no line within ${ms} ms; stdout: ${JSON.stringify(engine.stdout)}`)), ms);
    const check = () => {
      const end = engine.stdout.indexOf('\n', engine.consumed);
      if (end === -1) return false;
      const line = engine.stdout.slice(engine.consumed, end + 1);
      engine.consumed = end + 1;
      clearTimeout(timer);
      resolve(line);
      return true;
    };
    if (!check()) engine.waiters.push(check);
  });
  engine.request = async (id, op, link = null) => {
    child.stdin.write(JSON.stringify({ id, link, op }) + '\n');
    return engine.nextLine();
  };
  return engine;
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: nothing within ${ms} ms`)), ms); })]);
}

// Sends `target` exactly as written: fetch() would fold "/../" before it left.
function rawRequest(origin, target, { method = 'GET', host } = {}) {
  const { hostname, port } = new URL(origin);
  return new Promise((resolve, reject) => {
    const req = http.request({ hostname, port, path: target, method, headers: host ? { host } : {} }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

async function readyOrigin(engine) {
  const line = await engine.nextLine();
  const ready = JSON.parse(line);
  assert.equal(line, JSON.stringify(ready) + '\n', 'compact JSON ended by one line feed');
  assert.deepEqual(Object.keys(ready).sort(), ['kind', 'origin', 'protocol']);
  assert.equal(ready.kind, 'ready');
  assert.equal(ready.protocol, PROTOCOL);
  const url = new URL(ready.origin);
  assert.equal(url.protocol, 'http:');
  assert.equal(url.hostname, '127.0.0.1');
  assert.notEqual(url.port, '', 'explicit port');
  assert.notEqual(url.port, '80');
  assert.equal(url.pathname, '/');
  assert.equal(url.username + url.password + url.search + url.hash, '');
  assert.equal(ready.origin, `http://127.0.0.1:${url.port}/`);
  return ready.origin;
}

const reply = (id, ok, code) => (ok
  ? `{"id":${id},"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}\n`
  : `{"code":"${code}","id":${id},"kind":"reply","ok":false,"protocol":"${PROTOCOL}"}\n`);

test('serves the console, answers requests and exits on shutdown', async (t) => {
  const engine = startEngine();
  const origin = await readyOrigin(engine);

  await t.test('the page and its files come with their types and a strict policy', async () => {
    const files = [
      ['/', /^text\/html/], ['/index.html', /^text\/html/], ['/console.css', /^text\/css/],
      ['/console.js', /^text\/javascript/], ['/mark.svg', /^image\/svg\+xml/],
    ];
    for (const [target, type] of files) {
      const res = await rawRequest(origin, target);
      assert.equal(res.status, 200, target);
      assert.match(res.headers['content-type'], type, target);
      assert.match(res.headers['content-security-policy'], /default-src 'self'/, target);
      assert.doesNotMatch(res.headers['content-security-policy'], /unsafe-inline|unsafe-eval/, target);
      assert.equal(res.headers['x-content-type-options'], 'nosniff', target);
    }
    const page = await rawRequest(origin, '/');
    assert.match(page.body, /Kestrelon/);
    assert.doesNotMatch(page.body, /<script(?![^>]*\bsrc=)[^>]*>|\sstyle=|https?:\/\/(?!www\.w3\.org\/2000\/svg)/,
      'no inline script or style, no external resource');
    const head = await rawRequest(origin, '/', { method: 'HEAD' });
    assert.equal(head.status, 200);
    assert.equal(head.body, '');
  });

  await t.test('only GET and HEAD, only under a loopback host name', async () => {
    const post = await rawRequest(origin, '/', { method: 'POST' });
    assert.equal(post.status, 405);
    assert.equal(post.headers.allow, 'GET, HEAD');
    const port = new URL(origin).port;
    assert.equal((await rawRequest(origin, '/', { host: `rebound.example:${port}` })).status, 421);
    assert.equal((await rawRequest(origin, '/', { host: `localhost:${port}` })).status, 200);
  });

  await t.test('the state shows the profile channel but no key material', async () => {
    const state = JSON.parse((await rawRequest(origin, '/api/state')).body);
    assert.ok(state.components.length > 0);
    assert.equal(state.lastInstallRequest, null);
    assert.equal(typeof state.uptime, 'number');
    assert.equal(state.profile.channel, 'beta');
    assert.equal(state.profile.catalogHost, 'releases.example.test');
    assert.doesNotMatch(JSON.stringify(state), /PUBLIC KEY/);
  });

  await t.test('deep links are checked like the shell checks them', async () => {
    const id64 = 'a'.repeat(64);
    const links = [
      ['kestrelon://install/sync-agent', true], ['kestrelon://install/a.b-c_9', true],
      ['kestrelon://install/' + id64, true], ['kestrelon://install/' + id64 + 'a', false],
      ['kestrelon://install/', false], ['kestrelon://install/Sync', false], ['kestrelon://install/-a', false],
      ['kestrelon://install/.a', false], ['kestrelon://install/_a', false], ['kestrelon://install/a/', false],
      ['kestrelon://install/a?x=1', false], ['kestrelon://install/a%20b', false], ['kestrelon://install/a#b', false],
      ['KESTRELON://install/a', false], ['kestrelon://install/a\n', false], [null, false], [42, false],
    ];
    let id = 10;
    for (const [link, ok] of links) {
      id += 1;
      assert.equal(await engine.request(id, 'deep-link', link), reply(id, ok, 'KESTRELON_INSTALL_LINK_INVALID'),
        JSON.stringify(link));
    }
    // The last accepted link is what the components view highlights.
    assert.equal(await engine.request(40, 'deep-link', 'kestrelon://install/local-gateway'), reply(40, true));
    const state = JSON.parse((await rawRequest(origin, '/api/state')).body);
    assert.equal(state.lastInstallRequest.id, 'local-gateway');
    assert.equal(state.lastInstallRequest.link, 'kestrelon://install/local-gateway');
    assert.equal(state.lastInstallRequest.known, true);
  });

  await t.test('unknown ops are refused and stray lines are ignored', async () => {
    assert.equal(await engine.request(50, 'frobnicate'), reply(50, false, 'KESTRELON_ENGINE_OP_UNKNOWN'));
    engine.child.stdin.write('this is not json\n[1,2]\n{"op":"shutdown"}\n');
    assert.equal(await engine.request(51, 'nope'), reply(51, false, 'KESTRELON_ENGINE_OP_UNKNOWN'));
    assert.equal(engine.child.exitCode, null, 'an id-less shutdown is not obeyed');
    assert.match(engine.stderr, /not JSON/);
  });

  await t.test('shutdown is confirmed, then the process ends with 0', async () => {
    const asked = Date.now();
    assert.equal(await engine.request(60, 'shutdown'), reply(60, true));
    assert.equal(await withTimeout(engine.exited, 5000, 'exit after shutdown'), 0);
    assert.ok(Date.now() - asked < 5000);
    assert.equal(engine.stdout.slice(engine.consumed), '', 'nothing after the reply');
  });
});

test('nothing outside the console folder is served', async (t) => {
  // A copy of the engine with a file of a served type beside the console folder and
  // a link inside it pointing out, so only the path checks stand in the way.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dev-engine-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const copy = path.join(dir, 'engine');
  fs.cpSync(path.join(ENGINE_DIR, 'desktop'), path.join(copy, 'desktop'), { recursive: true, dereference: true });
  const secret = path.join(copy, 'desktop', 'secret.json');
  fs.writeFileSync(secret, '{"secret":"outside"}\n');
  fs.symlinkSync(secret, path.join(copy, 'desktop', 'console', 'leak.json'));
  const engine = startEngine({ engineDir: copy });
  const origin = await readyOrigin(engine);

  const encodedSecret = encodeURIComponent(secret);
  const refused = [
    '/../secret.json', '/%2e%2e/secret.json', '/..%2fsecret.json', '/%2e%2e%2fsecret.json', '/.%2e/secret.json',
    '/..%5csecret.json', '/leak.json', `/${encodedSecret}`, `/..${secret}`, '/../../../../../../etc/passwd',
    '/index.html%00.json', '/%E0%A4%A', '/missing.html', '/../engine.mjs', '/engine.mjs',
  ];
  for (const target of refused) {
    const res = await rawRequest(origin, target);
    assert.equal(res.status, 404, target);
    assert.doesNotMatch(res.body, /outside|import|root:/, target);
  }
  assert.equal((await rawRequest(origin, '/index.html')).status, 200, 'the copy does serve its own files');
  engine.child.stdin.end();
  assert.equal(await withTimeout(engine.exited, 5000, 'exit'), 0);
});

test('ends by itself when its input closes, with or without a profile', async () => {
  const engine = startEngine({ profile: null });
  const origin = await readyOrigin(engine);
  const state = JSON.parse((await rawRequest(origin, '/api/state')).body);
  assert.equal(state.profile.channel, null);
  engine.child.stdin.end();
  assert.equal(await withTimeout(engine.exited, 5000, 'exit after end of input'), 0);
});

test('remove-suite is a harmless no-op that exits 0', async () => {
  const engine = startEngine({ args: ['remove-suite'] });
  assert.equal(await withTimeout(engine.exited, 5000, 'remove-suite'), 0);
  assert.equal(engine.stdout, '');
  assert.match(engine.stderr, /nothing was removed/);
});
