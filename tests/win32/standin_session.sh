# Shared pieces of the tests that run the real kestrelon.exe and node.exe under Wine
# against the stand-in WebView2 runtime (a test double, standin_webview2/README.md).
# Source it first, after setting build (build/windows) and fake_engine
# (tests/fakes/fake_engine.mjs), and optionally test_screen (the Xvfb screen). It runs the
# test again under an Xvfb of its own, skips it without node.exe, and removes what the
# session made when the test ends (a test with more to undo sets its own trap and calls
# cleanup_session there). Needs WINEPREFIX (scripts/test.sh sets one).

if [ -z "${KESTRELON_UNDER_XVFB:-}" ]; then
  export KESTRELON_UNDER_XVFB=1
  exec "$(dirname "$0")/../../scripts/with_display.sh" -s "-screen 0 ${test_screen:-1600x1200x24}" bash "$0" "$@"
fi
[ -f "$build/engine/node.exe" ] || { echo "skip: no node.exe (run scripts/setup.sh windows)"; exit 0; }

tests_bin="$build/tests"
runtime_version=120.0.2210.91
runtime_key='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
runtime_location='C:\Program Files (x86)\Microsoft\EdgeWebView\Application'
runtime_folder="$WINEPREFIX/drive_c/Program Files (x86)/Microsoft/EdgeWebView/Application"
work="$(mktemp -d)"
install="$work/install"
channel="$work/channel"
record="$work/engine.jsonl"
opened="$work/opened.txt"
shell_pid=""
shell_env=()  # more NAME=value settings for the next launch, e.g. the fake engine's
failures=0
checks=0

