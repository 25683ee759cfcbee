# "--quit" given to a first instance ends it with 0 before anything is started.
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install

e2e_start_shell --quit
e2e_wait_shell_exit 20
((E2E_SHELL_EXIT == 0)) || e2e_fail "ended with $E2E_SHELL_EXIT; stderr: $(cat "$E2E_ROOT/shell.stderr")"
[[ ! -e "$E2E_LOG_DIR/engine.log" ]] || e2e_fail "engine.log was created"
[[ ! -e "$E2E_RECORD" ]] || e2e_fail "the engine was started"
[[ ! -e "$E2E_INSTALL/.kestrelon-console.lock" ]] || e2e_fail "the lock file was touched"
echo ok
