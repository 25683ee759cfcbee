#!/usr/bin/env bash
# What a console page can and cannot do through its own scripts, in the real shell with
# the fake engine serving tests/e2e/console_pages/ and a fake default browser: alert and
# confirm show no box, window.print shows no dialog, new-window links and Ctrl or Shift
# clicks do nothing, window.open of a web address goes to the browser from a click and
# not without one, and a download is
# refused without writing anything under HOME. Clicks are real ones, through xdotool.
E2E_LIMIT_SECONDS=150
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
e2e_fake_browser
e2e_window_manager
export KESTRELON_FAKE_PAGES="$KESTRELON_SOURCE_DIR/tests/e2e/console_pages"

requested() { e2e_file_has "$E2E_RECORD" "\"url\":\"$1"; }
opened() { e2e_file_has "$E2E_BROWSER_LOG" "$1"; }
report() { grep -o "\"url\":\"/report?$1[^\"]*" "$E2E_RECORD" | head -n 1 | sed "s/^\"url\":\"\/report?//"; }
click() {  # click X Y [MODIFIER|middle]: a primary-button click at X,Y inside the window
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.2
    if [[ "${3:-}" == middle ]]; then
        xdotool click 2
    elif [[ -n "${3:-}" ]]; then
        xdotool keydown "$3" click 1 keyup "$3"
    else
        xdotool click 1
    fi
}
decoded() { node -e 'console.log(decodeURIComponent(process.argv[1].replace(/\+/g, " ")))' "$1"; }

e2e_start_shell
e2e_wait_until 30 e2e_window_shown "Kestrelon Desktop" || e2e_fail "no main window"
window=$(e2e_window_id "Kestrelon Desktop")

echo "# alert and confirm"
e2e_wait_until 20 requested "/report?alert=" || true
e2e_check "alert and confirm show nothing and their calls are refused" \
    "alert=rejected:command not allowed: dialog.message&confirm=rejected:command not allowed: dialog.confirm&frame=,false" \
    "$(decoded "$(report alert=)")"
sleep 1  # painted by now
import -window root "$E2E_ROOT/after-dialogs.png"
if [[ -n "${E2E_ARTIFACTS:-}" ]]; then mkdir -p "$E2E_ARTIFACTS" && cp "$E2E_ROOT/after-dialogs.png" "$E2E_ARTIFACTS/"; fi

echo "# window.print"
e2e_wait_until 20 requested "/report?print=returned" || true
e2e_check "window.print returns at once" yes "$(requested "/report?print=returned" && echo yes || echo no)"
# The report came after the print call had returned; a dialog would be up by then.
e2e_check "window.print shows no dialog" "" "$(x_search --onlyvisible --name '^Print$' || true)"
import -window root "$E2E_ROOT/after-print.png"
if [[ -n "${E2E_ARTIFACTS:-}" ]]; then mkdir -p "$E2E_ARTIFACTS" && cp "$E2E_ROOT/after-print.png" "$E2E_ARTIFACTS/"; fi

echo "# window.open"
click 125 275
e2e_wait_until 10 opened https://example.com/opened-by-click || true
e2e_check "window.open from a click opens the browser" yes "$(opened opened-by-click && echo yes || echo no)"
# The timer's 300 calls came long before the click's: the browser has none of them.
e2e_check "window.open without a click opens nothing" "" "$(grep opened-by-timer "$E2E_BROWSER_LOG" || true)"

echo "# links that would open a new window"
click 125 75
click 425 75 ctrl
click 425 75 shift
click 725 275  # its own handler stops the click's propagation
click 725 275 middle  # no click event for the page script: WebKit's own new window
# A plain click on a link to another site still goes to the browser; once it is there,
# the clicks before it have been handled too.
click 725 75
e2e_wait_until 10 opened https://example.com/plain || true
e2e_check "a plain click on a link to another site opens the browser" yes "$(opened /plain && echo yes || echo no)"
e2e_check "target _blank, Ctrl and Shift clicks do nothing" "" "$(grep -E '/blank|/modified' "$E2E_BROWSER_LOG" || true)"
e2e_check "a target _blank click the page stops, or a middle click, does nothing" "" \
    "$(grep -E '/stopped-blank' "$E2E_BROWSER_LOG" || true)"

click 425 275
e2e_wait_until 10 requested "/report?page=base" || e2e_fail "the base target page did not load"
sleep 0.5
click 125 75
click 425 75
e2e_wait_until 10 requested "/download\"" || e2e_fail "the download page did not ask for the download"
e2e_check "a link through the base target _blank does nothing" "" "$(grep -E '/base-blank' "$E2E_BROWSER_LOG" || true)"

echo "# downloads"
sleep 2
# The response says no-store, so a copy of it anywhere under HOME is a download's.
e2e_check "the download wrote nothing under HOME" "" \
    "$(grep -rlF dropped-by-the-page "$HOME" 2>/dev/null; find "$HOME" -name 'dropped*' 2>/dev/null)"

timeout 10 "$E2E_EXE" --quit || e2e_fail "the --quit launch ended with $?"
e2e_wait_shell_exit 20
e2e_check "the shell quits with 0" 0 "$E2E_SHELL_EXIT"
e2e_check "the browser was given exactly these" \
    "https://example.com/opened-by-click https://example.com/plain" \
    "$(tr "\n" " " <"$E2E_BROWSER_LOG" | sed "s/ $//")"
e2e_finish
