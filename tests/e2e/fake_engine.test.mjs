// Drives the scriptable fake engine directly over its standard streams, so that the
// shell's own tests can rely on each scenario and reply mode doing what it says.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const FAKE = process.env.KESTRELON_FAKE_ENGINE || path.join(here, '..', 'fakes', 'fake_engine.mjs');
const PROTOCOL = 'kestrelon.desktop/v1';
const ORIGIN = /^http:\/\/127\.0\.0\.1:(\d+)\/$/;

// A failed assertion must not leave a fake running and keep the test process alive.
const running = new Set();
after(() => { for (const child of running) child.kill(); });

// Starts the fake with no inherited KESTRELON_* variables and collects its output.
function startFake(settings = {}, args = []) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) if (name.startsWith('KESTRELON_')) delete env[name];
  Object.assign(env, settings);
  const child = spawn(process.execPath, [FAKE, ...args], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  running.add(child);
  const fake = { child, stdout: '', stderr: '', waiters: [] };
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    fake.stdout += text;
    fake.waiters = fake.waiters.filter((w) => !w());
  });
  child.stderr.on('data', (text) => { fake.stderr += text; });
  fake.exited = new Promise((resolve) => child.on('exit', (code) => {
    running.delete(child);
    resolve(code);
  }));
  // Resolves once stdout satisfies `predicate`, or rejects after `ms`.
  fake.until = (predicate, ms = 3000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out; stdout so far: ${JSON.stringify(fake.stdout)}`)), ms);
    const check = () => {
      if (!predicate(fake.stdout)) return false;
      clearTimeout(timer);
      resolve(fake.stdout);
      return true;
    };
    if (!check()) fake.waiters.push(check);
  });
  fake.lines = async (count) => {
    const text = await fake.until((out) => out.split('\n').length > count);
    return text.split('\n').slice(0, count);
  };
  fake.send = (line) => child.stdin.write(line + '\n');
  fake.closeInput = () => child.stdin.end();
  return fake;
}

function withTimeout(promise, ms, what) {
  return Promise.race([promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`${what}: no result within ${ms} ms`)), ms))]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readyLine(out) {
  const ready = JSON.parse(out.split(/\r?\n/)[0]);
  assert.deepEqual(Object.keys(ready).sort(), ['kind', 'origin', 'protocol']);
  assert.equal(ready.kind, 'ready');
  assert.equal(ready.protocol, PROTOCOL);
  assert.match(ready.origin, ORIGIN);
  return ready;
}

test('ready: serves a page on loopback and shuts down on request', async () => {
  const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'ready' });
  const [line] = await fake.lines(1);
  const { origin } = readyLine(line);
  const response = await fetch(origin);
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-type'), /^text\/html/);
  assert.match(await response.text(), /Kestrelon fake console/);
  fake.send('{"id":1,"link":null,"op":"shutdown"}');
  assert.equal(await withTimeout(fake.exited, 3000, 'exit after shutdown'), 0);
  assert.equal(fake.stdout, `${line}\n{"id":1,"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}\n`);
  assert.match(fake.stderr, /^fake engine: started/);
});

test('start scenarios print exactly what they promise', { concurrency: true }, async (t) => {
  const cases = [
    { scenario: 'exit-now', code: 0, stdout: '' },
    { scenario: 'exit-code', env: { KESTRELON_FAKE_EXIT_CODE: '7' }, code: 7, stdout: '' },
    { scenario: 'fail-with-code', env: { KESTRELON_FAKE_CODE: 'KESTRELON_DISK_FULL' },
      stdout: `{"code":"KESTRELON_DISK_FULL","kind":"failed","protocol":"${PROTOCOL}"}\n` },
    { scenario: 'fail-without-code', stdout: `{"kind":"failed","protocol":"${PROTOCOL}"}\n` },
  ];
  await Promise.all(cases.map((c) =>
    t.test(c.scenario, async () => {
      const fake = startFake({ KESTRELON_FAKE_SCENARIO: c.scenario, ...c.env });
      if (c.code === undefined) {
        await fake.until((out) => out.endsWith('\n'));
        fake.closeInput();
      }
      assert.equal(await withTimeout(fake.exited, 3000, c.scenario), c.code ?? 0);
      assert.equal(fake.stdout, c.stdout);
    })));
});

