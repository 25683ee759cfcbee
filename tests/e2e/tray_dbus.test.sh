#!/usr/bin/env bash
# The tray over D-Bus: a fake StatusNotifierWatcher on a private session bus, the real
# tray and menu handlers in tray_probe, checked and clicked with gdbus; the menu the item
# pops up itself is read through the accessibility bus and clicked with xdotool, and an
# XEmbed tray (trayer) on the same display shows the fallback icon while no watcher is
# there or the one there refuses the item.
set -euo pipefail

BUILD="${KESTRELON_BUILD_DIR:?}"
SOURCE="${KESTRELON_SOURCE_DIR:?}"
source "$SOURCE/tests/e2e/lib/own_processes.sh"
source "$SOURCE/tests/e2e/lib/x_windows.sh"
PROBE="$BUILD/tests/tray_probe"
WATCHER="$SOURCE/tests/e2e/tools/fake_status_notifier_watcher.py"
PY=/usr/bin/python3  # the system Python, which has python3-gi

if [[ -z "${TRAY_TEST_INNER:-}" ]]; then
  export TRAY_TEST_INNER=1
  exec timeout 240 "$SOURCE/scripts/with_display.sh" -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$0" "$@"
fi

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  local status=$?
  set +e
  stop_own "${PIDS[@]}"
  remove_tree "$WORK"
  exit "$status"
}
trap cleanup EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # GTK's own allocations live until exit

failures=0
check() {  # check <description> <expected> <actual>
  if [[ "$2" == "$3" ]]; then
    echo "ok   $1"
  else
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1))
  fi
}

wait_for_line() {  # wait_for_line <file> <line> [seconds]
  local deadline=$((SECONDS + ${3:-10}))
  until grep -qxF -- "$2" "$1" 2>/dev/null; do
    if ((SECONDS >= deadline)); then echo "timed out waiting for '$2' in $1:"; cat "$1"; return 1; fi
    sleep 0.05
  done
}

start_watcher() {  # start_watcher <how many have been ready by then> [--refuse]
  "$PY" "$WATCHER" "${@:2}" >> "$WORK/watcher.out" 2>&1 &
  WATCHER_PID=$!
  PIDS+=("$WATCHER_PID")
  wait_for_count "$WORK/watcher.out" "watcher ready" "$1"
}

wait_for_count() {  # wait_for_count <file> <line> <count>: until the line appears <count> times
  local deadline=$((SECONDS + 10))
  until (( $(grep -cxF -- "$2" "$1" || true) >= $3 )); do
    if ((SECONDS >= deadline)); then echo "timed out waiting for '$2' x$3 in $1:"; cat "$1"; return 1; fi
    sleep 0.05
  done
}

wait_until() {  # wait_until <seconds> <command...>
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS >= deadline)) && return 1
    sleep 0.1
  done
}

# The XEmbed fallback's icon: the plug window GtkStatusIcon names after the tray id.
xembed_icon() { x_search --onlyvisible --classname '^kestrelon$' 2>/dev/null | head -1; }
xembed_shown() { [[ -n "$(xembed_icon)" ]]; }
xembed_hidden() { [[ -z "$(xembed_icon)" ]]; }

trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true > "$WORK/trayer.log" 2>&1 &
PIDS+=($!)
start_watcher 1

# Starts the probe; sets ITEM (bus name), OBJ (item path), MENU (menu path), OUT (its output).
start_probe() {  # start_probe <name> <probe arguments...>
  OUT="$WORK/$1.out"; shift
  local before; before=$(grep -c '^registered ' "$WORK/watcher.out" || true)
  "$PROBE" "$@" > "$OUT" 2> "$OUT.err" &
  PROBE_PID=$!
  PIDS+=("$PROBE_PID")
  wait_for_line "$OUT" "ready"
  local deadline=$((SECONDS + 10))
  until (( $(grep -c '^registered ' "$WORK/watcher.out" || true) > before )); do
    if ((SECONDS >= deadline)); then echo "the item never registered"; cat "$WORK/watcher.out" "$OUT.err"; exit 1; fi
    sleep 0.05
  done
  read -r _ ITEM OBJ < <(grep '^registered ' "$WORK/watcher.out" | tail -1)
  MENU=$(prop Menu | sed -E "s/^\(<objectpath '([^']+)'>,\)$/\1/")
}

