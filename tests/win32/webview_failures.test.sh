#!/usr/bin/env bash
# Failures that the WebView2 runtime reports later, with the real kestrelon.exe and
# node.exe under Wine against the stand-in runtime (a test double): a completion handler
# that fails ends the start with startup-error.txt and the box, the window kept, and
# dismissing the box quits in order; a renderer that ends reloads the page once (one
# that ends before the first page loads the console's address again instead); a
# browser process that ends says so in a box and Quit still works.
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
. "$(dirname "$0")/standin_session.sh"

installed_with_standin
set_close_to_tray true
lead="本机控制台启动失败 / Could not start the local console"

# A start that failed: startup-error.txt begins with $2, the box says the same after the
# lead-in, the window made so far stays, and dismissing the box quits in order.
expect_failed_start() {
  local file; file="$(startup_error_file)"
  for _ in $(seq 150); do [ -s "$file" ] && break; sleep 0.2; done
  text="$(cat "$file" 2>/dev/null)"
  check "$1: startup-error.txt" "${text:0:${#2}}" "$2"
  wait_box 20
  check "$1: the box's title" "$(jq -r .title <<<"$box")" Kestrelon
  check "$1: the box says the same" "$(jq -r .text <<<"$box")" "$lead"$'\n'"$text"
  [ -n "${3:-}" ] && check "$1: the window is kept" "$(window_info | jq -c '[.found, .visible]')" '[true,true]'
  message_boxes dismiss >/dev/null
  wait_exit 40
  check "$1: dismissing the box quits in order (exit 0)" "$exit_code" 0
  check "$1: the engine was asked to stop" "$(grep -c 'op\\":\\"shutdown' "$record" 2>/dev/null)" 1
}

# A step of the stand-in that reports a failure: $1 the step, $2 its HRESULT.
failing_step() {
  prepare_channel
  control "$(jq -cn --arg step "$1" --arg hresult "$2" '{do:"fail",step:$step,hresult:$hresult}')"
  launch_shell
}

# Completion handlers that report failures, later. The view's comes once the window
# exists, which stays.
failing_step controller 0x80004005
expect_failed_start "the view's creation fails" "The WebView2 view could not be created: " window
check "the HRESULT's system message and code" "$(grep -c '^The WebView2 view could not be created: .* (HRESULT 0x80004005)$' <<<"$text")" 1
# The environment's comes while the engine gets ready: the window is then never made.
failing_step environment 0x80070005
for _ in $(seq 150); do [ -s "$(startup_error_file)" ] && break; sleep 0.2; done
check "the environment's creation fails: no window is made" "$(window_info | jq -c .found)" false
expect_failed_start "the environment's creation fails" "The WebView2 environment could not be created: "
check "a Win32 error in an HRESULT reads as the system's error" "$(grep -c ' (os error 5)$' <<<"$text")" 1

# Failures of the runtime's start itself, before any window.
failing_step start 0x80004005
expect_failed_start "the runtime refuses to start" "The WebView2 environment could not be created: "
check "the runtime refuses to start: the code" "$(grep -c '(HRESULT 0x80004005)$' <<<"$text")" 1
library="$runtime_folder/$runtime_version/EBWebView/x64/EmbeddedBrowserWebView.dll"
windows_library='C:\Program Files (x86)\Microsoft\EdgeWebView\Application\'"$runtime_version"'\EBWebView\x64\EmbeddedBrowserWebView.dll'
echo "not a library" >"$library"
start_shell
expect_failed_start "the runtime's library cannot be loaded" "The WebView2 Runtime's library $windows_library could not be loaded: "
check "the runtime's library cannot be loaded: the system's message" "$(grep -c ' (os error [0-9]*)$' <<<"$text")" 1
rm -f "$library"
start_shell
expect_failed_start "the registered runtime's library is gone" \
  "The WebView2 Runtime $runtime_version is registered, but its library $windows_library is missing. Install it again from Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703"
register_runtime

# A renderer that ends before the console's first page has committed: a reload would
# bring back only the view's empty page, so the console's address is loaded again.
prepare_channel
control '{"do":"delay","step":"navigation","ms":4000}'
launch_shell
wait_log 'select(.call == "Navigate")' 60
first_address="$(log_lines 'select(.call == "Navigate") | .uri' | head -1)"
control '{"do":"process_failed","kind":1}'
# Logged once the shell's handler has returned, and with it the handler's own calls.
wait_log 'select(.event == "ProcessFailed")' 10
check "a renderer that ends before the first page: the console's address again" \
  "$(log_lines 'select(.call == "Navigate") | .uri' | tr '\n' ' ')" "$first_address $first_address "
check "a renderer that ends before the first page: no reload" "$(log_lines 'select(.call == "Reload")' | wc -l)" 0
quit_shell
check "a renderer that ends before the first page: Quit works (exit 0)" "$exit_code" 0

# Process failures of a running view.
start_shell
wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60
control '{"do":"process_failed","kind":1}'
wait_log 'select(.event == "ProcessFailed")' 10
check "a renderer that ends: the page is reloaded" "$(log_lines 'select(.call == "Reload")' | wc -l)" 1
sleep 1
check "a renderer that ends: no box" "$(message_boxes | wc -l)" 0
control '{"do":"process_failed","kind":1}'
wait_box 20
check "a renderer that ends again: reloaded only once" "$(log_lines 'select(.call == "Reload")' | wc -l)" 1
stopped_lead="本机控制台窗口已停止 / The console window stopped working"
check "a renderer that ends again: the box" "$(jq -r '.text | split("\n")[0]' <<<"$box")" "$stopped_lead"
message_boxes dismiss >/dev/null
sleep 1
control '{"do":"process_failed","kind":0}'
wait_box 20
check "the browser process ends: the box's first line" "$(jq -r '.text | split("\n")[0]' <<<"$box")" "$stopped_lead"
check "the browser process ends: the kind of failure" "$(jq -r '.text | split("\n")[1]' <<<"$box")" \
  "The WebView2 browser process ended."
message_boxes dismiss >/dev/null
check "the browser process ends: the shell keeps running" "$(kill -0 "$shell_pid" 2>/dev/null && echo running)" running
quit_shell
check "the browser process ends: Quit still works (exit 0)" "$exit_code" 0
check "the browser process ends: the engine was asked to stop" "$(grep -c 'op\\":\\"shutdown' "$record" 2>/dev/null)" 1
finish
