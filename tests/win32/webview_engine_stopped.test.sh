#!/usr/bin/env bash
# The engine ending on its own while the shell runs, with the real kestrelon.exe and
# node.exe under Wine against the stand-in WebView2 runtime (a test double): the window
# stops trusting the engine's origin at once (every request passes the shell, which
# answers the old origin's with a 403 and no content; bridge calls and navigation off the
# shell's origin are refused), it moves to the shell's own page saying so with the exit
# status, and a handed-over --quit still ends the shell with 0. Then the same when the
# engine ends before the view exists.
# Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
. "$(dirname "$0")/standin_session.sh"

installed_with_standin
redirect_browser
set_close_to_tray true
shell_page="https://kestrelon-shell.invalid/shell-page.html"
stopped="本机控制台已停止 / The local console has stopped"
first() { log_lines "$1" | head -1; }

# The page the window was moved to, as the shell served it when the view loaded it.
check_shell_page() {
  local what=$1 status=$2 document
  document=$(first "select(.event == \"document\" and .uri == \"$shell_page\")")
  check "$what: the page is served at the shell's origin" "$(jq -c '[.filtered, .response.status]' <<<"$document")" '[true,200]'
  check "$what: as HTML" "$(jq -r .response.headers <<<"$document" | tr -d '\r' | grep -c '^Content-Type: text/html; charset=utf-8$')" 1
  check "$what: under the shell's content security policy" \
    "$(jq -r .response.headers <<<"$document" | tr -d '\r' | grep -c "^Content-Security-Policy: default-src 'none'; style-src 'self'; img-src 'self'$")" 1
  local body; body=$(jq -j .response.body <<<"$document")
  check "$what: a whole page" "$(head -1 <<<"$body")" '<!doctype html>'
  check "$what: what happened, then the exit status" "$(grep -o '<p[^>]*>[^<]*</p>' <<<"$body" | paste -sd '|')" \
    "<p>$stopped</p>|<p class=\"en\" lang=\"en\">$status</p>"
  check "$what: no script in it" "$(grep -ci '<script' <<<"$body")" 0
}

# A request the filters decide on, fired by a page: its log line.
resource() {
  control "$(jq -cn --arg uri "$1" '{do:"resource",uri:$uri}')"
  wait_log "select(.event == \"WebResourceRequested\" and .uri == \"$1\")" 10
  log_lines "select(.event == \"WebResourceRequested\" and .uri == \"$1\")" | tail -1
}


engine_exit() { grep -o '"event":"exit","code":[0-9-]*' "$record" 2>/dev/null | head -1 | sed 's/.*://'; }

# 1. The engine ends 8 s after it is ready, with status 3, while the console is shown.
shell_env=(KESTRELON_FAKE_EXIT_AFTER_MS=8000 KESTRELON_FAKE_EXIT_CODE=3)
start_shell
if ! wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' 60; then
  echo "FAIL: the window never reached the engine's origin"; cat "$(log_file)" 2>/dev/null
  cat "$(startup_error_file)" 2>/dev/null; exit 1
fi
origin=$(first 'select(.event == "navigated") | .uri' | tr -d '"')
echo "ok: the window is on the engine's origin $origin"
reply=$(bridge_call "$origin" 1 window.is_maximized)
check "while the engine runs, the console's bridge calls are answered" "$(jq -c .ok <<<"$reply")" true

if ! wait_log "select(.call == \"Navigate\" and .uri == \"$shell_page\")" 30; then
  echo "FAIL: the window was never moved to the shell's page"; cat "$(log_file)"; exit 1
fi
check "the engine ended on its own, with status 3" "$(engine_exit)" 3
check "the engine was never asked to stop" "$(grep -c 'op\\":\\"shutdown' "$record" 2>/dev/null)" 0
# Every request is filtered first, the loads stop, then the move: in that order, once.
check "the calls of the move, in order" \
  "$(log_lines 'select(.call == "AddWebResourceRequestedFilter" or .call == "Stop" or .call == "Navigate") | "\(.call) \(.uri)"' | paste -sd '|')" \
  "\"AddWebResourceRequestedFilter https://kestrelon-shell.invalid/*\"|\"Navigate $origin\"|\"AddWebResourceRequestedFilter *\"|\"Stop $origin\"|\"Navigate $shell_page\""
wait_log "select(.event == \"document\" and .uri == \"$shell_page\")" 10
check "the view is on the shell's page" "$(log_lines 'select(.event == "navigated") | .uri' | tail -1)" "\"$shell_page\""
check_shell_page "the engine ended while shown" "exit status 3"
check "the window is still shown" "$(window_info | jq -c .visible)" true

