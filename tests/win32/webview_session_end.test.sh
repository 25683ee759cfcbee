#!/usr/bin/env bash
# The end of the user's session, with the real kestrelon.exe and node.exe under Wine
# against the stand-in WebView2 runtime (a test double): wineboot --end-session sends
# WM_QUERYENDSESSION and WM_ENDSESSION to the windows of the shell's desktop, as Windows
# does at logout, and ends the process once they are answered. The shell stops its engine
# in order before it answers. With an engine that declines to stop, the shell answers
# within its few seconds all the same and the engine, never killed, ends when its input
# closes. (Wine ends the process right after the answer with status 0, so the exit code
# cannot tell the shell's own end from Wine's here; a real machine must also show that
# the shell ends by itself with 0 and that no "an app is preventing shutdown" screen
# appears.) Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
. "$(dirname "$0")/standin_session.sh"

installed_with_standin
set_close_to_tray true
engine_requests() { grep -o 'op\\":\\"[a-z-]*' "$record" 2>/dev/null | sed 's/.*"//' | paste -sd ' '; }
engine_events() { jq -r .event "$record" 2>/dev/null | paste -sd ' '; }
end_session() {
  local started=$SECONDS
  timeout 60 wine explorer "/desktop=$desktop_name,$desktop_size" wineboot --end-session >/dev/null 2>&1
  session_seconds=$((SECONDS - started))
}

# 1. An engine that stops: asked once, ended, before the session's end is answered.
start_shell
if ! wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60; then
  echo "FAIL: the window never reached the engine's origin"; cat "$(startup_error_file)" 2>/dev/null; exit 1
fi
end_session
wait_exit 20
check "the session's end stops the engine in order" "$(engine_requests)" "shutdown"
check "and ended" "$(engine_events)" "start request exit"
check "the shell is gone" "$exit_code" 0

# 2. An engine that declines: the session still ends within the few seconds Windows allows.
shell_env=(KESTRELON_FAKE_REPLY=ok-false KESTRELON_FAKE_REPLY_OPS=shutdown KESTRELON_FAKE_CODE=KESTRELON_ENGINE_BUSY)
start_shell
if ! wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60; then
  echo "FAIL: the window never reached the engine's origin"; exit 1
fi
end_session
wait_exit 20
check "a declining engine is asked once" "$(engine_requests)" "shutdown"
check "the answer comes within the shell's 4.5 s" "$((session_seconds <= 8))" 1
for _ in $(seq 50); do [ "$(engine_events)" = "start request exit" ] && break; sleep 0.2; done
check "the engine ends when its input closes" "$(engine_events)" "start request exit"
check "the shell is gone" "$exit_code" 0
message_boxes dismiss >/dev/null
finish
