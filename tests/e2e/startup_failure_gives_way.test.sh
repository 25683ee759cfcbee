#!/usr/bin/env bash
# A start that fails before the window gives up being the running instance as soon as
# it reports the failure: while its box still waits, a later launch becomes the first
# instance and starts on its own, and --quit goes to that one. The failed one still
# ends with 1 once its box is dismissed.
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install
e2e_window_manager

KESTRELON_FAKE_SCENARIO=exit-now e2e_start_shell
failed=$E2E_SHELL_PID
e2e_expect_startup_error "channel is empty and sending half is closed"
e2e_wait_until 10 e2e_box_shown || e2e_fail "no box for the failed start"

code=0
timeout 30 "$E2E_EXE" kestrelon://install/after.failure >"$E2E_ROOT/second.stdout" 2>"$E2E_ROOT/second.stderr" &
second=$!
E2E_PIDS+=("$second")
has_link() { e2e_requests | grep -qF '"link":"kestrelon://install/after.failure"'; }
e2e_wait_until 40 has_link || true
e2e_check "the later launch starts an engine of its own" 2 "$(grep -c '"event":"start"' "$E2E_RECORD")"
e2e_check "and sends it its link" yes "$(has_link && echo yes || echo no)"
e2e_check "while the failed start's box is still up" yes "$(kill -0 "$failed" 2>/dev/null && echo yes || echo no)"

timeout 20 "$E2E_EXE" --quit || code=$?
e2e_check "--quit is handed over" 0 "$code"
E2E_SHELL_PID=$second
e2e_wait_shell_exit 30
e2e_check "the new first instance quits with 0" 0 "$E2E_SHELL_EXIT"
e2e_check "its engine was stopped in order" yes "$(e2e_requests | grep -q '"op":"shutdown"' && echo yes || echo no)"

E2E_SHELL_PID=$failed
kill -0 "$failed" 2>/dev/null || e2e_fail "the failed start ended before its box was dismissed"
e2e_dismiss_box
e2e_wait_shell_exit 10
e2e_check "the failed start ends with 1 after its box" 1 "$E2E_SHELL_EXIT"
e2e_finish
echo "a failed start gives way: ok"