test('ready variants frame the ready line as announced', { concurrency: true }, async (t) => {
  const pending = [];
  const run = (name, fn) => pending.push(t.test(name, fn));

  run('crlf-ready ends the line with CR LF', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'crlf-ready' });
    const out = await fake.until((o) => o.includes('\n'));
    assert.match(out, /\}\r\n$/);
    readyLine(out);
    fake.closeInput();
    assert.equal(await fake.exited, 0);
  });

  run('no-trailing-newline stays alive without a line feed, then starts replies on a new line', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'no-trailing-newline' });
    await fake.until((o) => o.endsWith('}'));
    await sleep(200);
    assert.ok(!fake.stdout.includes('\n'));
    assert.equal(fake.child.exitCode, null);
    readyLine(fake.stdout);
    fake.send('{"id":1,"link":null,"op":"deep-link"}');
    const out = await fake.until((o) => o.endsWith('\n') && o.split('\n').length === 3);
    assert.equal(out.split('\n')[1], `{"id":1,"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}`);
    fake.closeInput();
    assert.equal(await fake.exited, 0);
  });

  run('unterminated-then-exit leaves the unterminated ready line and exits 0', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'unterminated-then-exit' });
    assert.equal(await withTimeout(fake.exited, 3000, 'exit'), 0);
    assert.ok(!fake.stdout.includes('\n'));
    readyLine(fake.stdout);
  });

  run('ready-late waits for the delay', async () => {
    const started = Date.now();
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'ready-late', KESTRELON_FAKE_DELAY_MS: '400' });
    readyLine((await fake.lines(1))[0]);
    assert.ok(Date.now() - started >= 400);
    fake.closeInput();
    assert.equal(await fake.exited, 0);
  });

  run('bad-origin prints the origin verbatim with {port} filled in', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'bad-origin',
      KESTRELON_FAKE_ORIGIN: 'http://localhost:{port}/x?a=1' });
    const ready = JSON.parse((await fake.lines(1))[0]);
    const port = ready.origin.match(/^http:\/\/localhost:(\d+)\/x\?a=1$/)[1];
    assert.equal((await fetch(`http://127.0.0.1:${port}/`)).status, 200);
    fake.closeInput();
    assert.equal(await fake.exited, 0);
  });

  run('chatter-then-ready puts four decoys before the one real ready line', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'chatter-then-ready' });
    const lines = await fake.lines(5);
    assert.equal(lines[0], 'fake engine warming up');
    assert.ok(Array.isArray(JSON.parse(lines[1])));
    assert.equal(JSON.parse(lines[2]).protocol, undefined);
    assert.equal(JSON.parse(lines[3]).protocol, 'kestrelon.desktop/v2');
    readyLine(lines[4]);
    fake.closeInput();
    assert.equal(await fake.exited, 0);
  });

  run('never-ready prints nothing and ends when its input closes', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'never-ready' });
    await sleep(200);
    assert.equal(fake.stdout, '');
    fake.closeInput();
    assert.equal(await withTimeout(fake.exited, 3000, 'exit on end of input'), 0);
  });
  await Promise.all(pending);
});

test('reply modes answer requests as announced', { concurrency: true }, async (t) => {
  const reply = (body) => `{"id":5,"kind":"reply",${body},"protocol":"${PROTOCOL}"}`;
  const cases = [
    { mode: 'ok', line: reply('"ok":true') },
    { mode: 'ok-false', env: { KESTRELON_FAKE_CODE: 'KESTRELON_NOPE' },
      line: `{"code":"KESTRELON_NOPE","id":5,"kind":"reply","ok":false,"protocol":"${PROTOCOL}"}` },
    { mode: 'ok-false', line: reply('"ok":false') },
    { mode: 'ok-string', line: reply('"ok":"true"') },
    { mode: 'stale-id', line: `{"id":4,"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}` },
    { mode: 'float-id', line: `{"id":5.0,"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}` },
    { mode: 'wrong-protocol', line: '{"id":5,"kind":"reply","ok":true,"protocol":"other"}' },
    { mode: 'slow', env: { KESTRELON_FAKE_DELAY_MS: '300' }, line: reply('"ok":true'), slow: 300 },
  ];
  const pending = [];
  const run = (name, fn) => pending.push(t.test(name, fn));
  await Promise.all(cases.map((c) =>
    t.test(`${c.mode}${c.env?.KESTRELON_FAKE_CODE ? ' with code' : ''}`, async () => {
      const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'never-ready', KESTRELON_FAKE_REPLY: c.mode, ...c.env });
      const sent = Date.now();
      fake.send('{"id":5,"link":"kestrelon://install/a","op":"deep-link"}');
      const [line] = await fake.lines(1);
      assert.equal(line, c.line);
      if (c.slow) assert.ok(Date.now() - sent >= c.slow);
      await sleep(100);
      assert.equal(fake.stdout, `${c.line}\n`, 'exactly one reply');
      fake.closeInput();
      assert.equal(await fake.exited, 0);
    })));

  run('none never replies', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'never-ready', KESTRELON_FAKE_REPLY: 'none' });
    fake.send('{"id":1,"link":null,"op":"shutdown"}');
    await sleep(300);
    assert.equal(fake.stdout, '');
    fake.closeInput();
    assert.equal(await fake.exited, 0);
  });

  run('reply-and-stay confirms shutdown but keeps running', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'never-ready', KESTRELON_FAKE_REPLY: 'reply-and-stay' });
    fake.send('{"id":1,"link":null,"op":"shutdown"}');
    assert.equal((await fake.lines(1))[0], `{"id":1,"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}`);
    await sleep(300);
    assert.equal(fake.child.exitCode, null);
    fake.closeInput();
    assert.equal(await fake.exited, 0);
  });

  run('exit-without-reply exits at the first request', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'never-ready', KESTRELON_FAKE_REPLY: 'exit-without-reply' });
    fake.send('{"id":1,"link":null,"op":"shutdown"}');
    assert.equal(await withTimeout(fake.exited, 3000, 'exit'), 0);
    assert.equal(fake.stdout, '');
  });

  run('KESTRELON_FAKE_REPLY_OPS limits the mode to the listed ops', async () => {
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'never-ready', KESTRELON_FAKE_REPLY: 'ok-false',
      KESTRELON_FAKE_REPLY_OPS: 'deep-link' });
    fake.send('{"id":1,"link":"kestrelon://install/a","op":"deep-link"}');
    fake.send('{"id":2,"link":null,"op":"shutdown"}');
    assert.equal(await withTimeout(fake.exited, 3000, 'exit after shutdown'), 0);
    assert.equal(fake.stdout,
      `{"id":1,"kind":"reply","ok":false,"protocol":"${PROTOCOL}"}\n` +
      `{"id":2,"kind":"reply","ok":true,"protocol":"${PROTOCOL}"}\n`);
  });
  await Promise.all(pending);
});

