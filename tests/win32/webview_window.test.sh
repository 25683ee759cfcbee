#!/usr/bin/env bash
# The whole window path of the real kestrelon.exe and node.exe under Wine, against the
# stand-in WebView2 runtime (a test double) registered where a real runtime registers:
# the start reaches the engine's origin with the fixed settings; bridge calls, links,
# new windows and the shell's own origin are decided as the permission table and the
# navigation rules say; COM handlers answer only for themselves and are freed when the
# window goes; closing from the page hides or quits as the preference says.
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"; source_dir="$3"
. "$(dirname "$0")/standin_session.sh"

installed_with_standin
redirect_browser
set_close_to_tray true
start_shell
if ! wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60; then
  echo "FAIL: the window never reached the engine's origin"; cat "$(log_file)" 2>/dev/null
  cat "$(startup_error_file)" 2>/dev/null; exit 1
fi
origin=$(log_lines 'select(.event == "navigated") | .uri' | head -1 | tr -d '"')
echo "ok: window created on the engine's origin $origin"

# The start: the runtime found by the lookup, the view's fixed settings.
first() { log_lines "$1" | head -1; }
check "the installed runtime, per machine" "$(first 'select(.call == "CreateWebViewEnvironmentWithOptionsInternal") | .runtime_kind')" 0
check "COM is a single-threaded apartment" "$(first 'select(.call == "CreateWebViewEnvironmentWithOptionsInternal") | .apartment')" '"sta"'
check "developer tools off" "$(first 'select(.call == "put_AreDevToolsEnabled") | .value')" false
check "default context menus left on" "$(first 'select(.call == "put_AreDefaultContextMenusEnabled") | .value')" true
check "no host objects" "$(first 'select(.call == "put_AreHostObjectsAllowed") | .value')" false
check "the page background #0b1017, opaque" \
  "$(first 'select(.call == "put_DefaultBackgroundColor") | [.a, .r, .g, .b] | join(",")')" '"255,11,16,23"'
check "the bridge added at document creation" "$(first 'select(.call == "AddScriptToExecuteOnDocumentCreated") | .defines_bridge')" true
# One script at document creation: the bridge (the window core's script, with this
# window's token and the WebView2 channel), then the dialog and the opener page scripts
# after it, each whole, in that order (the texts as the sources hold them).
check "one script added at document creation" "$(log_lines 'select(.call == "AddScriptToExecuteOnDocumentCreated")' | wc -l)" 1
first 'select(.call == "AddScriptToExecuteOnDocumentCreated") | .script' | jq -j . >"$work/added-script"
check "the bridge knows a token of 128 bits" "$(bridge_token | grep -c '^[0-9a-f]\{32\}$')" 1
check "the bridge posts through the WebView2 channel" "$(grep -c 'var postToChannel = channel.postMessage.bind(channel);' "$work/added-script")" 1
perl -0777 -ne 'print "$1\0" while /R"JS\((.*?)\)JS"/sg' "$source_dir/src/config/page_scripts.cpp" >"$work/sources"
mapfile -d '' script_parts <"$work/sources"
check "the sources hold two page scripts" "${#script_parts[@]}" 2
printf '\n%s\n%s' "${script_parts[0]}" "${script_parts[1]}" >"$work/expected-tail"
check "the dialog and the opener scripts follow the bridge" \
  "$(tail -c "$(wc -c <"$work/expected-tail")" "$work/added-script" | cmp -s - "$work/expected-tail" && echo same)" same
check "the shell's origin filtered" "$(first 'select(.call == "AddWebResourceRequestedFilter") | .uri')" '"https://kestrelon-shell.invalid/*"'
check "the view fills the 1150 × 790 inner size at 96 dpi" \
  "$(log_lines 'select(.call == "put_Bounds") | "\(.right - .left)x\(.bottom - .top)"' | tail -1)" '"1150x790"'

