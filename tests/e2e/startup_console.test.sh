# A good start: the console page in the window, a stale startup-error.txt removed, a
# second launch handing over and ending with 0, and a forwarded --quit ending the first
# instance in order.
source "$(dirname "$0")/lib/session.sh"
e2e_session "$@"
e2e_make_install
e2e_fake_browser

mkdir -p "$E2E_LOG_DIR"
printf 'timed out waiting on channel' >"$E2E_LOG_DIR/startup-error.txt"

started_ns=$(date +%s%N)
e2e_start_shell
e2e_wait_until 30 e2e_window_shown "Kestrelon Desktop" ||
    e2e_fail "no main window; stderr: $(cat "$E2E_ROOT/shell.stderr")"
e2e_wait_until 15 e2e_file_has "$E2E_RECORD" '"event":"http","method":"GET","url":"/"' ||
    e2e_fail "the window never loaded the console page"
e2e_note "exec to console page requested: $((($(date +%s%N) - started_ns) / 1000000)) ms"
[[ ! -e "$E2E_LOG_DIR/startup-error.txt" ]] || e2e_fail "the stale startup-error.txt is still there"
# The engine's own origin stays in the window; nothing goes to the browser.
[[ ! -e "$E2E_BROWSER_LOG" ]] || e2e_fail "the browser was asked to open: $(cat "$E2E_BROWSER_LOG")"
[[ -e "$E2E_LOG_DIR/engine.log" ]] || e2e_fail "no engine.log"

# The page has painted: a frameless 1150 x 790 window on the dark background, with text.
# Its first paint follows the request by a moment, and by seconds on a busy machine.
window=$(e2e_window_id "Kestrelon Desktop")
shot="$E2E_ROOT/console.png"
colours=0
painted() {
    import -window "$window" "$shot" 2>/dev/null || return 1
    colours=$(identify -format '%k' "$shot")
    ((colours > 8))
}
e2e_wait_until 20 painted || e2e_fail "the window looks empty ($colours colours)"
size=$(identify -format '%wx%h' "$shot")
e2e_note "main window $size, $colours colours"
[[ "$size" == 1150x790 ]] || e2e_fail "the window is $size, not 1150x790"
background=$(convert "$shot" -format '%[pixel:p{600,500}]' info:)
[[ "$background" == "srgb(11,16,23)" ]] || e2e_fail "the page background is $background, not #0b1017"
if [[ -n "${E2E_ARTIFACTS:-}" ]]; then mkdir -p "$E2E_ARTIFACTS" && cp "$shot" "$E2E_ARTIFACTS/console.png"; fi

# A second launch hands its arguments over and ends at once with 0, without a second engine.
first=$E2E_SHELL_PID
starts_before=$(grep -c '"event":"start"' "$E2E_RECORD")
timeout 10 "$E2E_EXE" --some-argument || e2e_fail "the second launch ended with $?"
(( $(grep -c '"event":"start"' "$E2E_RECORD") == starts_before )) || e2e_fail "the second launch started an engine"
kill -0 "$first" || e2e_fail "the first instance ended"

# A forwarded --quit stops the engine through the channel, then the first instance exits 0.
timeout 10 "$E2E_EXE" --quit || e2e_fail "the --quit launch ended with $?"
E2E_SHELL_PID=$first
e2e_wait_shell_exit 15
((E2E_SHELL_EXIT == 0)) || e2e_fail "the first instance ended with $E2E_SHELL_EXIT"
e2e_file_has "$E2E_RECORD" '\"op\":\"shutdown\"' || e2e_fail "the engine was not asked to stop"
[[ ! -e "$E2E_LOG_DIR/startup-error.txt" ]] || e2e_fail "a good run wrote startup-error.txt"
echo ok