test('record file and remove-suite', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fake-engine-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const readRecord = (file) => fs.readFileSync(file, 'utf8').trimEnd().split('\n').map((l) => JSON.parse(l));

  await t.test('records start, raw request lines and exit', async () => {
    const file = path.join(dir, 'serve.jsonl');
    const fake = startFake({ KESTRELON_FAKE_SCENARIO: 'never-ready', KESTRELON_FAKE_RECORD: file,
      KESTRELON_DESKTOP_PROFILE: '{\n  "channel": "stable"\n}\n', NODE_PATH: '/nowhere',
      KESTRELON_SOMETHING: 'x' });
    fake.send('{"id":1,"link":"kestrelon://install/a","op":"deep-link"}\r');
    fake.send('not json');
    fake.send('{"id":2,"link":null,"op":"shutdown"}');
    assert.equal(await withTimeout(fake.exited, 3000, 'exit'), 0);
    const events = readRecord(file);
    assert.equal(events.length, 5);
    const [start, ...rest] = events;
    assert.equal(start.event, 'start');
    assert.deepEqual(start.argv, []);
    assert.equal(start.cwd, process.cwd());
    assert.equal(start.cmdline.at(-1), FAKE);
    assert.deepEqual(start.env, { KESTRELON_DESKTOP_PROFILE: '{\n  "channel": "stable"\n}\n',
      NODE_PATH: '/nowhere', NODE_OPTIONS: null, KESTRELON_FAKE_SCENARIO: 'never-ready',
      KESTRELON_FAKE_RECORD: file, KESTRELON_SOMETHING: 'x' });
    assert.deepEqual(rest, [
      { event: 'request', line: '{"id":1,"link":"kestrelon://install/a","op":"deep-link"}\r' },
      { event: 'request', line: 'not json' },
      { event: 'request', line: '{"id":2,"link":null,"op":"shutdown"}' },
      { event: 'exit', code: 0 },
    ]);
  });

  const removals = [{ code: undefined, expected: 0 }, { code: '3', expected: 3 }];
  for (const { code, expected } of removals) {
    await t.test(`remove-suite exits ${expected} without serving`, async () => {
      const file = path.join(dir, `remove-${expected}.jsonl`);
      const settings = { KESTRELON_FAKE_SCENARIO: 'ready', KESTRELON_FAKE_RECORD: file };
      if (code) settings.KESTRELON_FAKE_EXIT_CODE = code;
      const fake = startFake(settings, ['remove-suite']);
      assert.equal(await withTimeout(fake.exited, 3000, 'remove-suite'), expected);
      assert.equal(fake.stdout, '');
      const events = readRecord(file);
      assert.deepEqual(events.map((e) => e.event), ['start', 'exit']);
      assert.deepEqual(events[0].argv, ['remove-suite']);
      assert.equal(events[1].code, expected);
    });
  }
});
