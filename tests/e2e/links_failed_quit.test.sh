#!/usr/bin/env bash
# Install links that wait while a quit stops the engine, when the engine declines to stop:
# the shell stays up, says why, and the links go on, each sent and shown. The real
# executable with the fake engine (its links answered after 1.5 s, its shutdown declined),
# under Xvfb on a private session bus with a fake tray watcher.
E2E_LIMIT_SECONDS=120
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
source_dir=$KESTRELON_SOURCE_DIR tmp=$E2E_ROOT install=$E2E_INSTALL

registered_items() { grep -c '^registered ' "$tmp/watcher.out" || true; }
has_tray() { (($(registered_items) >= 1)); }
request_count() { e2e_requests | wc -l; }
has_requests() { (($(request_count) >= $1)); }

/usr/bin/python3 "$source_dir/tests/e2e/tools/fake_status_notifier_watcher.py" > "$tmp/watcher.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 10 grep -q "watcher ready" "$tmp/watcher.out"

export KESTRELON_FAKE_REPLY=ok-false KESTRELON_FAKE_REPLY_OPS=shutdown KESTRELON_FAKE_CODE=KESTRELON_ENGINE_BUSY
export KESTRELON_FAKE_OTHER_REPLY=slow KESTRELON_FAKE_DELAY_MS=1500
e2e_start_shell
e2e_wait_until 60 has_tray || e2e_fail "no tray appeared"

later() { timeout 20 "$install/kestrelon" "$@" > /dev/null 2>&1 || echo "the launch with $* ended with $?"; }
later "kestrelon://install/one"
sleep 0.5
later "kestrelon://install/two"
sleep 0.5
later --quit

e2e_wait_until 20 has_requests 3 || true
e2e_check "the engine is asked for the first link, the shutdown, then the second link" \
    '{"id":1,"link":"kestrelon://install/one","op":"deep-link"}
{"id":2,"link":null,"op":"shutdown"}
{"id":3,"link":"kestrelon://install/two","op":"deep-link"}' "$(e2e_requests)"

dialogs() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$E2E_SHELL_PID" 2>/dev/null; }
has_dialog() { [[ -n "$(dialogs)" ]]; }
e2e_wait_until 20 has_dialog || true
e2e_check "the box says why the shell stays" '暂时无法退出 / Could not close Kestrelon\nKESTRELON_ENGINE_BUSY' "$(dialogs)"
page_address() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" address "$E2E_SHELL_PID" 2>/dev/null; }
shows_components() { [[ "$(page_address)" == http://127.0.0.1:*/\#components ]]; }
e2e_wait_until 20 shows_components || true
e2e_check "the window shows the components view" yes "$(shows_components && echo yes || echo "no: $(page_address)")"
e2e_check "the shell is still up" yes "$(kill -0 "$E2E_SHELL_PID" 2>/dev/null && echo yes || echo no)"

e2e_finish
echo "all checks passed"
