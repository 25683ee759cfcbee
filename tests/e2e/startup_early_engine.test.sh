#!/usr/bin/env bash
# The engine starts while the toolkit loads: it is exec'd before the GTK module, GTK or
# WebKit is opened. While it holds its ready line back, the page process of the first
# window is already running, yet nothing is on screen; once it is ready, the console
# comes up with the one engine.
E2E_LIMIT_SECONDS=120
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install

# The order, from the system calls of one start: the engine's exec comes before the
# toolkit's libraries are opened.
strace -f -qq -e trace=execve,openat -o "$E2E_ROOT/strace.txt" "$E2E_EXE" \
    >"$E2E_ROOT/shell.stdout" 2>"$E2E_ROOT/shell.stderr" &
E2E_SHELL_PID=$!
e2e_wait_until 10 pgrep -P "$E2E_SHELL_PID" >/dev/null || true
# The shell itself first, so that strace ends with it.
E2E_PIDS+=($(pgrep -P "$E2E_SHELL_PID" || true) "$E2E_SHELL_PID")
e2e_wait_until 60 e2e_window_shown "Kestrelon Desktop" || e2e_fail "no main window under strace"
first_line() { { grep -nE -m1 "$1" "$E2E_ROOT/strace.txt" || true; } | cut -d: -f1; }
engine_exec=$(first_line "execve\\(\"$E2E_INSTALL/engine/node\"")
gtk_module=$(first_line "openat\\(.*kestrelon-gtk\\.so\"")
gtk_library=$(first_line 'openat\(.*/libgtk-3\.so')
webkit_library=$(first_line 'openat\(.*/libwebkit2gtk-4\.1\.so')
e2e_note "strace lines: engine exec $engine_exec, GTK module $gtk_module, libgtk $gtk_library, libwebkit $webkit_library"
in_order() { [[ -n "$1" && -n "$2" ]] && (($1 < $2)) && echo yes || echo "no ($1, $2)"; }
e2e_check "the engine is exec'd before the GTK module is opened" yes "$(in_order "$engine_exec" "$gtk_module")"
e2e_check "and before GTK" yes "$(in_order "$engine_exec" "$gtk_library")"
e2e_check "and before WebKit" yes "$(in_order "$engine_exec" "$webkit_library")"
timeout 10 "$E2E_EXE" --quit || e2e_fail "the --quit launch ended with $?"
e2e_wait_shell_exit 20
e2e_check "the traced shell ends with 0" 0 "$E2E_SHELL_EXIT"
# WebKit's helpers of that run go before the next start.
no_helpers() { [[ -z "$(home_processes)" ]]; }
e2e_wait_until 10 no_helpers || true
rm -f "$E2E_RECORD"

# An engine that needs 4 s after its start to get ready, serving a page that calls the
# bridge: the view the window took over from before the engine was ready has it too.
mkdir -p "$E2E_ROOT/pages"
cat >"$E2E_ROOT/pages/index.html" <<'PAGE'
<!doctype html><meta charset="utf-8"><title>bridge</title>
<script>
const report = (what) => fetch("/report?" + new URLSearchParams(what), { cache: "no-store" });
if (!window.kestrelon) report({ bridge: "missing" });
else window.kestrelon.invoke("window.is_maximized").then((value) => report({ bridge: "resolved:" + value }),
                                                           (error) => report({ bridge: "rejected:" + error.message }));
</script>
PAGE
KESTRELON_FAKE_PAGES="$E2E_ROOT/pages" KESTRELON_FAKE_SCENARIO=ready-late KESTRELON_FAKE_DELAY_MS=4000 e2e_start_shell
e2e_wait_until 30 e2e_file_has "$E2E_RECORD" '"event":"start"' || e2e_fail "the engine did not start"
page_process() { pgrep -P "$E2E_SHELL_PID" -f WebKitWebProcess >/dev/null; }
e2e_wait_until 3 page_process || true
ready_yet() { e2e_file_has "$E2E_RECORD" '"url":"/"'; }
e2e_check "the page process runs while the engine is not ready yet" yes \
    "$(page_process && ! ready_yet && echo yes || echo no)"
e2e_check "and no window is shown meanwhile" yes "$(e2e_window_gone "Kestrelon Desktop" && ! ready_yet && echo yes || echo no)"
e2e_wait_until 30 e2e_window_shown "Kestrelon Desktop" || e2e_fail "no main window once the engine was ready"
e2e_wait_until 15 ready_yet || e2e_fail "the window never loaded the console page"
e2e_wait_until 15 e2e_file_has "$E2E_RECORD" '/report?bridge=' || true
e2e_check "the console page reaches the bridge" '"url":"/report?bridge=resolved%3Afalse"' \
    "$(grep -o '"url":"/report?bridge=[^"]*"' "$E2E_RECORD" | head -n 1)"
e2e_check "one engine was started" 1 "$(grep -c '"event":"start"' "$E2E_RECORD")"
e2e_check "one page process serves the window" 1 "$(pgrep -c -P "$E2E_SHELL_PID" -f WebKitWebProcess || true)"
[[ ! -e "$E2E_LOG_DIR/startup-error.txt" ]] || e2e_fail "the start failed: $(cat "$E2E_LOG_DIR/startup-error.txt")"

timeout 10 "$E2E_EXE" --quit || e2e_fail "the --quit launch ended with $?"
e2e_wait_shell_exit 20
e2e_check "the shell ends with 0" 0 "$E2E_SHELL_EXIT"
e2e_finish
echo ok