check() {
  checks=$((checks + 1))
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

# A Windows installation as build/windows lays it out, and nothing else.
make_installation() {
  mkdir -p "$install/engine/desktop"
  cp "$build/kestrelon.exe" "$install/"
  cp "$build/engine/node.exe" "$install/engine/"
  cp "$fake_engine" "$install/engine/desktop/engine.mjs"
}

# Where the real runtime's installer puts itself: its version folder, and pv with the
# location under the updater's Clients key (the 32-bit view on 64-bit Windows).
register_runtime() {
  local x64="$runtime_folder/$runtime_version/EBWebView/x64"
  mkdir -p "$x64"
  cp "$tests_bin/standin-webview2/EmbeddedBrowserWebView.dll" "$x64/"
  wine reg add "$runtime_key" /v pv /d "$runtime_version" /f >/dev/null 2>&1
  wine reg add "$runtime_key" /v location /d "$runtime_location" /f >/dev/null 2>&1
  wine reg add "$runtime_key" /v name /d "Microsoft Edge WebView2 Runtime" /f >/dev/null 2>&1
}

unregister_runtime() {
  wine reg delete "$runtime_key" /f >/dev/null 2>&1
  rm -rf "$runtime_folder/$runtime_version"
}

# Addresses the shell hands to the system's browser land in $opened instead. Wine's
# HKEY_CLASSES_ROOT is the machine's classes only, so the handlers are replaced there
# and put back afterwards.
redirect_browser() {
  local command="\"$(winepath -w "$tests_bin/record_open.exe")\" \"%1\""
  for scheme in http https; do
    wine reg export "HKCR\\$scheme" "$(winepath -w "$work/$scheme.reg")" /y >/dev/null 2>&1
    wine reg add "HKCR\\$scheme\\shell\\open\\command" /ve /d "$command" /f >/dev/null 2>&1
  done
}

restore_browser() {
  for scheme in http https; do
    [ -f "$work/$scheme.reg" ] || continue
    wine reg delete "HKCR\\$scheme" /f >/dev/null 2>&1
    wine reg import "$(winepath -w "$work/$scheme.reg")" >/dev/null 2>&1
  done
}

local_app_data() { echo "$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -name Local 2>/dev/null | head -1)"; }
roaming_app_data() { echo "$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -type d -name Roaming 2>/dev/null | head -1)"; }
startup_error_file() { echo "$(local_app_data)/com.kestrelon.desktop/logs/startup-error.txt"; }

# close-to-tray on or off for the next start.
set_close_to_tray() {
  local folder; folder="$(roaming_app_data)/com.kestrelon.desktop"
  mkdir -p "$folder"
  printf '%s' "$1" >"$folder/close-to-tray"
}

# A fresh log and control file, and no shell of this test running; commands written
# now are there when the runtime is first asked.
prepare_channel() {
  end_shell
  rm -rf "$channel"; mkdir -p "$channel"; : >"$channel/control.jsonl"
  rm -f "$record" "$opened" "$(startup_error_file)"
}

# Starts the shell on the prepared channel; $shell_pid is its wine process.
launch_shell() {
  (cd "$install" && exec env KESTRELON_STANDIN_WEBVIEW2="$(winepath -w "$channel")" KESTRELON_FAKE_SCENARIO=ready \
    KESTRELON_FAKE_RECORD="$(winepath -w "$record")" KESTRELON_RECORD_OPEN="$(winepath -w "$opened")" \
    "${shell_env[@]}" timeout 120 wine kestrelon.exe "$@" >/dev/null 2>&1) &
  shell_pid=$!
}

start_shell() {
  prepare_channel
  launch_shell "$@"
}

log_file() { echo "$channel/log.jsonl"; }

# The log's lines matching a jq condition, e.g. 'select(.call == "Navigate")'.
log_lines() { jq -c "$1" "$(log_file)" 2>/dev/null; }

# Waits (up to $2 s, default 30) until a log line matches the jq condition.
wait_log() {
  local deadline=$((SECONDS + ${2:-30}))
  while [ $SECONDS -lt $deadline ]; do
    [ -n "$(log_lines "$1" | head -1)" ] && return 0
    sleep 0.2
  done
  return 1
}

# Appends one command to the control channel.
control() { printf '%s\n' "$1" >>"$channel/control.jsonl"; }

# Asks for a navigation to $1 (the user's own when $2 is true) and prints whether the shell
# cancelled it. It waits for this navigation's own event: the address may have been
# navigated to before, and an earlier event must not answer for it.
navigate() {
  local query="select(.event == \"NavigationStarting\" and .uri == \"$1\") | .cancel"
  local before; before=$(log_lines "$query" | wc -l)
  control "$(jq -cn --arg uri "$1" --argjson user "$2" '{do:"navigation_starting",uri:$uri,user:$user}')"
  local deadline=$((SECONDS + 10))
  while (($(log_lines "$query" | wc -l) <= before && SECONDS < deadline)); do sleep 0.2; done
  log_lines "$query" | sed -n "$((before + 1))p"
}

# The token of the page bridge, as the window put it in the script it added at document
# creation (only the top document's copy of that script knows it).
bridge_token() {
  log_lines 'select(.call == "AddScriptToExecuteOnDocumentCreated") | .script' | head -1 | jq -r . |
    grep -o 'var token = "[0-9a-f]*"' | cut -d'"' -f2
}

# Sends a bridge call from a page at $1 as the bridge script posts it (a text: call number
# $2, command $3, arguments $4, the token $5 or the window's own) and prints the answer the
# shell posted back, or "no reply".
bridge_call() {
  local source=$1 id=$2 command=$3 args=${4:-null} token=${5-$(bridge_token)}
  local text; text=$(jq -cn --arg token "$token" --argjson id "$id" --arg command "$command" --argjson args "$args" \
    '{token:$token,id:$id,command:$command,args:$args}')
  control "$(jq -cn --arg source "$source" --arg json "$(jq -cn --arg text "$text" '$text')" '{do:"web_message",source:$source,json:$json}')"
  wait_log "select(.call == \"PostWebMessageAsJson\" and (.json | fromjson | .id) == $id)" 10 || { echo "no reply"; return; }
  log_lines "select(.call == \"PostWebMessageAsJson\" and (.json | fromjson | .id) == $id) | .json | fromjson" | head -1
}

# The emissions the shell handed the page's listeners (through ExecuteScript, as on
# Linux), one JSON object a line: {event, payload, targets}.
emissions() {
  log_lines 'select(.call == "ExecuteScript") | .script | capture("^window.__kestrelonDispatch && window.__kestrelonDispatch\\((?<call>.*)\\);$").call | fromjson'
}

# What the shell shows runs in a virtual desktop of a fixed size: a persistent
# wineserver keeps the first display's size for every later one, and windows are
# limited to the screen they are on.
desktop_name=kestrelon-webview-test
desktop_size=${desktop_size:-1800x1300}
use_virtual_desktop() {
  for exe in kestrelon.exe window_probe.exe; do
    wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe\\Explorer" /v Desktop /d "$desktop_name" /f >/dev/null 2>&1
  done
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop_name" /d "$desktop_size" /f >/dev/null 2>&1
}

leave_virtual_desktop() {
  for exe in kestrelon.exe window_probe.exe; do
    wine reg delete "HKCU\\Software\\Wine\\AppDefaults\\$exe" /f >/dev/null 2>&1
  done
  wine reg delete 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop_name" /f >/dev/null 2>&1
}

probe() { wine "$tests_bin/window_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }

# The message boxes on the screen, one JSON line each; "dismiss" answers them with OK.
message_boxes() { probe "${1:-boxes}"; }

# Waits up to $1 s (default 30) for a message box that has its title, and keeps the first
# in $box. The box is read from the look that found it: on CI a second look, right after
# a first one had seen the box, once came back empty.
wait_box() {
  local deadline=$((SECONDS + ${1:-30})) seen=""
  box=""
  while [ $SECONDS -lt $deadline ]; do
    seen="$(message_boxes)"
    box="$(jq -c 'select(.title != "")' 2>/dev/null <<<"$seen" | head -1)"
    [ -n "$box" ] && return 0
    sleep 0.25
  done
  echo "no message box with a title after ${1:-30} s; the last look saw: [$seen]"
  return 1
}

# The main window: visible, minimized, outer and client size in physical pixels.
# The probe prints one line whenever it runs; on a loaded machine a Wine process now and
# then does not start at all, which is no news of the window: it is asked again.
window_info() {
  local said="" attempt
  for attempt in 1 2 3; do
    said="$(probe info "Kestrelon Desktop")"
    [ -n "$said" ] && break
  done
  echo "$said"
}

# Waits up to $1 s for the shell to end; sets $exit_code to its code, or "running".
wait_exit() {
  local deadline=$((SECONDS + ${1:-30}))
  exit_code=running
  while [ $SECONDS -lt $deadline ]; do
    if ! kill -0 "$shell_pid" 2>/dev/null; then
      wait "$shell_pid"; exit_code=$?; shell_pid=""
      return
    fi
    sleep 0.2
  done
}

# Hands "--quit" to the running shell and waits for it to end.
quit_shell() {
  (cd "$install" && timeout 60 wine kestrelon.exe --quit >/dev/null 2>&1)
  wait_exit 40
}

# Makes sure no shell of this test is left, whatever state it is in.
end_shell() {
  [ -n "$shell_pid" ] && kill -0 "$shell_pid" 2>/dev/null || { shell_pid=""; return; }
  (cd "$install" && timeout 30 wine kestrelon.exe --quit >/dev/null 2>&1)
  message_boxes dismiss >/dev/null
  wait_exit 20
  if [ "$exit_code" = running ]; then kill "$shell_pid" 2>/dev/null; wait "$shell_pid" 2>/dev/null; fi
  shell_pid=""
}

cleanup_session() {
  end_shell
  unregister_runtime
  restore_browser
  leave_virtual_desktop
  # KESTRELON_KEEP_TEST_WORK=1 keeps the log and the control file for a look.
  if [ -n "${KESTRELON_KEEP_TEST_WORK:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}

# An installation with the stand-in registered as the installed runtime, its windows on
# the test's virtual desktop.
installed_with_standin() {
  make_installation
  register_runtime
  use_virtual_desktop
}

finish() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}

trap cleanup_session EXIT
