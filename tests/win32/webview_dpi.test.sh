#!/usr/bin/env bash
# The window at 150 % display scaling (144 dpi), with the real kestrelon.exe and node.exe
# under Wine against the stand-in WebView2 runtime (a test double): the inner size is
# 1150 × 790 logical pixels (1725 × 1185 physical) and the minimum 480 × 500 logical
# (720 × 750), also when the window is made smaller. (Wine makes every process
# per-monitor aware, so the awareness the shell asks for cannot be seen here.)
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
test_screen=1024x768x24
desktop_size=2200x1600
. "$(dirname "$0")/standin_session.sh"
# Wine takes the system's scale from LogPixels when a process starts.
scale_key='HKCU\Control Panel\Desktop'
previous_scale=$(wine reg query "$scale_key" /v LogPixels 2>/dev/null | tr -d '\r' | awk '/LogPixels/ {print $3}')
restore_scale() {
  if [ -n "$previous_scale" ]; then
    wine reg add "$scale_key" /v LogPixels /t REG_DWORD /d "$((previous_scale))" /f >/dev/null 2>&1
  else
    wine reg delete "$scale_key" /v LogPixels /f >/dev/null 2>&1
  fi
}
trap 'cleanup_session; restore_scale' EXIT

installed_with_standin
wine reg add "$scale_key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
start_shell
wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60 ||
  { echo "FAIL: the window never reached the engine's origin"; exit 1; }
check "the inner size at 144 dpi: 1725 × 1185" "$(window_info | jq -c .client)" '[1725,1185]'
check "the view fills it" "$(log_lines 'select(.call == "put_Bounds") | [.right - .left, .bottom - .top]' | tail -1)" '[1725,1185]'
check "made smaller than allowed, it keeps 720 × 750" "$(probe resize "Kestrelon Desktop" 200 200 | jq -c .client)" '[720,750]'
wait_log 'select(.call == "put_Bounds" and .right == 720)' 10
check "the view follows" "$(log_lines 'select(.call == "put_Bounds") | [.right - .left, .bottom - .top]' | tail -1)" '[720,750]'
quit_shell
check "quits in order" "$exit_code" 0
finish