# (Wine's desktop may add its taskbar after the window opened: the middle of the whole
# display counts too.)
check "the window opens in the middle of its display" "$(window_info | jq -c '
  def centred($area): .position[0] - $area[0] == (($area[2] - $area[0] - .window[0]) / 2 | floor) and
                      .position[1] - $area[1] == (($area[3] - $area[1] - .window[1]) / 2 | floor);
  if centred(.work) or centred(.screen) then "centred" else . end')" '"centred"'
check "the window keeps its minimum of 480 × 500" "$(probe resize "Kestrelon Desktop" 100 100 | jq -c .client)" '[480,500]'
probe resize "Kestrelon Desktop" 1160 800 >/dev/null

# Bridge calls: the console may call its nine operations; nothing else may.
reply=$(bridge_call "$origin" 1 window.is_maximized)
check "is_maximized from the console" "$(jq -c '[.ok, .value]' <<<"$reply")" '[true,false]'
reply=$(bridge_call "${origin}components?x=1#top" 2 window.set_theme '{"theme":"dark"}')
check "set_theme from a console page with a query and fragment" "$(jq -c .ok <<<"$reply")" true
reply=$(bridge_call "$origin" 3 dialog.message '{"message":"hi"}')
check "a facility's command from the console is refused" "$(jq -c '[.ok, .error]' <<<"$reply")" \
  '[false,"command not allowed: dialog.message"]'
reply=$(bridge_call "https://example.com/" 4 window.is_maximized)
check "another site is refused" "$(jq -c '[.ok, .error]' <<<"$reply")" '[false,"command not allowed: window.is_maximized"]'
reply=$(bridge_call "${origin/127.0.0.1/localhost}" 5 window.minimize)
check "the console by the name localhost is refused" "$(jq -c .ok <<<"$reply")" false
reply=$(bridge_call "https://kestrelon-shell.invalid/index.html" 6 window.minimize)
check "the shell's own origin is refused" "$(jq -c .ok <<<"$reply")" false

# Events: the page's title bar hears of the window being maximised and resized, once
# each, through the same dispatch as on Linux: {event, payload, targets: [[callback, listener]]}.
reply=$(bridge_call "$origin" 7 event.listen '{"event":"window.maximized-changed","handler":1}')
check "listening from the console" "$(jq -c '[.ok, (.value | type)]' <<<"$reply")" '[true,"number"]'
maximized_listener=$(jq -c .value <<<"$reply")
bridge_call "$origin" 8 event.listen '{"event":"window.resized","handler":2}' >/dev/null
events() { emissions | jq -c --arg event "$1" 'select(.event == $event) | .payload'; }
bridge_call "$origin" 9 window.toggle_maximize >/dev/null
for _ in $(seq 50); do events window.maximized-changed | grep -q true && break; sleep 0.2; done
bridge_call "$origin" 10 window.toggle_maximize >/dev/null
for _ in $(seq 50); do events window.maximized-changed | grep -q false && break; sleep 0.2; done
check "maximised, then restored" "$(events window.maximized-changed | paste -sd ' ')" '{"maximized":true} {"maximized":false}'
check "each emission names the page's callback and its listener" \
  "$(emissions | jq -c 'select(.event == "window.maximized-changed") | .targets' | sort -u)" "[[1,$maximized_listener]]"
check "resized with the maximised window and back, in logical pixels" "$(events window.resized | tail -1)" \
  "$(window_info | jq -c '{height: .client[1], width: .client[0]}')"
check "a size for the maximised window too" \
  "$(events window.resized | jq -s --argjson restored "$(window_info | jq -c '.client[0]')" 'map(.width) | max > $restored')" true
while IFS='|' read -r args want; do
  reply=$(bridge_call "$origin" 11 event.listen "$args")
  check "listening needs an event name and a callback: $args" "$(jq -c '[.ok, .error]' <<<"$reply")" "$want"
