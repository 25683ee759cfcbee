# An engine that never reports ready: after the 18 s limit the report says so.
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install
e2e_window_manager

started=$SECONDS
KESTRELON_FAKE_SCENARIO=never-ready e2e_start_shell
e2e_expect_startup_error "timed out waiting on channel" 30
waited=$((SECONDS - started))
((waited >= 17)) || e2e_fail "gave up after ${waited}s, before the ready limit"
e2e_dismiss_box
e2e_wait_shell_exit 10
((E2E_SHELL_EXIT == 1)) || e2e_fail "ended with $E2E_SHELL_EXIT after the box"
e2e_note "reported after ${waited}s, exit 1 after the box"
echo ok
