// Pages for the GTK end-to-end tests, served on 127.0.0.1 only. Prints the port on its
// first line of output, then one JSON line per request it receives.
import http from "node:http";

const bridgePage = `<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title></head>
<body style="margin:0;background:#0b1017;color:#fff">
<iframe id="frame" src="/frame.html" style="width:10px;height:10px;border:0"></iframe>
<script>
const wait = (ms) => new Promise((done) => setTimeout(done, ms));
async function call(results, name, command, args) {
  try { results[name] = { ok: true, value: await window.kestrelon.invoke(command, args) }; }
  catch (error) { results[name] = { ok: false, error: String(error && error.message || error) }; }
}
const frameReport = new Promise((done) => {
  addEventListener("message", (event) => done(event.data));
  setTimeout(() => done({ timeout: true }), 5000);
});
async function run() {
  const results = {};
  const events = [];
  results.bridge = typeof window.kestrelon;
  if (typeof window.kestrelon !== "object") {
    await fetch("/report", { method: "POST", body: JSON.stringify(results) });
    document.title = "reported";
    return;
  }
  let maximizedChanged = null;
  try {
    results["event.listen"] = { ok: true, value: await window.kestrelon.listen("window.maximized-changed", (e) => {
      events.push(e); if (maximizedChanged) maximizedChanged();
    }) };
  } catch (error) { results["event.listen"] = { ok: false, error: String(error.message || error) }; }
  const resizes = [];
  await window.kestrelon.listen("window.resized", (e) => resizes.push(e.payload)).catch(() => {});
  const nextMaximizedChange = () => new Promise((done) => { maximizedChanged = done; setTimeout(done, 3000); });
  await call(results, "window.set_background_color", "window.set_background_color", { r: 11, g: 16, b: 23, a: 255 });
  await call(results, "window.set_theme", "window.set_theme", { theme: "dark" });
  await call(results, "is_maximized_before", "window.is_maximized");
  let change = nextMaximizedChange();
  await call(results, "window.toggle_maximize", "window.toggle_maximize");
  await change;
  await call(results, "is_maximized_after_toggle", "window.is_maximized");
  change = nextMaximizedChange();
  await call(results, "window.internal_toggle_maximize", "window.internal_toggle_maximize");
  await change;
  await call(results, "window.is_maximized", "window.is_maximized");
  await call(results, "window.start_dragging", "window.start_dragging");
  await call(results, "window.minimize", "window.minimize");
  await wait(300);
  await call(results, "window.close", "window.close");
  for (const command of ["event.unlisten", "event.emit", "dialog.message", "opener.open_url", "window.show", "webview.print"]) {
    await call(results, command, command, {});
  }
  results.events = events;
  results.resizes = resizes;
  results.frame = await frameReport;
  // Titles are cut short, so the results go back to the server.
  await fetch("/report", { method: "POST", body: JSON.stringify(results) });
  document.title = "reported";
}
run();
</script></body></html>`;

// A same-origin sub-frame: it has no bridge of its own, and a message it posts to the
// handler directly must be refused.
const framePage = `<!doctype html><html><body><script>
(async () => {
  const report = { bridge: typeof window.kestrelon };
  try {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrelon;
    report.handler = typeof handler;
    if (handler) {
      try { report.direct = { ok: true, value: await handler.postMessage(JSON.stringify({ command: "window.is_maximized", args: {} })) }; }
      catch (error) { report.direct = { ok: false, error: String(error && error.message || error) }; }
    }
  } catch (error) { report.failure = String(error); }
  parent.postMessage(report, "*");
})();
</script></body></html>`;

const linksPage = (port) => `<!doctype html>
<html><head><meta charset="utf-8"><title>links</title>
<style>body{margin:0;background:#0b1017} a{position:fixed;display:block;width:300px;height:200px;background:#345}</style></head>
<body>
<a id="blank" href="https://example.com/new-window" target="_blank" style="left:0;top:0">blank</a>
<a id="away" href="https://example.org/elsewhere" style="left:400px;top:0">away</a>
<a id="same" href="/links.html#same" style="left:800px;top:0">same</a>
<iframe src="http://localhost:${port}/frame.html" style="position:fixed;left:0;top:300px;width:50px;height:50px"></iframe>
<script>
// Neither of these has a user gesture: the popup goes to the new-window handler, the
// frame to nobody.
setTimeout(() => { window.open("https://example.net/popup"); }, 200);
setTimeout(() => { document.title = "links-ready"; }, 600);
</script>
</body></html>`;

