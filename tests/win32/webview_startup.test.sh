#!/usr/bin/env bash
# The start of the real kestrelon.exe and node.exe under Wine, against the stand-in
# WebView2 runtime (a test double): the engine starts while the window shell is built,
# and the views' environment is created while the engine still holds its ready line
# back, with no window yet; once the engine is ready, the window comes up on its origin
# in that one environment. What it cannot show: the real runtime's own start-up time.
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
. "$(dirname "$0")/standin_session.sh"

installed_with_standin
prepare_channel
# The engine says ready 10 s after its own start: long enough to look at the start
# meanwhile on a slow machine.
(cd "$install" && exec env KESTRELON_STANDIN_WEBVIEW2="$(winepath -w "$channel")" KESTRELON_FAKE_SCENARIO=ready-late \
  KESTRELON_FAKE_DELAY_MS=10000 KESTRELON_FAKE_RECORD="$(winepath -w "$record")" \
  timeout 120 wine kestrelon.exe >/dev/null 2>&1) &
shell_pid=$!

engine_started() { grep -q '"event":"start"' "$record" 2>/dev/null; }
page_asked() { grep -q '"event":"http"' "$record" 2>/dev/null; }
for _ in $(seq 240); do engine_started && break; sleep 0.25; done
check "the engine starts" "$(engine_started && echo yes)" yes
environment='select(.call == "CreateWebViewEnvironmentWithOptionsInternal")'
wait_log "$environment" 8
check "the views' environment is being created while the engine is not ready yet" \
  "$([ -n "$(log_lines "$environment" | head -1)" ] && ! page_asked && echo yes)" yes
check "and no view of a window is asked for meanwhile" \
  "$(log_lines 'select(.call == "CreateCoreWebView2Controller")' | wc -l)" 0
check "nor is a window shown" "$(window_info | jq -r '.visible // false' 2>/dev/null)" false

if wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60; then
  echo "ok: the window reached the engine's origin once it was ready"
else
  echo "FAIL: the window never reached the engine's origin"; failures=$((failures + 1))
  cat "$(startup_error_file)" 2>/dev/null
fi
check "in the one environment" "$(log_lines "$environment" | wc -l)" 1
check "one engine" "$(grep -c '"event":"start"' "$record")" 1

quit_shell
check "the shell quits in order" "$exit_code" 0
echo "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
