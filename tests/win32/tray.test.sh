#!/usr/bin/env bash
# The tray on a Wine desktop with a taskbar: the icon appears, a right click opens the
# six-entry menu, choosing "Close to tray" from it toggles the preference and its mark,
# and a left click asks for the window once. Then tray_poke plays the taskbar: of the
# two events of one right click only WM_CONTEXTMENU opens the menu, and an icon lost
# with the taskbar comes back on "TaskbarCreated". Needs WINEPREFIX; runs under its
# own Xvfb.
set -uo pipefail
probe="$1"; poke="$2"
if [ -z "${KESTRELON_UNDER_XVFB:-}" ]; then
  export KESTRELON_UNDER_XVFB=1
  exec "$(dirname "$0")/../../scripts/with_display.sh" -s '-screen 0 1024x768x24' bash "$0" "$@"
fi
work="$(mktemp -d)"; trap 'kill $desktop 2>/dev/null; rm -rf "$work"' EXIT
out="$work/out.txt"; mkdir -p "$work/appdata"
failures=0
# The probe on a desktop of its own. Under load Wine now and then fails to start it
# ("ShellExecuteEx failed: Internal error.") and no icon ever comes: it is started again
# then, three times at most.
start_probe() {
  local attempt
  for attempt in 1 2 3; do
    wine explorer /desktop=kestrelon-tray-test,1024x700 "$probe" "$(winepath -w "$out")" "$(winepath -w "$work/appdata")" \
      >"$work/explorer.txt" 2>&1 &
    desktop=$!
    for _ in $(seq 120); do
      grep -q ready "$out" 2>/dev/null && return 0
      grep -q "ShellExecuteEx failed" "$work/explorer.txt" && break
      sleep 0.25
    done
    echo "# the probe did not start (attempt $attempt): $(tr '\r\n' '  ' <"$work/explorer.txt")"
    kill "$desktop" 2>/dev/null; wait "$desktop" 2>/dev/null
  done
  return 1
}
start_probe || { echo "FAIL: the probe never started"; failures=1; }
lines() { tr -d '\r' < "$out"; }  # the probe writes Windows line ends
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi; }
# The icon: the first pixel of its light green in the taskbar's right end.
icon_position() {
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop 200x20+824+680 +repage txt:- | awk -F'[,: ]+' 'tolower($0) ~ /#d3eaab/ {print $1+824, $2+680; exit}'
}
# Waits up to five seconds for the icon to be shown (yes) or gone (no).
icon_shown() {
  local p
  for _ in $(seq 20); do
    p=$(icon_position)
    if [ -n "$p" ] && [ "$1" = yes ]; then echo yes; return; fi
    if [ -z "$p" ] && [ "$1" = no ]; then echo no; return; fi
    sleep 0.25
  done
  [ -n "$p" ] && echo yes || echo no
}
# One request to tray_poke, run on the tray's desktop; prints its answer.
poke() {
  rm -f "$work/poke.txt"
  timeout 30 wine explorer /desktop=kestrelon-tray-test "$poke" "$(winepath -w "$work/poke.txt")" "$1"
  for _ in $(seq 40); do [ -s "$work/poke.txt" ] && break; sleep 0.25; done
  tr -d '\r' < "$work/poke.txt" 2>/dev/null
}
# Asks tray_poke until the menu is in the state given ("menu open", "no menu"), for up
# to five seconds; prints the last answer.
menu_becomes() {
  local answer
  for _ in $(seq 10); do answer=$(poke menu); [ "$answer" = "$1" ] && break; sleep 0.5; done
  echo "$answer"
}
pos=""
for _ in $(seq 20); do pos=$(icon_position); [ -n "$pos" ] && break; sleep 0.25; done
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

# The posted events open the menu at the pointer: keep it away from where it clicks.
xdotool mousemove 900 400
check "the tray's window is found" "$(poke post-rbuttonup)" posted
sleep 1
check "WM_RBUTTONUP alone opens no menu" "$(poke menu)" "no menu"
xdotool mousemove 300 200 click 1 mousemove 900 400; sleep 0.5  # closes a menu opened all the same
check "the tray takes WM_CONTEXTMENU" "$(poke post-contextmenu)" posted
check "WM_CONTEXTMENU opens the menu" "$(menu_becomes "menu open")" "menu open"
check "at the point the taskbar gives, not at the pointer" "$(poke menu-position)" "600,350"
xdotool mousemove 300 200 click 1
check "a click beside it closes it" "$(menu_becomes "no menu")" "no menu"

check "the icon is removed as a restarting taskbar loses it" "$(poke remove)" removed
check "the icon is gone" "$(icon_shown no)" no
check "TaskbarCreated is broadcast" "$(poke taskbar-created)" broadcast
check "the icon is back" "$(icon_shown yes)" yes
echo "$(( failures == 0 ? 1 : 0 )) passed, $(( failures > 0 ? 1 : 0 )) failed"
[ "$failures" -eq 0 ]
