#!/usr/bin/env bash
# The frameless window's edges, with the real kestrelon.exe and node.exe under Wine against
# the stand-in WebView2 runtime (a test double): maximised, it fills the work area of its
# display and leaves the taskbar's strip free; restored from the taskbar (activated
# again), it moves the keyboard focus into the view, which the stand-in logs. What a real
# machine must still show is in docs/windows.md.
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
desktop_size=1400x1000  # all of it, taskbar included, on the test's screen
. "$(dirname "$0")/standin_session.sh"
installed_with_standin
start_shell
if ! wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60; then
  echo "FAIL: the window never reached the engine's origin"; cat "$(log_file)" 2>/dev/null; exit 1
fi
origin=$(log_lines 'select(.event == "navigated") | .uri' | head -1 | tr -d '"')

# Activated again, the view gets the keyboard: keys typed after Alt+Tab or a click on the
# taskbar reach the page.
focus_moves() { log_lines 'select(.call == "MoveFocus")' | wc -l; }
probe show "Kestrelon Desktop" minimize >/dev/null
for _ in $(seq 50); do [ "$(window_info | jq -c .minimized)" = true ] && break; sleep 0.2; done
before=$(focus_moves)
probe show "Kestrelon Desktop" restore >/dev/null
for _ in $(seq 50); do [ "$(focus_moves)" -gt "$before" ] && break; sleep 0.2; done
check "restored from the taskbar, the window moves the focus into the view" "$(($(focus_moves) > before))" 1
check "as the program's own move (COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC)" \
  "$(log_lines 'select(.call == "MoveFocus") | .reason' | tail -1)" 0

# Wine's desktop keeps a strip at the bottom for its taskbar: the display's work area is
# smaller than the display. (Wine 8 takes SPI_SETWORKAREA, but GetMonitorInfoW goes on
# reporting the work area its taskbar set, so that is the one the window is held to.)
for _ in $(seq 50); do [ "$(window_info | jq -c '.work != .screen')" = true ] && break; sleep 0.2; done
work_area=$(window_info | jq -c .work)  # not $work: the session's folder, which its clean-up removes
check "the taskbar takes a strip of the display" "$(window_info | jq -c '.work != .screen')" true
bridge_call "$origin" 1 window.toggle_maximize >/dev/null
for _ in $(seq 50); do [ "$(window_info | jq -c .maximized)" = true ] && break; sleep 0.2; done
info=$(window_info)
if [ -n "${E2E_ARTIFACTS:-}" ]; then mkdir -p "$E2E_ARTIFACTS" && import -window root "$E2E_ARTIFACTS/win32-maximised.png"; fi
check "maximised" "$(jq -c .maximized <<<"$info")" true
check "maximised, the window is the work area $work_area, and leaves the taskbar free" \
  "$(jq -c '[.position[0], .position[1], .position[0] + .window[0], .position[1] + .window[1]]' <<<"$info")" "$work_area"
wait_log "select(.call == \"put_Bounds\" and .right == $(jq -c '.client[0]' <<<"$info"))" 10
check "the view fills the maximised window's inside" \
  "$(log_lines 'select(.call == "put_Bounds") | [.right - .left, .bottom - .top]' | tail -1)" "$(jq -c .client <<<"$info")"
bridge_call "$origin" 2 window.toggle_maximize >/dev/null
for _ in $(seq 50); do [ "$(window_info | jq -c .maximized)" = false ] && break; sleep 0.2; done
check "restored from maximised" "$(window_info | jq -c '[.maximized, .client]')" '[false,[1150,790]]'
quit_shell
check "quits in order" "$exit_code" 0
finish
