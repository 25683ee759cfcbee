#!/usr/bin/env bash
# The tray on a Wine desktop with a taskbar: the icon appears, a right click opens the
# six-entry menu, choosing "Close to tray" from it toggles the preference and its mark,
# and a left click asks for the window once. Needs WINEPREFIX; runs under its own Xvfb.
set -uo pipefail
probe="$1"
if [ -z "${KESTRELON_UNDER_XVFB:-}" ]; then
  export KESTRELON_UNDER_XVFB=1
  exec xvfb-run -a -s '-screen 0 1024x768x24' bash "$0" "$@"
fi
work="$(mktemp -d)"; trap 'kill $desktop 2>/dev/null; rm -rf "$work"' EXIT
out="$work/out.txt"; mkdir -p "$work/appdata"
wine explorer /desktop=kestrelon-tray-test,1024x700 "$probe" "$(winepath -w "$out")" "$(winepath -w "$work/appdata")" &
desktop=$!
for _ in $(seq 120); do grep -q ready "$out" 2>/dev/null && break; sleep 0.25; done
failures=0
lines() { tr -d '\r' < "$out"; }  # the probe writes Windows line ends
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi; }
# The icon: the first pixel of its light green in the taskbar's right end.
pos=""
for _ in $(seq 20); do
  import -window root "$work/screen.png"
  pos=$(convert "$work/screen.png" -crop 200x20+824+680 +repage txt:- | awk -F'[,: ]+' 'tolower($0) ~ /#d3eaab/ {print $1+824, $2+680; exit}')
  [ -n "$pos" ] && break; sleep 0.25
done
check "the icon is in the notification area" "$([ -n "$pos" ] && echo yes)" yes
if [ -n "$pos" ]; then
  set -- $pos; x=$(( $1 + 4 )); y=$(( $2 + 4 ))
  xdotool mousemove "$x" "$y" click 3; sleep 1
  xdotool key Down Down Return; sleep 1
  check "the menu's second entry toggles close to tray" "$(lines | grep -c '^menu tray$')" 1
  check "close to tray is now off" "$(lines | grep -c '^state close_to_tray=0')" 1
  check "the preference file" "$(cat "$work/appdata/close-to-tray" 2>/dev/null)" false
  check "a right click asks for no window" "$(lines | grep -c '^window show$')" 0
  xdotool mousemove "$x" "$y" click 1; sleep 1
  check "one left click, one show" "$(lines | grep -c '^window show$')" 1
fi
echo "$(( failures == 0 ? 1 : 0 )) passed, $(( failures > 0 ? 1 : 0 )) failed"
[ "$failures" -eq 0 ]