done <<'ROWS'
null|[false,"event.listen needs an event name and a handler"]
{"event":"","handler":3}|[false,"event.listen needs an event name and a handler"]
ROWS
# Only the top document's script knows the token: a message without it (a frame's own
# script posting to the channel) is refused like a forbidden call.
reply=$(bridge_call "$origin" 12 window.minimize null "")
check "a message without the token is refused" "$(jq -c '[.ok, .error]' <<<"$reply")" '[false,"command not allowed: window.minimize"]'

# Arguments are read as on Linux: what is not a colour or a theme is refused, not guessed.
id=20
while IFS='|' read -r command args want; do
  id=$((id + 1))
  reply=$(bridge_call "$origin" "$id" "$command" "$args")
  check "$command $args" "$(jq -c '[.ok, .error]' <<<"$reply")" "$want"
done <<'ROWS'
window.set_background_color|{"r":11,"g":16}|[false,"missing colour channel b"]
window.set_background_color|{"r":11,"g":16,"b":256}|[false,"colour channel out of range: b"]
window.set_background_color|{"r":-1,"g":16,"b":23}|[false,"colour channel out of range: r"]
window.set_background_color|{"r":11,"g":16,"b":23}|[true,null]
window.set_theme|{"theme":"banana"}|[false,"theme must be \"light\", \"dark\" or null"]
window.set_theme|{"theme":"system"}|[true,null]
ROWS

# Navigation: the engine's origin stays, another site goes to the browser, the rest nowhere.
check "a link within the console" "$(navigate "${origin}components" true)" false
check "a link to another site is refused" "$(navigate "https://example.com/docs" true)" true
check "a scripted move to another site is refused" "$(navigate "https://example.org/" false)" true
check "a file: address is refused" "$(navigate "file:///C:/windows/win.ini" true)" true
new_window() {  # new_window URI USER: a page asks for a window, with a user gesture or without
  control "$(jq -cn --arg uri "$1" --argjson user "$2" '{do:"new_window",uri:$uri,user:$user}')"
  wait_log "select(.event == \"NewWindowRequested\" and .uri == \"$1\")" 10
  log_lines "select(.event == \"NewWindowRequested\" and .uri == \"$1\") | [.handled, .new_window]" | tail -1
}
check "a new window without a gesture: handled, none made" "$(new_window "https://example.net/popup" false)" '[true,false]'
check "a new window for a web address: handled, none made" "$(new_window "https://example.net/page" true)" '[true,false]'
check "a new window for about:blank: handled, none made" "$(new_window "about:blank" true)" '[true,false]'
for _ in $(seq 50); do [ "$(cat "$opened" 2>/dev/null | wc -l)" -ge 2 ] && break; sleep 0.2; done
check "the browser got exactly the two web addresses the user asked for" \
  "$(tr -d '\r' <"$opened" 2>/dev/null | sort | paste -sd ' ')" "https://example.com/docs https://example.net/page"

# The shell's own origin: its embedded files, with the policy and the right types.
resource() {
  control "$(jq -cn --arg uri "$1" '{do:"resource",uri:$uri}')"
  wait_log "select(.event == \"WebResourceRequested\" and .uri == \"$1\")" 10
  log_lines "select(.event == \"WebResourceRequested\" and .uri == \"$1\")" | tail -1
}
served=$(resource "https://kestrelon-shell.invalid/index.html")
check "index.html: 200" "$(jq -c .response.status <<<"$served")" 200
check "index.html: the HTML type" "$(jq -r .response.headers <<<"$served" | grep -c '^Content-Type: text/html')" 1
check "index.html: the content security policy" \
  "$(jq -r .response.headers <<<"$served" | tr -d '\r' | grep -c "^Content-Security-Policy: default-src 'none'; style-src 'self'; img-src 'self'$")" 1
