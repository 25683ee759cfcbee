#!/usr/bin/env bash
# The main window's page process starts while the engine gets ready; when it ends before
# the console's page was ever shown (the window has only its empty first page, which a
# reload would bring back), the window loads the console in a new one.
E2E_LIMIT_SECONDS=120
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install

export KESTRELON_FAKE_SCENARIO=ready-on-file KESTRELON_FAKE_READY_FILE="$E2E_ROOT/engine-may-say-ready"
page_loads() { grep -c '"url":"/"' "$E2E_RECORD" 2>/dev/null || true; }
loaded_times() { (($(page_loads) >= $1)); }
page_process() { pgrep -P "$E2E_SHELL_PID" -f WebKitWebProcess | head -n 1; }
# Once it has told the shell who it is: a process killed in its first moments takes the
# shell down with it (WebKit's own check of its children). It does so before its fourth
# thread starts, and then waits for the shell, which is busy waiting for the engine.
started_page_process() {
    local pid; pid=$(page_process)
    [[ -n "$pid" ]] && (($(ls "/proc/$pid/task" 2>/dev/null | wc -l) >= 4))
}
ended() { [[ ! -e /proc/$1 ]] || [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) == Z ]]; }

e2e_start_shell
e2e_wait_until 60 started_page_process || e2e_fail "no page process while the engine got ready"
first=$(page_process)
kill_own -KILL "$first"
e2e_wait_until 10 ended "$first" || e2e_fail "the page process did not end"
touch "$KESTRELON_FAKE_READY_FILE"

e2e_wait_until 60 e2e_window_shown "Kestrelon Desktop" || e2e_fail "no main window"
e2e_wait_until 30 loaded_times 1 || true
e2e_check "the console's page is loaded" 1 "$(page_loads)"
e2e_check "in a new page process" yes "$(second=$(page_process); [[ -n "$second" && "$second" != "$first" ]] && echo yes || echo no)"
e2e_check "the shell says what happened" 1 "$(grep -c "the page's process ended; loading the page again" "$E2E_ROOT/shell.stderr" || true)"

timeout 10 "$E2E_EXE" --quit || e2e_fail "the --quit launch ended with $?"
e2e_wait_shell_exit 20
e2e_check "Quit ends the shell in order" 0 "$E2E_SHELL_EXIT"
e2e_finish
echo ok
