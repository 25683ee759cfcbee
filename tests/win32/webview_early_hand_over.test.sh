#!/usr/bin/env bash
# Later launches that reach the real kestrelon.exe while its start has not run yet, under
# Wine against the stand-in WebView2 runtime (a test double): a helper started before
# the shell hands its arguments over the moment the shell's pipe exists, and what it
# asked for still happens once the start has run: an install link reaches the engine,
# a --quit ends the shell in order.
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
. "$(dirname "$0")/standin_session.sh"
early_pid=""
trap '[ -n "$early_pid" ] && kill "$early_pid" 2>/dev/null; cleanup_session' EXIT

installed_with_standin
set_close_to_tray true

# The helper first, waiting for the pipe; then the shell. Sets $early_code.
early_launch() {
  prepare_channel
  (timeout 90 wine "$tests_bin/early_launch.exe" "$@" >"$work/early.out" 2>/dev/null) &
  early_pid=$!
  # The helper is up and looking for the pipe before the shell starts.
  for _ in $(seq 100); do grep -q waiting "$work/early.out" 2>/dev/null && break; sleep 0.1; done
}
early_result() {
  wait "$early_pid"; early_code=$?; early_pid=""
}

# 1. An install link, early: it reaches the engine once the start has run, and the
# window moves to the console's components page.
early_launch kestrelon://install/early.1
launch_shell
early_result
check "the early link was acknowledged" "$early_code" 0
wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60
for _ in $(seq 100); do grep -q 'deep-link' "$record" 2>/dev/null && break; sleep 0.2; done
check "its hand-over was kept: the engine got the link" \
  "$(grep 'op\\":\\"deep-link' "$record" 2>/dev/null | grep -c 'kestrelon://install/early\.1')" 1
wait_log 'select(.call == "Navigate" and (.uri | endswith("#components")))' 10
check "the window is moved to the components page" \
  "$(log_lines 'select(.call == "Navigate") | .uri' | tail -1 | grep -c '#components"$')" 1
quit_shell
check "the shell then quits in order" "$exit_code" 0

# 2. A --quit, early: the shell starts, then stops its engine and ends with 0.
early_launch --quit
launch_shell
early_result
check "the early --quit was acknowledged" "$early_code" 0
wait_exit 60
check "its hand-over was kept: the shell ends with 0" "$exit_code" 0
check "after its start: the engine was asked to stop" "$(grep -c 'op\\":\\"shutdown' "$record" 2>/dev/null)" 1
finish