check "index.html: the file as it is in shell/" "$(jq -j .response.body <<<"$served" | cmp -s - "$source_dir/shell/index.html" && echo same)" same
served=$(resource "https://kestrelon-shell.invalid/shell.css?v=1")
check "shell.css: the CSS type" "$(jq -r .response.headers <<<"$served" | grep -c '^Content-Type: text/css')" 1
check "shell.css: the file as it is in shell/" "$(jq -j .response.body <<<"$served" | cmp -s - "$source_dir/shell/shell.css" && echo same)" same
served=$(resource "https://kestrelon-shell.invalid/no/such/page")
check "an unknown path is the splash page" "$(jq -j .response.body <<<"$served" | cmp -s - "$source_dir/shell/index.html" && echo same)" same
served=$(resource "https://example.com/shell.css")
check "other sites are not the shell's to serve" "$(jq -c .filtered <<<"$served")" false

# COM by the rules: every handler answers for IUnknown and itself, and for nothing else.
check "handlers answer for IUnknown" "$(log_lines 'select(has("qi_unknown")) | .qi_unknown' | sort -u | paste -sd ' ')" true
check "handlers answer for their own interface" "$(log_lines 'select(has("qi_own")) | .qi_own' | sort -u | paste -sd ' ')" true
check "handlers refuse any other interface" "$(log_lines 'select(has("qi_other")) | .qi_other' | sort -u | paste -sd ' ')" false
check "completion handlers are freed once the runtime lets go" \
  "$(log_lines 'select(.call | tostring | endswith("completion handler released")) | .released_to' | sort -u | paste -sd ' ')" 0

# Closing from the page with close-to-tray on: the window hides, the shell keeps running.
reply=$(bridge_call "$origin" 40 window.close)
check "close from the page is answered" "$(jq -c .ok <<<"$reply")" true
wait_log 'select(.call == "put_IsVisible" and .value == false)' 10
check "close-to-tray on: the window is hidden" "$(window_info | jq -c .visible)" false
check "close-to-tray on: the view is told so" "$(log_lines 'select(.call == "put_IsVisible") | .value' | tail -1)" false
sleep 1
check "close-to-tray on: the shell still runs" "$(kill -0 "$shell_pid" 2>/dev/null && echo running)" running

# Quitting removes every event token and closes the view; each handler is then freed.
quit_shell
check "the handed-over --quit ends the shell in order" "$exit_code" 0
check "every event token removed" "$(log_lines 'select(.call | tostring | startswith("remove_")) | .known' | sort -u | paste -sd ' ')" true
check "seven event handlers removed" "$(log_lines 'select(.call | tostring | startswith("remove_"))' | wc -l)" 7
check "removed handlers are freed" "$(log_lines 'select(.call | tostring | startswith("remove_")) | .released_to' | sort -u | paste -sd ' ')" 0
check "the view was closed" "$(log_lines 'select(.call == "Close")' | wc -l)" 1
check "nothing was left registered when it closed" "$(first 'select(.call == "view closed") | .events_still_registered')" 0
check "the engine was asked to stop" "$(grep -c 'op\\":\\"shutdown' "$record" 2>/dev/null)" 1

# Closing from the page with close-to-tray off: the shell quits through the engine's shutdown.
set_close_to_tray false
start_shell
wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60
origin=$(log_lines 'select(.event == "navigated") | .uri' | head -1 | tr -d '"')
bridge_call "$origin" 1 window.close >/dev/null
wait_exit 40
check "close-to-tray off: close from the page quits (exit 0)" "$exit_code" 0
check "close-to-tray off: the engine was asked to stop" "$(grep -c 'op\\":\\"shutdown' "$record" 2>/dev/null)" 1

# A packager's WebView2Loader.dll beside the executable is used instead of any lookup
# (here a copy of the stand-in, which has the loader's export too).
unregister_runtime
cp "$tests_bin/standin-webview2/EmbeddedBrowserWebView.dll" "$install/WebView2Loader.dll"
set_close_to_tray true
start_shell
check "with a loader beside the executable: the window reaches the engine" \
  "$(wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60 && echo yes)" yes
check "the loader's entry is called, with no runtime folder" \
  "$(log_lines 'select(.call == "CreateCoreWebView2EnvironmentWithOptions") | .browser_folder')" '""'
quit_shell
check "with a loader: quits in order" "$exit_code" 0
finish
