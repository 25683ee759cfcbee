#!/usr/bin/env bash
# Engine faults against the real executable, one row of the table per fault: the engine
# dies during a request, during its shutdown or between requests, ends by a signal,
# floods its output, writes lines that are not UTF-8, or stops reading its input. For
# each the shell must say what happened, stay responsive (a later launch is handed over,
# a later request is sent, a quit ends it or reports) and give back the memory it took.
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
E2E_LIMIT_SECONDS=240
e2e_session "$@"
e2e_make_install
# The sanitizer's quarantine holds freed memory back (up to 256 MiB), which would look
# like a leak after every flood; without it the resident size says what the shell keeps.
export ASAN_OPTIONS="$ASAN_OPTIONS:quarantine_size_mb=0"

source_dir=$KESTRELON_SOURCE_DIR
LEAD_LINK='无法打开安装请求 / Could not open the installation request'
LEAD_QUIT='暂时无法退出 / Could not close Kestrelon'
EMPTY='channel is empty and sending half is closed'
TIMEOUT='timed out waiting on channel'
# Generous: WebKit moves the resident size by several MiB on its own.
RSS_MARGIN_KB=$((48 * 1024))
source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/fault_rows.sh"

dialogs() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$E2E_SHELL_PID" 2>/dev/null || true; }
has_dialog() { dialogs | grep -qxF -- "$1"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
page_address() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" address "$E2E_SHELL_PID" 2>/dev/null || true; }
shows_components() { [[ "$(page_address)" == http://127.0.0.1:*/\#components ]]; }

second() {  # second <args...>: a later launch; sets second_code, 124 when it hung
    set +e
    timeout 15 "$E2E_EXE" "$@" >/dev/null 2>&1
    second_code=$?
    set -e
}

# Each row's baseline, once its page is up.
row_started() {
    sleep 1
    rss_before=$(rss_kb "$E2E_SHELL_PID")
}

# The shell ends with 0 after --quit, within $1 seconds.
expect_quit_ends() {
    second --quit
    check "--quit is handed over" 0 "$second_code"
    local waited=0
    while kill -0 "$E2E_SHELL_PID" 2>/dev/null && ((waited < $1 * 10)); do sleep 0.1; ((waited += 1)); done
    if kill -0 "$E2E_SHELL_PID" 2>/dev/null; then check "the shell ends after --quit" ended running; return; fi
    local code=0
    wait "$E2E_SHELL_PID" 2>/dev/null || code=$?
    check "the shell ends with 0" 0 "$code"
    check "no engine left behind" gone "$(kill -0 "$engine_pid" 2>/dev/null && echo running || echo gone)"
}

expect_responsive() {
    second
    check "a plain later launch is handed over at once" 0 "$second_code"
}

expect_rss_back() {
    local after; after=$(rss_kb "$E2E_SHELL_PID")
    echo "# $row: shell VmRSS ${rss_before} kB before, ${after} kB after"
    local verdict="no: $rss_before -> $after kB"
    ((after - rss_before <= RSS_MARGIN_KB)) && verdict=yes
    check "VmRSS back within $((RSS_MARGIN_KB / 1024)) MiB of its baseline" yes "$verdict"
}

# A request that fails at the write: the engine is gone, so the box shows the lead-in and
# the system's message (whatever its wording) and nothing reaches the engine.
expect_link_fails_after_engine_end() {
    local link=kestrelon://install/after-end
    second "$link"
    check "a link after the engine ended is handed over" 0 "$second_code"
    e2e_wait_until 10 bash -c "[[ \$(/usr/bin/python3 '$source_dir/tests/e2e/tools/accessibility_read.py' dialogs $E2E_SHELL_PID | grep -c '^$LEAD_LINK') -ge $1 ]]" || true
    local box; box=$(dialogs | grep "^$LEAD_LINK" | tail -n 1)
    echo "# $row: the box after the engine ended reads: $box"
    check "the later link is reported, with an error text" yes "$([[ "$box" == "$LEAD_LINK\\n"?* ]] && echo yes || echo "no: $box")"
}

echo "# the engine exits without replying to a deep-link request"
if start_row link-crash KESTRELON_FAKE_REPLY=exit-without-reply KESTRELON_FAKE_REPLY_OPS=deep-link; then
    second kestrelon://install/crash.1
    check "the link is handed over" 0 "$second_code"
    e2e_wait_until 10 has_dialog "$LEAD_LINK\\n$EMPTY" || true
    check "the box says the channel closed" yes "$(has_dialog "$LEAD_LINK\\n$EMPTY" && echo yes || echo "no: $(dialogs)")"
    expect_responsive
    expect_link_fails_after_engine_end 2
    expect_rss_back
    expect_quit_ends 10
fi

echo "# the engine ends by SIGKILL while a deep-link request waits"
if start_row link-signal KESTRELON_FAKE_REPLY=kill-self KESTRELON_FAKE_REPLY_OPS=deep-link; then
    second kestrelon://install/signal.1
    e2e_wait_until 10 has_dialog "$LEAD_LINK\\n$EMPTY" || true
    check "the box says the channel closed" yes "$(has_dialog "$LEAD_LINK\\n$EMPTY" && echo yes || echo "no: $(dialogs)")"
    expect_responsive
    expect_rss_back
    expect_quit_ends 10
fi

echo "# the engine exits without replying to the shutdown request"
if start_row shutdown-crash KESTRELON_FAKE_REPLY=exit-without-reply KESTRELON_FAKE_REPLY_OPS=shutdown; then
    second --quit
    check "the first --quit is handed over" 0 "$second_code"
    e2e_wait_until 10 has_dialog "$LEAD_QUIT\\n$EMPTY" || true
    check "the quit reports the closed channel" yes "$(has_dialog "$LEAD_QUIT\\n$EMPTY" && echo yes || echo "no: $(dialogs)")"
    check "the shell stays up" running "$(kill -0 "$E2E_SHELL_PID" 2>/dev/null && echo running || echo ended)"
    expect_responsive
    expect_rss_back
    expect_quit_ends 10
fi

echo "# the engine exits on its own between requests"
if start_row idle-exit KESTRELON_FAKE_EXIT_AFTER_OP=deep-link; then
    second kestrelon://install/before.1
    e2e_wait_until 10 has_request '"link":"kestrelon://install/before.1"' || true
    check "a link before the exit is sent" yes "$(has_request '"id":1,"link":"kestrelon://install/before.1"' && echo yes || echo no)"
    e2e_wait_until 10 engine_exited || true
    expect_link_fails_after_engine_end 1
    expect_responsive
    expect_rss_back
    expect_quit_ends 10
fi

echo "# the engine is killed by a signal between requests"
if start_row idle-signal; then
    kill_own -KILL "$engine_pid"
    e2e_wait_until 10 engine_gone || true
    expect_link_fails_after_engine_end 1
    expect_responsive
    expect_rss_back
    expect_quit_ends 10
fi

echo "# the engine floods its output with chatter and a 10 MiB line before each reply"
if start_row flood KESTRELON_FAKE_REPLY=flood KESTRELON_FAKE_REPLY_OPS=deep-link \
    KESTRELON_FAKE_FLOOD_MB=4 KESTRELON_FAKE_LONG_LINE_MB=10; then
    rss_steps=()
    for n in 1 2 3 4 5 6; do
        second "kestrelon://install/flood.$n"
        e2e_wait_until 20 has_request "\"id\":$n,\"link\":\"kestrelon://install/flood.$n\"" || true
        check "flooded request $n reaches the engine with id $n" yes \
            "$(has_request "\"id\":$n,\"link\":\"kestrelon://install/flood.$n\"" && echo yes || echo "no: $(e2e_requests | tail -n 1)")"
        # The reply comes after the chatter; the next request starts after it was read.
        sleep 1
        rss_steps+=("$(rss_kb "$E2E_SHELL_PID")")
    done
    echo "# $row: VmRSS after each flooded request (kB): ${rss_steps[*]}"
    # Memory the allocator keeps after the first floods is fine; growth with every
    # further flood would be a leak.
    growth=$((rss_steps[5] - rss_steps[2]))
    verdict="no: grew $growth kB over the last three floods"
    ((growth <= 16 * 1024)) && verdict=yes
    check "later floods do not grow the shell" yes "$verdict"
    e2e_wait_until 30 shows_components || true
    check "the links succeed: the window shows the components view" yes "$(shows_components && echo yes || echo "no: $(page_address)")"
    check "no box" "" "$(dialogs)"
    echo "# $row: 6 requests, $((6 * 14)) MiB of chatter survived"
    expect_responsive
    expect_rss_back
    expect_quit_ends 20
fi

echo "# the engine writes lines that are not valid UTF-8 before each reply"
if start_row invalid-utf8 KESTRELON_FAKE_REPLY=invalid-utf8; then
    second kestrelon://install/bytes.1
    e2e_wait_until 10 shows_components || true
    check "the link succeeds" yes "$(shows_components && echo yes || echo "no: $(page_address)")"
    check "no box" "" "$(dialogs)"
    expect_responsive
    expect_rss_back
    expect_quit_ends 10
fi

echo "# the engine stops reading its input (takes the 20 s and 30 s request limits)"
if start_row stop-reading KESTRELON_FAKE_REPLY=stop-reading; then
    started=$SECONDS
    second kestrelon://install/unread.1
    check "the link is handed over" 0 "$second_code"
    sleep 2
    expect_responsive
    check "the shell is still up while the request waits" running "$(kill -0 "$E2E_SHELL_PID" 2>/dev/null && echo running || echo ended)"
    e2e_wait_until 30 has_dialog "$LEAD_LINK\\n$TIMEOUT" || true
    check "the link times out and says so" yes "$(has_dialog "$LEAD_LINK\\n$TIMEOUT" && echo yes || echo "no: $(dialogs)")"
    echo "# $row: the link's box came after $((SECONDS - started)) s"
    started=$SECONDS
    second --quit
    check "--quit is handed over" 0 "$second_code"
    e2e_wait_until 45 has_dialog "$LEAD_QUIT\\n$TIMEOUT" || true
    check "the quit reports instead of freezing" yes "$(has_dialog "$LEAD_QUIT\\n$TIMEOUT" && echo yes || echo "no: $(dialogs)")"
    echo "# $row: the quit's box came after $((SECONDS - started)) s"
    expect_responsive
    expect_rss_back
    check "the engine was never killed" running "$(kill -0 "$engine_pid" 2>/dev/null && echo running || echo gone)"
fi

e2e_finish
echo "all engine fault checks passed"
