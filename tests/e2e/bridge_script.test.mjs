// The page's bridge script, one text for both webviews, run in Node against stand-ins
// for their transports (test doubles): WebKit's message handler, whose postMessage
// returns the answer's promise, and WebView2's chrome.webview channel, which answers with
// a `message` event. The same table of page-side behaviour runs against each, so the
// Windows script, which no real WebView2 runs here, is held to what the Linux one does.
// What this cannot show: the webviews themselves (that only the top document gets the
// script, what a sub-frame's channel reaches); the GTK end-to-end tests show WebKit's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import vm from 'node:vm';

const probe = path.join(process.env.KESTRELON_BUILD_DIR || 'build/linux-asan', 'kestrelon_gtk_probe');
const token = '0123456789abcdef0123456789abcdef';
const script = (transport) => execFileSync(probe, ['--bridge-script', transport, token], { encoding: 'utf8' });

// A page's global object with one transport; `answer(message)` is how the shell replies.
function page(transport, { top = true } = {}) {
  const posted = [];
  const thrownLater = [];
  const context = vm.createContext({ setTimeout: (f) => { try { f(); } catch (error) { thrownLater.push(error); } } });
  context.window = context;
  context.top = top ? context : {};
  // The page's own built-ins, as the page's promises and errors are made of them.
  const [PagePromise, PageError] = vm.runInContext('[Promise, Error]', context);
  let reply;
  if (transport === 'webkit') {
    context.webkit = { messageHandlers: { kestrelon: { postMessage(text) {
      posted.push(text);
      return new PagePromise((resolve, reject) => { reply = { resolve, reject }; });
    } } } };
  } else {
    const listeners = [];
    context.chrome = { webview: {
      postMessage(text) { posted.push(text); },
      addEventListener(type, listener) { if (type === 'message') listeners.push(listener); },
    } };
    reply = { deliver: (data) => listeners.forEach((listener) => listener({ data })) };
  }
  vm.runInContext(script(transport), context);
  // The shell's answer to the last call: a value, or an error text.
  const answer = (ok, valueOrError) => {
    const id = JSON.parse(posted.at(-1)).id;
    if (transport === 'webkit') {
      if (ok) reply.resolve(valueOrError); else reply.reject(new PageError(valueOrError));
    } else {
      reply.deliver(ok ? { kind: 'reply', id, ok, value: valueOrError } : { kind: 'reply', id, ok, error: valueOrError });
    }
  };
  return { context, posted, answer, reply, thrownLater, run: (code) => vm.runInContext(code, context) };
}

for (const transport of ['webkit', 'webview2']) {
  test(`${transport}: a call posts the token, a fresh number, the command and the page's arguments`, async () => {
    const p = page(transport);
    const first = p.run('window.kestrelon.invoke("window.set_theme", { theme: "dark" })');
    assert.deepEqual(JSON.parse(p.posted[0]), { token, id: 1, command: 'window.set_theme', args: { theme: 'dark' } });
    p.answer(true, null);
    assert.equal(await first, null);
    const second = p.run('window.kestrelon.invoke("window.is_maximized")');
    assert.deepEqual(JSON.parse(p.posted[1]), { token, id: 2, command: 'window.is_maximized', args: {} });
    p.answer(false, 'command not allowed: window.is_maximized');
    await assert.rejects(second, { message: 'command not allowed: window.is_maximized' });
  });

  test(`${transport}: listeners get {event, id, payload}, and one that throws keeps no other from its event`, async () => {
    const p = page(transport);
    p.run('globalThis.heard = []');
    const failing = p.run('window.kestrelon.listen("window.resized", () => { throw new Error("page bug"); })');
    p.answer(true, 7);
    assert.equal(await failing, 7);
    const listening = p.run('window.kestrelon.listen("window.resized", (e) => heard.push(e))');
    assert.deepEqual(JSON.parse(p.posted[1]).args, { event: 'window.resized', handler: 2 });
    p.answer(true, 8);
    assert.equal(await listening, 8);
    p.run('window.__kestrelonDispatch({ event: "window.resized", payload: { width: 800, height: 600 }, targets: [[1, 7], [2, 8]] })');
    assert.deepEqual(JSON.parse(JSON.stringify(p.context.heard)),
                     [{ event: 'window.resized', id: 8, payload: { width: 800, height: 600 } }]);
    assert.equal(p.thrownLater.length, 1, 'the failing listener\'s error is thrown on its own');
  });

  test(`${transport}: a refused listen leaves no callback behind; listen needs a function`, async () => {
    const p = page(transport);
    const refused = p.run('window.kestrelon.listen("", () => { globalThis.called = true; })');
    p.answer(false, 'event.listen needs an event name and a handler');
    await assert.rejects(refused, { message: 'event.listen needs an event name and a handler' });
    p.run('window.__kestrelonDispatch({ event: "", payload: {}, targets: [[1, 1]] })');
    assert.equal(p.context.called, undefined);
    await assert.rejects(p.run('window.kestrelon.listen("window.resized", 5)'), { name: 'TypeError' });
    assert.equal(p.posted.length, 1, 'nothing posted for a listen without a callback');
  });

  test(`${transport}: a sub-frame gets no bridge`, () => {
    const p = page(transport, { top: false });
    assert.equal(p.run('typeof window.kestrelon'), 'undefined');
    assert.equal(p.run('typeof window.__kestrelonDispatch'), 'undefined');
  });
}

test('webview2: answers to other calls, and messages that are no answers, change nothing', async () => {
  const p = page('webview2');
  let settled = false;
  const call = p.run('window.kestrelon.invoke("window.minimize")');
  call.then(() => { settled = true; }, () => { settled = true; });
  for (const data of [null, 'text', { kind: 'event', id: 1 }, { kind: 'reply', id: 99, ok: true, value: 1 }]) {
    p.reply.deliver(data);
  }
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(settled, false);
  p.answer(true, null);
  assert.equal(await call, null);
});
