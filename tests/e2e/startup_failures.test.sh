# Failed starts: the exact text in startup-error.txt, one box, and once the box is
# dismissed the process ends with 1 so that a later launch can start afresh.
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install
e2e_window_manager

lead='本机控制台启动失败 / Could not start the local console'

fail_with() {  # scenario, expected text
    rm -f "$E2E_LOG_DIR/startup-error.txt"
    KESTRELON_FAKE_SCENARIO=$1 e2e_start_shell
    e2e_expect_startup_error "$2"
    e2e_dismiss_box
    e2e_wait_shell_exit 10
    ((E2E_SHELL_EXIT == 1)) || e2e_fail "$1: ended with $E2E_SHELL_EXIT after the box"
    e2e_note "$1: '$2', exit 1 after the box"
}

fail_with exit-now "channel is empty and sending half is closed"
KESTRELON_FAKE_ORIGIN='http://localhost:{port}/' fail_with bad-origin "KESTRELON_ENGINE_ORIGIN_INVALID"

# An installer holding the lock: the engine is never started.
rm -f "$E2E_RECORD"
# The holder execs into sleep, so the pid that holds the descriptor is the one killed.
# It says when it holds the lock: a look from outside would take the lock itself.
(exec 9<>"$E2E_INSTALL/.kestrelon-console.lock" && flock -n 9 && : >"$E2E_ROOT/lock-held" && exec sleep 60) &
holder=$!
E2E_PIDS+=("$holder")
e2e_wait_until 5 test -e "$E2E_ROOT/lock-held" || e2e_fail "the holder did not take the lock"
fail_with ready "Resource temporarily unavailable (os error 11)"
[[ ! -e "$E2E_RECORD" ]] || e2e_fail "the engine started while the lock was held"
kill_own "$holder"
wait "$holder" 2>/dev/null || true

# A link planted where the single-instance lock belongs: this start cannot tell whether
# another instance runs, which is a failed start like any other. A --quit there can
# reach nobody, so it ends with 0 at once; once it has ended no box of its own can come.
rm -f "$XDG_RUNTIME_DIR/$E2E_IDENTIFIER.lock"  # left by the starts before, nobody holds it
ln -s "$E2E_ROOT/elsewhere" "$XDG_RUNTIME_DIR/$E2E_IDENTIFIER.lock"
fail_with ready "Too many levels of symbolic links (os error 40)"
quit_code=0
timeout 10 "$E2E_EXE" --quit >"$E2E_ROOT/quit.out" 2>&1 || quit_code=$?
((quit_code == 0)) || e2e_fail "--quit beside the planted link ended with $quit_code: $(cat "$E2E_ROOT/quit.out")"
[[ ! -s "$E2E_ROOT/quit.out" ]] || e2e_fail "--quit beside the planted link printed: $(cat "$E2E_ROOT/quit.out")"
! e2e_box_shown || e2e_fail "a box is shown after the --quit"
[[ ! -e "$E2E_ROOT/elsewhere" ]] || e2e_fail "the link was followed"
rm "$XDG_RUNTIME_DIR/$E2E_IDENTIFIER.lock"

# With the lock free again the next start works and removes the report.
e2e_start_shell
e2e_wait_until 30 e2e_window_shown "Kestrelon Desktop" || e2e_fail "no window after the lock was released"
[[ ! -e "$E2E_LOG_DIR/startup-error.txt" ]] || e2e_fail "startup-error.txt survived a good start"
timeout 10 "$E2E_EXE" --quit
e2e_wait_shell_exit 15
((E2E_SHELL_EXIT == 0)) || e2e_fail "the good start ended with $E2E_SHELL_EXIT"
echo ok
