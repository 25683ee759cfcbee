#!/usr/bin/env bash
# Runs the WinHTTP tests (and the allocation-failure ones) under Wine against a loopback
# server of Node's.
set -euo pipefail
tests_exe="$1" alloc_exe="$2"
dir="$(mktemp -d)"; trap 'kill $server 2>/dev/null || true; rm -rf "$dir"' EXIT
node -e '
const http = require("http");
const server = http.createServer((req, res) => {
  if (req.url === "/ok") { res.end("hello"); }
  else if (req.url === "/missing") { res.writeHead(404); res.end("nope"); }
  else if (req.url === "/empty") { res.writeHead(204); res.end(); }
  else if (req.url === "/echo-accept") { res.end(req.headers["accept"] || ""); }
  else if (req.url === "/big") { res.end(Buffer.alloc(2 * 1024 * 1024, 0x61)); }
  else if (req.url === "/stall") { res.writeHead(200, {"Content-Length": "100"}); res.write("x"); }
  else if (req.url.startsWith("/trickle?")) {
    // `size` bytes: `first` of them at once, the rest at `rate` bytes a second.
    const query = new URL(req.url, "http://127.0.0.1").searchParams;
    const size = Number(query.get("size")), rate = Number(query.get("rate"));
    const step = Math.max(1, Math.floor(rate / 10));
    let sent = Math.min(size, Number(query.get("first") || 0));
    // chunked=1: no length announced (Node sends the body chunked then).
    res.writeHead(200, query.get("chunked") === "1" ? {} : {"Content-Length": String(size)});
    res.write(Buffer.alloc(sent, 0x74));
    const timer = setInterval(() => {
      const piece = Math.min(step, size - sent);
      res.write(Buffer.alloc(piece, 0x74));
      sent += piece;
      if (sent >= size) { clearInterval(timer); res.end(); }
    }, 1000 * step / rate);
    res.on("close", () => clearInterval(timer));
  }
  else { res.writeHead(500); res.end(); }
});
server.listen(0, "127.0.0.1", () => console.log(server.address().port));
' > "$dir/port" &
server=$!
for _ in $(seq 50); do [ -s "$dir/port" ] && break; sleep 0.1; done
export KESTRELON_TEST_HTTP_PORT="$(cat "$dir/port")"
wine "$tests_exe" --gtest_filter='WinHttp.*'
wine "$alloc_exe"
