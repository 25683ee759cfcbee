#!/usr/bin/env bash
# What a session manager sends at logout or shutdown: SIGTERM (and SIGINT, SIGHUP) end
# the shell through the orderly quit, so the engine is asked to shut down and the shell
# ends with 0. When the engine will not stop, a second signal ends the shell at once with
# 1, and the engine, never killed, ends when its input closes. The real executable with
# the fake engine, under Xvfb on a private session bus with a fake tray watcher.
E2E_LIMIT_SECONDS=180
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
tmp=$E2E_ROOT

registered_items() { grep -c '^registered ' "$tmp/watcher.out" || true; }
trays_at_least() { (($(registered_items) >= $1)); }
has_exit_event() { grep -q '"event":"exit"' "$E2E_RECORD" 2>/dev/null; }
has_request() { e2e_requests | grep -q .; }

/usr/bin/python3 "$KESTRELON_SOURCE_DIR/tests/e2e/tools/fake_status_notifier_watcher.py" > "$tmp/watcher.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 10 grep -q "watcher ready" "$tmp/watcher.out"

# start: the shell in the background, once its tray is there.
start() {
    local trays; trays=$(registered_items)
    : > "$E2E_RECORD"
    # With every signal at its default, as a session's programs are (a background job of
    # this script would ignore SIGINT, and so would the shell).
    env --default-signal "$E2E_EXE" >"$E2E_ROOT/shell.stdout" 2>"$E2E_ROOT/shell.stderr" &
    E2E_SHELL_PID=$!
    E2E_PIDS+=("$E2E_SHELL_PID")
    e2e_wait_until 60 trays_at_least $((trays + 1)) || e2e_fail "no tray appeared"
}

for signal in TERM INT HUP; do
    echo "# SIG$signal"
    start
    kill -s "$signal" "$E2E_SHELL_PID"
    e2e_wait_shell_exit 30
    e2e_check "SIG$signal: the shell ends with 0" 0 "$E2E_SHELL_EXIT"
    e2e_check "SIG$signal: the engine was asked to shut down" '{"id":1,"link":null,"op":"shutdown"}' "$(e2e_requests)"
    e2e_wait_until 10 has_exit_event || true
    e2e_check "SIG$signal: and ended" yes "$(has_exit_event && echo yes || echo no)"
done

echo "# a signal the shell was started ignoring stays ignored"
trays=$(registered_items)
: > "$E2E_RECORD"
env --ignore-signal=HUP "$E2E_EXE" >"$E2E_ROOT/shell.stdout" 2>"$E2E_ROOT/shell.stderr" &
E2E_SHELL_PID=$!
E2E_PIDS+=("$E2E_SHELL_PID")
e2e_wait_until 60 trays_at_least $((trays + 1)) || e2e_fail "no tray appeared"
kill -s HUP "$E2E_SHELL_PID"
kill -s TERM "$E2E_SHELL_PID"  # the later event that shows the hang-up was passed over
e2e_wait_shell_exit 30
e2e_check "SIGHUP ignored, SIGTERM then quits with 0" 0 "$E2E_SHELL_EXIT"
e2e_check "with one shutdown request" '{"id":1,"link":null,"op":"shutdown"}' "$(e2e_requests)"

echo "# an engine that will not stop, and a second SIGTERM"
export KESTRELON_FAKE_REPLY=ok-false KESTRELON_FAKE_REPLY_OPS=shutdown KESTRELON_FAKE_CODE=KESTRELON_ENGINE_BUSY
start
kill -s TERM "$E2E_SHELL_PID"
e2e_wait_until 10 has_request || e2e_fail "the engine was not asked to shut down"
e2e_wait_until 10 e2e_box_shown || true
e2e_check "a box says why the shell stays" yes "$(e2e_box_shown && echo yes || echo no)"
e2e_check "and it is still there" yes "$(kill -0 "$E2E_SHELL_PID" 2>/dev/null && echo yes || echo no)"
kill -s TERM "$E2E_SHELL_PID"
e2e_wait_shell_exit 10
e2e_check "the second SIGTERM ends it at once with 1" 1 "$E2E_SHELL_EXIT"
e2e_check "after one shutdown request" 1 "$(e2e_requests | wc -l)"
e2e_wait_until 10 has_exit_event || true
e2e_check "the engine ends once its input has closed" yes "$(has_exit_event && echo yes || echo no)"

e2e_finish
echo "all checks passed"