prop() { gdbus call --session -d "$ITEM" -o "$OBJ" -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"; }

# One line per menu entry: label|type|enabled|toggle-type|toggle-state, and the ids in $WORK/ids.
layout() {
  gdbus call --session -d "$ITEM" -o "$MENU" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' |
    "$PY" "$SOURCE/tests/e2e/tools/dbusmenu_layout.py" "$WORK/ids"
}

click() {  # click <label>
  local id; id=$(grep -F -- "$1=" "$WORK/ids" | cut -d= -f2)
  gdbus call --session -d "$ITEM" -o "$MENU" -m com.canonical.dbusmenu.Event -- "$id" clicked '<0>' 0 > /dev/null
}

OPEN="打开 Kestrelon / Open"
TRAY="关闭窗口时留在托盘 / Close to tray"
STARTUP="登录时启动 / Start at sign-in"
UPDATE="检查 Kestrelon 更新 / Check for updates"
QUIT="退出 / Quit"
DATA="$WORK/data/com.kestrelon.desktop"
ENTRY="$XDG_CONFIG_HOME/autostart/com.kestrelon.desktop.desktop"

echo "# first start: no preference file, no sign-in entry"
# Run from a folder whose name needs the Exec key's quoting: a space, "$" and "%".
ODD="$WORK/odd dir \$HOME %x"
mkdir -p "$ODD" && cp "$PROBE" "$ODD/tray_probe"
PROBE="$ODD/tray_probe"
start_probe first "$DATA"
check "Id" "(<'kestrelon'>,)" "$(prop Id)"
check "Title" "(<'Kestrelon'>,)" "$(prop Title)"
check "Status" "(<'Active'>,)" "$(prop Status)"
check "Category" "(<'ApplicationStatus'>,)" "$(prop Category)"
check "ItemIsMenu: hosts send a left click as Activate" "(<false>,)" "$(prop ItemIsMenu)"
check "ToolTip" "(<('', @a(iiay) [], 'Kestrelon', '')>,)" "$(prop ToolTip)"
check "no icon name: the image is in the pixmaps" "(<''>,)" "$(prop IconName)"
# Every size is the application icon drawn at that size: the transparent rounded corner,
# the opaque light band inside the square's left edge, bytes in the order A, R, G, B.
pixmaps=$("$PY" "$SOURCE/tests/e2e/tools/status_notifier_read.py" pixmaps "$ITEM" "$OBJ" | awk '{
  split($1, size, "x"); split($3, corner, ","); split($4, side, ",")
  light = side[1] == 255 && (side[2] - 211)^2 <= 24^2 && (side[3] - 234)^2 <= 24^2
  print $1, ($2 == size[1] * size[2] * 4 && corner[1] == 0 && light) ? "ok" : "wrong: " $0 }')
check "IconPixmap at several sizes" "16x16 ok
22x22 ok
24x24 ok
32x32 ok
48x48 ok
64x64 ok
128x128 ok" "$pixmaps"
check "the XEmbed icon stays hidden while the item is registered" "" "$(xembed_icon)"
check "menu layout" "$OPEN|standard|true||
$TRAY|standard|true|checkmark|1
$STARTUP|standard|true|checkmark|0
$UPDATE|standard|true||
|separator|true||
$QUIT|standard|true||" "$(layout)"

"$PY" "$SOURCE/tests/e2e/tools/status_notifier_read.py" signals "$ITEM" > "$WORK/signals.out" 2>&1 &
PIDS+=($!)
wait_for_line "$WORK/signals.out" "watching"
layout > /dev/null
TRAY_ID=$(grep -F -- "$TRAY=" "$WORK/ids" | cut -d= -f2)
click "$TRAY"
wait_for_line "$OUT" "state close_to_tray=0 sign_in=0"
wait_until 5 grep -qF "ItemsPropertiesUpdated ([($TRAY_ID, {'toggle-state': <0>})]" "$WORK/signals.out" || true
check "the new mark is announced" "ItemsPropertiesUpdated ([($TRAY_ID, {'toggle-state': <0>})], [])" \
  "$(grep ItemsPropertiesUpdated "$WORK/signals.out" | head -1)"
check "close to tray off: mark" "0" "$(layout | grep -F "$TRAY" | cut -d'|' -f5)"
check "close to tray off: file" "false" "$(cat "$DATA/close-to-tray")"
click "$TRAY"
wait_for_line "$OUT" "state close_to_tray=1 sign_in=0"
check "close to tray on again: file" "true" "$(cat "$DATA/close-to-tray")"
check "no temporary file left" "no" "$([[ -e "$DATA/close-to-tray.tmp" ]] && echo yes || echo no)"

click "$STARTUP"
wait_for_line "$OUT" "state close_to_tray=1 sign_in=1"
check "sign-in on: mark" "1" "$(layout | grep -F "$STARTUP" | cut -d'|' -f5)"
check "sign-in on: Exec, quoted and escaped" "Exec=\"$WORK/odd dir \\\\\$HOME %%x/tray_probe\" --startup" \
  "$(grep '^Exec=' "$ENTRY")"
click "$STARTUP"
wait_for_line "$OUT" "state close_to_tray=1 sign_in=0"
check "sign-in off: entry removed" "no" "$([[ -e "$ENTRY" ]] && echo yes || echo no)"
check "sign-in off: mark" "0" "$(layout | grep -F "$STARTUP" | cut -d'|' -f5)"

# A toggle that cannot write: the old mark comes back and the system's text is shown.
mkdir -p "$DATA/close-to-tray.tmp"
click "$TRAY"
wait_for_line "$OUT" "dialog Is a directory (os error 21)"
check "failed toggle keeps the mark" "1" "$(layout | grep -F "$TRAY" | cut -d'|' -f5)"
check "failed toggle keeps the file" "true" "$(cat "$DATA/close-to-tray")"
rmdir "$DATA/close-to-tray.tmp"

since() { tail -n +$(($1 + 1)) "$OUT" | tr '\n' ' ' | sed 's/ $//'; }
item_call() { gdbus call --session -d "$ITEM" -o "$OBJ" -m "org.kde.StatusNotifierItem.$1" -- "${@:2}" > /dev/null; }

# A left click on the icon reaches the item as Activate: an icon event that brings the
# window back. A middle click (SecondaryActivate) is another icon event and does nothing.
lines_before=$(wc -l < "$OUT")
item_call SecondaryActivate 0 0
item_call Activate 0 0
wait_for_count "$OUT" "window focus" 1
check "a middle click does nothing, a left click raises the window" \
  "icon other icon left_up window show window unminimize window focus" "$(since "$lines_before")"
lines_before=$(wc -l < "$OUT")
click "$OPEN"
wait_for_count "$OUT" "window focus" 2
check "Open raises the window" "menu open state close_to_tray=1 sign_in=0 window show window unminimize window focus" \
  "$(since "$lines_before")"

# ContextMenu (what a host without menu support sends on a right click): the item pops
# up its own menu, with the same entries and marks, and a click in it is a menu choice.
menu_on_screen() { "$PY" "$SOURCE/tests/e2e/tools/accessibility_read.py" menu "$PROBE_PID"; }
menu_shown() { [[ -n "$(menu_on_screen)" ]]; }
menu_gone() { [[ -z "$(menu_on_screen)" ]]; }
lines_before=$(wc -l < "$OUT")
item_call ContextMenu 1200 900
wait_until 10 menu_shown || true
check "ContextMenu pops up the menu" "$OPEN|false|true
$TRAY|true|true
$STARTUP|false|true
$UPDATE|false|true
|false|true
$QUIT|false|true" "$(menu_on_screen | cut -d'|' -f1-3)"
read -r x y < <(menu_on_screen | grep -F -- "$TRAY|" | cut -d'|' -f4,5 | tr '|' ' ')
xdotool mousemove "$x" "$y" click 1
wait_for_line "$OUT" "state close_to_tray=0 sign_in=0"
check "a click in that menu is a menu choice" "icon other menu tray state close_to_tray=0 sign_in=0" \
  "$(since "$lines_before")"
check "the exported menu follows" "0" "$(layout | grep -F "$TRAY" | cut -d'|' -f5)"
wait_until 5 menu_gone || true
item_call ContextMenu 1200 900
wait_until 10 menu_shown || true
check "the popped-up menu follows the exported one" "$TRAY|false" "$(menu_on_screen | grep -F -- "$TRAY|" | cut -d'|' -f1,2)"
# A menu that is up is not popped up again, however often and wherever a host asks: it
# stays where it is, and one Escape still closes the one menu there is.
at_first=$(menu_on_screen | grep -F -- "$TRAY|" | cut -d'|' -f4,5)
lines_before=$(wc -l < "$OUT")
check "ContextMenu again and again while the menu is up" "answered 300 failed 0" \
  "$("$PY" "$SOURCE/tests/e2e/tools/dbus_flood.py" 300 "$ITEM" "$OBJ" org.kde.StatusNotifierItem.ContextMenu '(200, 150)')"
layout > /dev/null  # answered after the calls before it have been acted on
check "each is an icon event" 300 "$(tail -n +$((lines_before + 1)) "$OUT" | grep -c '^icon other$')"
check "the menu stays where it was shown" "$at_first" "$(menu_on_screen | grep -F -- "$TRAY|" | cut -d'|' -f4,5)"
check "and is shown once" 6 "$(menu_on_screen | wc -l)"
xdotool key Escape
wait_until 5 menu_gone || true
check "one Escape closes it" "yes" "$(menu_gone && echo yes || echo no)"
click "$TRAY"
wait_for_line "$OUT" "state close_to_tray=1 sign_in=0"

# The watcher goes away: the icon moves to the XEmbed tray, where a left click still
# raises the window; a new watcher gets the item registered again and the icon leaves.
kill "$WATCHER_PID"; wait "$WATCHER_PID" 2>/dev/null || true
wait_until 15 xembed_shown || true
check "without a watcher the XEmbed icon shows" "yes" "$(xembed_shown && echo yes || echo no)"
if xembed_shown; then
  eval "$(xdotool getwindowgeometry --shell "$(xembed_icon)")"
  lines_before=$(wc -l < "$OUT")
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  wait_for_count "$OUT" "window focus" 3
  check "a left click on the XEmbed icon raises the window" "icon left_up window show window unminimize window focus" \
    "$(since "$lines_before")"
fi
registrations=$(grep -c '^registered ' "$WORK/watcher.out")
start_watcher 2
wait_until 10 test "$(grep -c '^registered ' "$WORK/watcher.out")" -gt "$registrations" || true
check "a new watcher gets the item again" "$ITEM $OBJ" "$(grep '^registered ' "$WORK/watcher.out" | tail -1 | cut -d' ' -f2-)"
wait_until 10 xembed_hidden || true
check "and the XEmbed icon leaves" "" "$(xembed_icon)"
lines_before=$(wc -l < "$OUT")
item_call Activate 0 0
wait_for_count "$OUT" "window focus" 4
check "Activate after the watcher came back" "icon left_up window show window unminimize window focus" \
  "$(since "$lines_before")"

# A watcher that refuses the item, again and again as it comes back: the XEmbed icon
# again, and a warning says why, once.
kill "$WATCHER_PID"; wait "$WATCHER_PID" 2>/dev/null || true
wait_until 15 xembed_shown || true
start_watcher 3 --refuse --again 49
wait_for_count "$WORK/watcher.out" "refused $ITEM" 50
layout > /dev/null  # answered after the last refusal has reached the item
check "a refused item keeps the XEmbed icon" "yes" "$(xembed_shown && echo yes || echo no)"
check "and says why, once" "kestrelon: warning: the tray watcher did not take the icon: refused for the test" \
  "$(grep -F 'did not take' "$OUT.err")"
kill "$WATCHER_PID"; wait "$WATCHER_PID" 2>/dev/null || true
start_watcher 4

lines_before=$(wc -l < "$OUT")
click "$QUIT"
wait_for_line "$OUT" "exit 0"
check "Quit stops the engine and exits" "menu quit exit 0" \
  "$(tail -n +$((lines_before + 1)) "$OUT" | grep -v '^state ' | tr '\n' ' ' | sed 's/ $//')"
wait "$PROBE_PID"; check "probe exit status" "0" "$?"

echo "# second start: close to tray off on disk, updates disabled, sign-in registered"
printf 'false' > "$DATA/close-to-tray"
mkdir -p "$(dirname "$ENTRY")" && printf '[Desktop Entry]\nType=Application\nExec=kestrelon --startup\n' > "$ENTRY"
start_probe second "$DATA" --no-updates
check "second layout" "$OPEN|standard|true||
$TRAY|standard|true|checkmark|0
$STARTUP|standard|true|checkmark|1
$UPDATE|standard|false||
|separator|true||
$QUIT|standard|true||" "$(layout)"
# A host may still send a click on a greyed-out entry: it is not a menu choice.
lines_before=$(wc -l < "$OUT")
click "$UPDATE"
click "$OPEN"
wait_for_line "$OUT" "menu open"
check "a disabled entry does nothing" "menu open" "$(since "$lines_before" | cut -d' ' -f1,2)"

echo "# third start: a sign-in entry the desktop switched off with X-GNOME-Autostart-enabled"
lines_before=$(wc -l < "$OUT")
click "$QUIT"
wait_for_line "$OUT" "exit 0"
wait "$PROBE_PID"
printf '[Desktop Entry]\nType=Application\nExec=kestrelon --startup\nX-GNOME-Autostart-enabled=false\n' > "$ENTRY"
start_probe third "$DATA" --no-updates
check "an entry switched off counts as off" "0" "$(layout | grep -F "$STARTUP" | cut -d'|' -f5)"
click "$STARTUP"
mark_on() { [[ $(layout | grep -F "$STARTUP" | cut -d'|' -f5) == 1 ]]; }
wait_until 5 mark_on || true
check "switching it on: mark" "1" "$(layout | grep -F "$STARTUP" | cut -d'|' -f5)"
check "switching it on: the entry no longer says it is off" "0" "$(grep -c 'X-GNOME-Autostart-enabled=false' "$ENTRY")"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all tray checks passed"
