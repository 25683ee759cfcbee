# Rows of a fault table against the real executable: each row starts a shell of its own,
# with its own settings for the fake engine, and names itself in every check. Source it
# after session.sh, once the installation is made. FAULT_ROWS="a b" runs only those
# rows, for working on one of them. A script may define row_started, run once a row's
# page has loaded.

check() { e2e_check "$row: $1" "$2" "$3"; }

page_loaded() { grep -q '"event":"http"' "$E2E_RECORD" 2>/dev/null; }
engine_exited() { grep -q '"event":"exit"' "$E2E_RECORD" 2>/dev/null; }
has_request() { e2e_requests | grep -qF -- "$1"; }
engine_gone() { ! own_process "$engine_pid"; }

# A shell a failed row left running would take the next row's launches.
end_row() {
    [[ -n "${E2E_SHELL_PID:-}" ]] && kill -0 "$E2E_SHELL_PID" 2>/dev/null || return 0  # none yet: skipped rows
    kill_own "$E2E_SHELL_PID" "$engine_pid"
    wait "$E2E_SHELL_PID" 2>/dev/null || true
    e2e_wait_until 10 engine_gone || true
}

# start_row <name> <env assignments...>: false when the row is skipped or its page never
# loaded (counted as a failure). Sets E2E_SHELL_PID and engine_pid.
start_row() {
    [[ -n "${row:-}" ]] && end_row
    row=$1; shift
    [[ -z "${FAULT_ROWS:-}" || " $FAULT_ROWS " == *" $row "* ]] || { echo "# $row: skipped"; return 1; }
    : >"$E2E_RECORD"
    env "$@" "$E2E_EXE" >"$E2E_ROOT/shell.stdout" 2>"$E2E_ROOT/shell.stderr" &
    E2E_SHELL_PID=$!
    E2E_PIDS+=("$E2E_SHELL_PID")
    e2e_wait_until 60 page_loaded || { echo "FAILED: $row: the page never loaded"; failures=$((failures + 1)); return 1; }
    engine_pid=$(pgrep -P "$E2E_SHELL_PID" -x node | head -n 1)
    E2E_PIDS+=("$engine_pid")
    if declare -F row_started >/dev/null; then row_started; fi
}
