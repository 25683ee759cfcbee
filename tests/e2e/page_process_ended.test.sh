#!/usr/bin/env bash
# The page's process ends as a crash would end it (killed): the page is loaded again
# once; when the new one ends too, the window stays, a box says the console window
# stopped working, and Quit still ends the shell in order.
E2E_LIMIT_SECONDS=120
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
e2e_window_manager

dialogs() { /usr/bin/python3 "$KESTRELON_SOURCE_DIR/tests/e2e/tools/accessibility_read.py" dialogs "$E2E_SHELL_PID" 2>/dev/null || true; }
page_loads() { grep -c '"url":"/"' "$E2E_RECORD" 2>/dev/null || true; }
loaded_times() { (($(page_loads) >= $1)); }
page_process() { pgrep -P "$E2E_SHELL_PID" -f WebKitWebProcess | head -n 1; }

e2e_start_shell
e2e_wait_until 60 e2e_window_shown "Kestrelon Desktop" || e2e_fail "no main window"
e2e_wait_until 30 loaded_times 1 || e2e_fail "the console page never loaded"

first=$(page_process)
[[ -n "$first" ]] || e2e_fail "no page process"
kill_own -KILL "$first"
e2e_wait_until 30 loaded_times 2 || true
e2e_check "a page process that ends: the page is loaded again" 2 "$(page_loads)"
e2e_check "in a new page process" yes "$(second=$(page_process); [[ -n "$second" && "$second" != "$first" ]] && echo yes || echo no)"
e2e_check "and no box" "" "$(dialogs)"

kill_own -KILL "$(page_process)"
e2e_wait_until 20 e2e_box_shown || true
e2e_check "ending again: the box says so" \
    '本机控制台窗口已停止 / The console window stopped working\nThe page'"'"'s process ended again after a reload.' "$(dialogs)"
e2e_check "and the page is not loaded a third time" 2 "$(page_loads)"
e2e_dismiss_box
e2e_check "the window stays" yes "$(e2e_window_shown "Kestrelon Desktop" && echo yes || echo no)"

timeout 10 "$E2E_EXE" --quit || e2e_fail "the --quit launch ended with $?"
e2e_wait_shell_exit 20
e2e_check "Quit still ends the shell in order" 0 "$E2E_SHELL_EXIT"
e2e_check "the engine was asked to stop" 1 "$(grep -c 'op.....shutdown' "$E2E_RECORD" || true)"
e2e_finish
echo ok
