# A second launch while the first instance still waits for its engine: it hands over and
# ends with 0 once the running instance takes it, and its --quit is acted on when the
# first instance is up.
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install

KESTRELON_FAKE_SCENARIO=ready-late KESTRELON_FAKE_DELAY_MS=2500 e2e_start_shell
first=$E2E_SHELL_PID
e2e_wait_until 10 e2e_file_has "$E2E_RECORD" '"event":"start"' || e2e_fail "the engine did not start"

started=$SECONDS
timeout 10 "$E2E_EXE" --quit || e2e_fail "the second launch ended with $?"
e2e_note "the second launch took $((SECONDS - started)) s"
[[ ! -e "$E2E_LOG_DIR/startup-error.txt" ]] || e2e_fail "the first start failed: $(cat "$E2E_LOG_DIR/startup-error.txt")"

E2E_SHELL_PID=$first
e2e_wait_shell_exit 20
((E2E_SHELL_EXIT == 0)) || e2e_fail "the first instance ended with $E2E_SHELL_EXIT"
e2e_file_has "$E2E_RECORD" '\"op\":\"shutdown\"' || e2e_fail "the forwarded --quit did not stop the engine in order"
(( $(grep -c '"event":"start"' "$E2E_RECORD") == 1 )) || e2e_fail "more than one engine was started"
echo ok
