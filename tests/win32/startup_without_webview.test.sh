#!/usr/bin/env bash
# A whole desktop start of the real kestrelon.exe under Wine, which has no WebView2
# Runtime: the engine (node.exe) starts and reports ready, the window cannot be created,
# and the shell says why in one box and in startup-error.txt; a second process then
# hands it "--quit" and it stops its engine in order. Needs WINEPREFIX (scripts/test.sh sets one); runs under its own Xvfb.
set -uo pipefail
build="$1"; fake_engine="$2"
test_screen=1024x768x24
. "$(dirname "$0")/standin_session.sh"
make_installation
# No runtime, whatever a test that registers the stand-in runtime may have left behind.
unregister_runtime
logs="$(dirname "$(startup_error_file)")"
rm -f "$logs/startup-error.txt"

(cd "$install" && KESTRELON_FAKE_SCENARIO=ready KESTRELON_FAKE_RECORD="$(winepath -w "$record")" wine kestrelon.exe) &
shell=$!
for _ in $(seq 120); do [ -s "$logs/startup-error.txt" ] && break; sleep 0.25; done
text="$(cat "$logs/startup-error.txt" 2>/dev/null)"
case "$text" in
  "The WebView2 Runtime is not installed. Install it from Microsoft: https://go.microsoft.com/fwlink/p/?LinkId=2124703")
    echo "ok: startup-error.txt: $text" ;;
  *) echo "FAIL: startup-error.txt holds '$text'"; failures=$((failures + 1)) ;;
esac
grep -q '"event":"start"' "$record" 2>/dev/null && echo "ok: the engine was started" || { echo "FAIL: no engine start"; failures=$((failures + 1)); }
# A second process hands "--quit" to the running one and ends at once; the running
# shell then stops its engine in order and exits, its box still open.
(cd "$install" && timeout 60 wine kestrelon.exe --quit); second=$?
[ "$second" -eq 0 ] && echo "ok: the second launch handed over (exit 0)" || { echo "FAIL: second launch exit $second"; failures=$((failures + 1)); }
for _ in $(seq 40); do kill -0 "$shell" 2>/dev/null || break; sleep 0.25; done
if kill -0 "$shell" 2>/dev/null; then
  echo "FAIL: the running shell did not quit on the handed-over --quit"; failures=$((failures + 1))
else
  echo "ok: the running shell quit on the handed-over --quit"
fi
# Should it still run, dismiss the box (the quit that follows it ends the shell too).
for _ in $(seq 20); do kill -0 "$shell" 2>/dev/null || break; xdotool key Return 2>/dev/null; sleep 0.5; done
if kill -0 "$shell" 2>/dev/null; then echo "FAIL: the shell is still running"; failures=$((failures + 1)); kill "$shell"; fi
wait "$shell"; code=$?
[ "$code" -eq 0 ] && echo "ok: quit in order (exit 0)" || { echo "FAIL: exit code $code"; failures=$((failures + 1)); }
grep -q 'op\\":\\"shutdown' "$record" 2>/dev/null && echo "ok: the engine was asked to stop" || { echo "FAIL: no shutdown request"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
