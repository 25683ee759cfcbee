#!/usr/bin/env bash
# An engine that goes away or misbehaves without answering, against the real executable:
# it ends on its own while its page polls (another program then takes its port), it floods
# the shell with messages nobody waits for, or it leaves install links unanswered while a
# quit or the installer wants the shell to end.
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
E2E_LIMIT_SECONDS=280
e2e_session "$@"
e2e_make_install
export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=0"

source_dir=$KESTRELON_SOURCE_DIR
STOPPED='本机控制台已停止 / The local console has stopped'
source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/fault_rows.sh"

read_bus() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" "$1" "$E2E_SHELL_PID" 2>/dev/null || true; }
shows_address() { [[ "$(read_bus address | head -n 1)" == $1 ]]; }
page_address() { read_bus address | head -n 1; }
status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
shell_running() { kill -0 "$E2E_SHELL_PID" 2>/dev/null && echo running || echo ended; }

# Waits up to $1 s for the shell to end; sets shell_code (none while it still runs).
wait_shell_end() {
    shell_code=none
    e2e_wait_until "$1" bash -c "! kill -0 $E2E_SHELL_PID 2>/dev/null" || return 0
    shell_code=0
    wait "$E2E_SHELL_PID" 2>/dev/null || shell_code=$?
}

quit_now() {
    set +e
    timeout 15 "$E2E_EXE" --quit >/dev/null 2>&1
    quit_code=$?
    set -e
}