# The old page's requests never leave the shell: whoever holds the port now sees none.
refused=$(resource "${origin}poll")
check "a request to the engine's old origin: filtered, answered 403" "$(jq -c '[.filtered, .response.status]' <<<"$refused")" '[true,403]'
check "the 403 has no content" "$(jq -c '[.response.content, .response.body]' <<<"$refused")" '[false,""]'
refused=$(resource "https://example.com/tracker.gif")
check "a request to any other site: answered 403" "$(jq -c .response.status <<<"$refused")" 403
served=$(resource "https://kestrelon-shell.invalid/shell.css")
check "the shell page's style sheet is still served" "$(jq -c .response.status <<<"$served")" 200

# Bridge calls are refused from everywhere, the old origin first of all.
reply=$(bridge_call "$origin" 2 window.is_maximized)
check "a bridge call from the old origin is refused" "$(jq -c '[.ok, .error]' <<<"$reply")" \
  '[false,"command not allowed: window.is_maximized"]'
reply=$(bridge_call "$origin" 3 window.close)
check "even close from the old origin is refused" "$(jq -c .ok <<<"$reply")" false
reply=$(bridge_call "$shell_page" 4 window.minimize)
check "a bridge call from the shell's page is refused" "$(jq -c .ok <<<"$reply")" false
check "the window is still shown after them" "$(window_info | jq -c '[.visible, .minimized]')" '[true,false]'

# Navigation: only the shell's origin; nothing goes to the browser, no window opens.
check "a move back to the old origin is refused" "$(navigate "$origin" true)" true
check "a link to another site is refused" "$(navigate "https://example.com/" true)" true
check "a move within the shell's origin is allowed" "$(navigate "$shell_page" false)" false
control '{"do":"new_window","uri":"https://example.net/"}'
wait_log 'select(.event == "NewWindowRequested")' 10
check "a new window: handled, none made" \
  "$(log_lines 'select(.event == "NewWindowRequested") | [.handled, .new_window]' | tail -1)" '[true,false]'
sleep 1
check "nothing was handed to the browser" "$(cat "$opened" 2>/dev/null | wc -l)" 0

quit_shell
check "a handed-over --quit then ends the shell with 0" "$exit_code" 0
check "and the view is closed in order" "$(log_lines 'select(.call == "Close")' | wc -l)" 1

# 2. The engine ends before the view exists (the runtime is slow to make it): the view
# comes with every filter in place and goes straight to the shell's page. A start at
# sign-in, so the window is hidden: it stays so until a later launch shows it.
prepare_channel
control '{"do":"delay","step":"controller","ms":5000}'
shell_env=(KESTRELON_FAKE_EXIT_AFTER_MS=100 KESTRELON_FAKE_EXIT_CODE=7)
launch_shell --startup
if ! wait_log 'select(.event == "navigated")' 60; then
  echo "FAIL: the view never navigated"; cat "$(log_file)" 2>/dev/null; cat "$(startup_error_file)" 2>/dev/null; exit 1
fi
check "before the view: the engine ended on its own, with status 7" "$(engine_exit)" 7
check "before the view: its filters, then one move, to the shell's page" \
  "$(log_lines 'select(.call == "AddWebResourceRequestedFilter" or .call == "Navigate") | "\(.call) \(.uri)"' | paste -sd '|')" \
  "\"AddWebResourceRequestedFilter https://kestrelon-shell.invalid/*\"|\"AddWebResourceRequestedFilter *\"|\"Navigate $shell_page\""
wait_log "select(.event == \"document\" and .uri == \"$shell_page\")" 10
check_shell_page "before the view" "exit status 7"
refused=$(resource "http://127.0.0.1:5173/")
check "before the view: other origins are answered 403" "$(jq -c .response.status <<<"$refused")" 403
check "before the view: the hidden window stays hidden" "$(window_info | jq -c .visible)" false
(cd "$install" && timeout 60 wine kestrelon.exe >/dev/null 2>&1)
for _ in $(seq 50); do [ "$(window_info | jq -c .visible)" = true ] && break; sleep 0.2; done
check "before the view: a later launch shows it" "$(window_info | jq -c .visible)" true
check "before the view: still on the shell's page, moved there once" \
  "$(log_lines 'select(.call == "Navigate") | .uri' | paste -sd ' ')" "\"$shell_page\""
quit_shell
check "before the view: --quit ends the shell with 0" "$exit_code" 0
finish
