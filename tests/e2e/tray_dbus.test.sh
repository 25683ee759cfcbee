#!/usr/bin/env bash
# The tray over D-Bus, headless: a fake StatusNotifierWatcher on a private session bus,
# the real tray and menu handlers in tray_probe, checked and clicked with gdbus.
set -euo pipefail

BUILD="${KESTRELON_BUILD_DIR:?}"
SOURCE="${KESTRELON_SOURCE_DIR:?}"
PROBE="$BUILD/tests/tray_probe"
WATCHER="$SOURCE/tests/e2e/tools/fake_status_notifier_watcher.py"
PY=/usr/bin/python3  # the system Python, which has python3-gi

if [[ -z "${TRAY_TEST_INNER:-}" ]]; then
  export TRAY_TEST_INNER=1
  exec timeout 240 xvfb-run -a -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$0" "$@"
fi

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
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

"$PY" "$WATCHER" > "$WORK/watcher.out" 2>&1 &
PIDS+=($!)
wait_for_line "$WORK/watcher.out" "watcher ready"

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
check "IconName" "(<'kestrelon'>,)" "$(prop IconName)"
THEME=$(prop IconThemePath | sed -E "s/^\(<'(.*)'>,\)$/\1/")
check "the application icon is in the icon theme path" "PNG" "$(head -c 4 "$THEME/kestrelon.png" | tail -c 3)"
check "Menu path" "/org/ayatana/NotificationItem/kestrelon/Menu" "$MENU"
check "menu layout" "$OPEN|standard|true||
$TRAY|standard|true|checkmark|1
$STARTUP|standard|true|checkmark|0
$UPDATE|standard|true||
|separator|true||
$QUIT|standard|true||" "$(layout)"

click "$TRAY"
wait_for_line "$OUT" "state close_to_tray=0 sign_in=0"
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

wait_for_count() {  # wait_for_count <file> <line> <count>: until the line appears <count> times
  local deadline=$((SECONDS + 10))
  until (( $(grep -cxF -- "$2" "$1" || true) >= $3 )); do
    if ((SECONDS >= deadline)); then echo "timed out waiting for '$2' x$3 in $1:"; cat "$1"; return 1; fi
    sleep 0.05
  done
}

# The middle click (SecondaryActivate) stands in for the missing left click: it is an
# icon event, not a menu choice, and brings the window back.
lines_before=$(wc -l < "$OUT")
gdbus call --session -d "$ITEM" -o "$OBJ" -m org.kde.StatusNotifierItem.SecondaryActivate -- 0 0 > /dev/null
wait_for_count "$OUT" "window focus" 1
check "secondary activation raises the window" "icon left_up window show window unminimize window focus" \
  "$(tail -n +$((lines_before + 1)) "$OUT" | tr '\n' ' ' | sed 's/ $//')"
lines_before=$(wc -l < "$OUT")
click "$OPEN"
wait_for_count "$OUT" "window focus" 2
check "Open raises the window" "menu open state close_to_tray=1 sign_in=0 window show window unminimize window focus" \
  "$(tail -n +$((lines_before + 1)) "$OUT" | tr '\n' ' ' | sed 's/ $//')"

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

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all tray checks passed"
