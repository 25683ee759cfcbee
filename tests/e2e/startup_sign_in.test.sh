# A start at sign-in: the engine runs and the window exists but stays hidden until a
# later launch brings it up.
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install

e2e_start_shell --startup
e2e_wait_until 20 e2e_file_has "$E2E_RECORD" '"event":"http","method":"GET","url":"/"' ||
    e2e_fail "the hidden window never loaded the console page"
sleep 1
e2e_window_gone "Kestrelon Desktop" || e2e_fail "the window is shown at a sign-in start"
[[ ! -e "$E2E_LOG_DIR/startup-error.txt" ]] || e2e_fail "the start failed: $(cat "$E2E_LOG_DIR/startup-error.txt")"

timeout 10 "$E2E_EXE" || e2e_fail "the second launch ended with $?"
e2e_wait_until 10 e2e_window_shown "Kestrelon Desktop" || e2e_fail "a later launch did not bring the window up"

timeout 10 "$E2E_EXE" --quit
e2e_wait_shell_exit 15
((E2E_SHELL_EXIT == 0)) || e2e_fail "ended with $E2E_SHELL_EXIT"
echo ok