echo "# the engine ends on its own while its page polls; another program then binds its port"
if start_row squatter KESTRELON_FAKE_EXIT_AFTER_MS=5000 KESTRELON_FAKE_EXIT_CODE=3 KESTRELON_FAKE_PAGE_POLL_MS=50; then
    e2e_wait_until 10 bash -c "grep -q '\"url\":\"/poll\"' '$E2E_RECORD'" || true
    address=$(page_address)
    port=${address#http://127.0.0.1:}
    port=${port%%/*}
    check "the page polls its engine" yes "$(grep -q '"url":"/poll"' "$E2E_RECORD" && echo yes || echo no)"
    # Watches for the port to come free (a bind that is let go at once), takes it 300 ms
    # later, and writes down every request from then on. The shell learns of the engine's
    # end only once the port is already free, so it is given that moment to react.
    node -e '
        const http = require("http"), net = require("net"), fs = require("fs");
        const [port, log] = [Number(process.argv[1]), process.argv[2]];
        const server = http.createServer((req, res) => {
          fs.appendFileSync(log, `${req.method} ${req.url}\n`);
          res.writeHead(200, { "Content-Type": "text/html" });
          res.end("<title>squatter</title><h1>not your console</h1>");
        });
        server.on("listening", () => fs.appendFileSync(log, "listening\n"));
        server.on("error", () => setTimeout(() => server.listen(port, "127.0.0.1"), 1));
        const probe = () => {
          const test = net.createServer();
          test.once("error", () => setTimeout(probe, 1));
          test.listen(port, "127.0.0.1", () => test.close(() => setTimeout(() => server.listen(port, "127.0.0.1"), 300)));
        };
        probe();
    ' "$port" "$E2E_ROOT/squatter.log" &
    squatter_pid=$!
    E2E_PIDS+=("$squatter_pid")
    e2e_wait_until 20 engine_exited || true
    e2e_wait_until 10 bash -c "grep -q listening '$E2E_ROOT/squatter.log' 2>/dev/null" || true
    check "the squatter holds the engine's port" yes "$(grep -q listening "$E2E_ROOT/squatter.log" 2>/dev/null && echo yes || echo no)"
    e2e_wait_until 10 shows_address 'kestrelon-shell://*' || true
    check "the window shows the shell's own page" yes "$([[ "$(page_address)" == kestrelon-shell://* ]] && echo yes || echo "no: $(page_address)")"
    text=$(read_bus text)
    echo "# $row: the page reads: $(echo "$text" | tr '\n' '|')"
    check "the page says the console stopped" yes "$(grep -qxF -- "$STOPPED" <<<"$text" && echo yes || echo no)"
    check "and gives the engine's exit status" yes "$(grep -qxF -- "exit status 3" <<<"$text" && echo yes || echo no)"
    import -window root "$E2E_ROOT/stopped.png" 2>/dev/null || true
    [[ -n "${E2E_SCREENSHOT:-}" ]] && cp "$E2E_ROOT/stopped.png" "$E2E_SCREENSHOT"
    check "no box" "" "$(read_bus dialogs)"
    check "the shell is still up" running "$(shell_running)"
    started=$SECONDS
    quit_now
    check "--quit is handed over" 0 "$quit_code"
    wait_shell_end 10
    check "Quit ends the shell with 0" 0 "$shell_code"
    echo "# $row: the quit took $((SECONDS - started)) s"
    check "the ended engine is not asked to stop" "" "$(e2e_requests)"
    # The shell has ended: what it never asked the squatter for, it never will.
    check "the squatter saw no request from the shell" "listening" "$(cat "$E2E_ROOT/squatter.log" 2>/dev/null)"
    kill_own "$squatter_pid"
fi

echo "# the engine writes a flood of tagged messages that no request waits for"
flood_messages=${E2E_FLOOD_MESSAGES:-300000}
if start_row tagged-flood KESTRELON_FAKE_TAGGED_FLOOD="$flood_messages" KESTRELON_FAKE_DELAY_MS=3000; then
    sleep 1
    # The resident size every 50 ms from here on, its largest value in the file: the
    # sanitizer build does not keep VmHWM up to date.
    rss_before=$(status_kb "$E2E_SHELL_PID" VmRSS)
    echo "$rss_before" >"$E2E_ROOT/rss-peak"
    (
        peak=$rss_before
        while kill -0 "$E2E_SHELL_PID" 2>/dev/null; do
            now=$(status_kb "$E2E_SHELL_PID" VmRSS)
            ((now > peak)) && { peak=$now; echo "$peak" >"$E2E_ROOT/rss-peak"; }
            sleep 0.05
        done
    ) &
    sampler_pid=$!
    E2E_PIDS+=("$sampler_pid")
    e2e_wait_until 200 bash -c "grep -q '\"event\":\"flooded\"' '$E2E_RECORD'" || true
    check "the engine wrote its flood" yes "$(grep -q '"event":"flooded"' "$E2E_RECORD" && echo yes || echo no)"
    # The last messages are still being read when the engine has written them.
    sleep 2
    set +e
    timeout 15 "$E2E_EXE" kestrelon://install/after.flood >/dev/null 2>&1
    set -e
    e2e_wait_until 60 has_request '"link":"kestrelon://install/after.flood"' || true
    e2e_wait_until 30 shows_address '*#components' || true
    check "a link after the flood succeeds" yes "$([[ "$(page_address)" == *"#components" ]] && echo yes || echo "no: $(page_address)")"
    rss_after=$(status_kb "$E2E_SHELL_PID" VmRSS)
    kill "$sampler_pid" 2>/dev/null || true
    peak=$(cat "$E2E_ROOT/rss-peak")
    echo "# $row: $flood_messages messages: VmRSS $rss_before kB before, at most $peak kB during, $rss_after kB after"
    verdict="no: it grew by $((peak - rss_before)) kB"
    ((peak - rss_before <= 64 * 1024)) && verdict=yes
    check "the resident size grows by at most 64 MiB" yes "$verdict"
    quit_now
    wait_shell_end 20
    check "Quit ends the shell with 0" 0 "$shell_code"
fi

# queue_links <count>: that many different links, and each again while it waits.
queue_links() {
    local n
    set +e
    for n in $(seq 1 "$1"); do timeout 15 "$E2E_EXE" "kestrelon://install/queued.$n" >/dev/null 2>&1; done
    e2e_wait_until 10 has_request '"link":"kestrelon://install/queued.1"'
    for n in $(seq 2 "$1"); do timeout 15 "$E2E_EXE" "kestrelon://install/queued.$n" >/dev/null 2>&1; done
    set -e
}

deep_links_sent() { e2e_requests | grep -c '"op":"deep-link"' || true; }

echo "# eight links wait for an engine that does not answer them; then Quit"
if start_row links-then-quit KESTRELON_FAKE_REPLY=none KESTRELON_FAKE_REPLY_OPS=deep-link; then
    queue_links 8
    started=$SECONDS
    quit_now
    check "--quit is handed over" 0 "$quit_code"
    wait_shell_end 60
    echo "# $row: Quit behind 8 unanswered links took $((SECONDS - started)) s"
    check "the shell ends with 0" 0 "$shell_code"
    verdict="no: $((SECONDS - started)) s"
    ((SECONDS - started <= 35)) && verdict=yes
    check "within the one link in flight and the shutdown" yes "$verdict"
    check "only the link in flight reached the engine" 1 "$(deep_links_sent)"
    check "then the shutdown" yes "$(e2e_requests | tail -n 1 | grep -q '"op":"shutdown"' && echo yes || echo no)"
fi

echo "# eight links wait for an engine that does not answer them; then the installer closes the shell"
if start_row links-then-installer KESTRELON_FAKE_REPLY=none KESTRELON_FAKE_REPLY_OPS=deep-link; then
    queue_links 8
    started=$SECONDS
    set +e
    timeout 60 "$E2E_EXE" --close-for-installer >/dev/null 2>&1
    installer_code=$?
    set -e
    echo "# $row: --close-for-installer behind 8 unanswered links took $((SECONDS - started)) s and ended with $installer_code"
    check "--close-for-installer succeeds" 0 "$installer_code"
    wait_shell_end 10
    check "the shell ends with 0" 0 "$shell_code"
    check "only the link in flight reached the engine" 1 "$(deep_links_sent)"
fi

e2e_finish
echo "all engine-end checks passed"