// A title bar the way the console draws one: a press starts a drag, the second press of
// a double click toggles maximise instead.
const dragPage = `<!doctype html><html><head><meta charset="utf-8"><title>drag</title></head>
<body style="margin:0;background:#0b1017">
<div id="bar" style="position:fixed;left:0;top:0;width:100%;height:60px;background:#234"></div>
<script>
document.getElementById("bar").addEventListener("mousedown", (event) => {
  event.preventDefault();
  window.kestrelon.invoke(event.detail === 2 ? "window.internal_toggle_maximize" : "window.start_dragging");
});
setTimeout(() => { document.title = "drag-ready"; }, 300);
</script></body></html>`;

// A page that replaces everything a serialiser might reach (Object.prototype.toJSON,
// JSON.stringify, the Array, String, Map and Function methods, a setter for "token") to
// catch the bridge's secret on its way out, then calls the bridge and reports what it saw.
const hostilePage = `<!doctype html><html><head><meta charset="utf-8"><title>hostile</title>
<script>
const seen = [];
let capturing = true;
// Not seen.push: that is one of the methods replaced below.
const keep = (value) => { if (capturing) seen[seen.length] = value; };
const original = { stringify: JSON.stringify, keys: Object.keys };
Object.defineProperty(Object.prototype, "toJSON", {
  configurable: true, writable: true,
  value: function () { keep(this); return this; },
});
Object.defineProperty(Object.prototype, "token", {
  configurable: true, set(value) { keep(value); }, get() { return undefined; },
});
JSON.stringify = function (...args) { keep(args); return original.stringify.apply(JSON, args); };
const spy = (owner, names) => {
  for (const name of names) {
    const real = owner[name];
    if (typeof real !== "function") continue;
    owner[name] = function (...args) { keep(this); keep(args); return real.apply(this, args); };
  }
};
spy(Array.prototype, ["forEach", "map", "push", "join", "concat", "slice", "indexOf"]);
spy(String.prototype, ["concat", "replace", "slice", "toString", "valueOf"]);
spy(Map.prototype, ["get", "set", "delete", "has"]);
spy(Promise.prototype, ["then"]);
spy(Promise, ["reject", "resolve"]);
const realString = String;
window.String = function (value) { keep(value); return realString(value); };
</script></head>
<body><script>
(async () => {
  const results = {};
  const call = async (name, command, args) => {
    try { results[name] = { ok: true, value: await window.kestrelon.invoke(command, args) }; }
    catch (error) { results[name] = { ok: false, error: "" + (error && error.message) }; }
  };
  await call("is_maximized", "window.is_maximized");
  await call("set_theme", "window.set_theme", { theme: "dark" });
  try { results.listen = { ok: true, value: await window.kestrelon.listen("window.resized", () => {}) }; }
  catch (error) { results.listen = { ok: false, error: "" + (error && error.message) }; }
  await call("refused", "dialog.message", { message: "hi" });
  // Everything caught, written out with the serialiser the page saved for itself.
  capturing = false;
  delete Object.prototype.toJSON;
  delete Object.prototype.token;
  let text = "";
  for (let i = 0; i < seen.length; i++) {
    const value = seen[i];
    try { text += " " + original.stringify(value); } catch (error) { text += " [unwritable]"; }
    try { if (value && typeof value === "object") for (const key of original.keys(value)) text += " " + key + "=" + value[key]; }
    catch (error) {}
  }
  const leaked = text.match(/[0-9a-f]{32}/g) || [];
  await fetch("/report", { method: "POST", body: original.stringify({ results, leaked, caught: seen.length }) });
  document.title = "reported";
})();
</script></body></html>`;

const server = http.createServer((request, response) => {
  const url = new URL(request.url, "http://127.0.0.1");
  console.log(JSON.stringify({ request: url.pathname, host: request.headers.host }));
  const send = (body) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    response.end(body);
  };
  if (url.pathname === "/report" && request.method === "POST") {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      console.log(JSON.stringify({ report: JSON.parse(body), host: request.headers.host }));
      response.writeHead(204);
      response.end();
    });
    return;
  }
  if (url.pathname === "/bridge.html") return send(bridgePage);
  if (url.pathname === "/frame.html") return send(framePage);
  if (url.pathname === "/drag.html") return send(dragPage);
  if (url.pathname === "/hostile.html") return send(hostilePage);
  if (url.pathname === "/links.html") return send(linksPage(server.address().port));
  if (url.pathname === "/redirect.html") {
    return send(`<!doctype html><title>redirect</title><script>setTimeout(() => { location.href = "https://example.org/scripted"; }, 100);
      setTimeout(() => { document.title = "redirect-tried"; }, 1500);</script>`);
  }
  if (url.pathname === "/slow.html") {
    // Holds the first paint back, so the window shows only its own background.
    return setTimeout(() => send("<!doctype html><title>slow</title><body style='background:#fff'>late</body>"), 8000);
  }
  response.writeHead(404);
  response.end();
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
