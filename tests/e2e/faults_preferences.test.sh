#!/usr/bin/env bash
# The close-to-tray preference under strain, through the real tray handlers in tray_probe
# driven over D-Bus: a thousand toggles while another process keeps reading the file
# (every read must see a whole "true" or "false"), then a full file system and a
# read-only one, where the old value must survive and the system's text be shown.
# The mounts live in a mount namespace of the test's own.
set -euo pipefail

BUILD="${KESTRELON_BUILD_DIR:?}"
SOURCE="${KESTRELON_SOURCE_DIR:?}"
source "$SOURCE/tests/e2e/lib/own_processes.sh"
PROBE="$BUILD/tests/tray_probe"
TOOLS="$SOURCE/tests/e2e/tools"
PY=/usr/bin/python3
TOGGLES=1000
[[ -n "${KESTRELON_SOAK:-}" ]] && TOGGLES=20000

if [[ -z "${PREFS_TEST_INNER:-}" ]]; then
  export PREFS_TEST_INNER=1
  exec timeout 240 unshare --mount --propagation private \
    "$SOURCE/scripts/with_display.sh" -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$0" "$@"
fi

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  local status=$?
  set +e
  stop_own "${PIDS[@]}"
  umount "$WORK/full" "$WORK/readonly" 2>/dev/null
  remove_tree "$WORK"
  exit "$status"
}
trap cleanup EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

failures=0
check() {  # check <description> <expected> <actual>
  if [[ "$2" == "$3" ]]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"
    failures=$((failures + 1)); fi
}
count_lines() { grep -cxF -- "$2" "$1" 2>/dev/null || true; }
wait_count() {  # wait_count <file> <line> <count> [seconds]
  local deadline=$((SECONDS + ${4:-10}))
  until (( $(count_lines "$1" "$2") >= $3 )); do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

"$PY" "$TOOLS/fake_status_notifier_watcher.py" > "$WORK/watcher.out" 2>&1 &
PIDS+=($!)
wait_count "$WORK/watcher.out" "watcher ready" 1

start_probe() {  # start_probe <name> <data folder>
  OUT="$WORK/$1.out"
  local before; before=$(grep -c '^registered ' "$WORK/watcher.out" || true)
  "$PROBE" "$2" > "$OUT" 2> "$OUT.err" &
  PROBE_PID=$!
  PIDS+=("$PROBE_PID")
  wait_count "$OUT" ready 1 || { echo "the probe never got ready"; cat "$OUT.err"; exit 1; }
  local deadline=$((SECONDS + 10))
  until (( $(grep -c '^registered ' "$WORK/watcher.out" || true) > before )); do
    ((SECONDS < deadline)) || { echo "the item never registered"; exit 1; }
    sleep 0.05
  done
  read -r _ ITEM OBJ < <(grep '^registered ' "$WORK/watcher.out" | tail -1)
  MENU=$(gdbus call --session -d "$ITEM" -o "$OBJ" -m org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem Menu | sed -E "s/^\(<objectpath '([^']+)'>,\)$/\1/")
  gdbus call --session -d "$ITEM" -o "$MENU" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' |
    "$PY" "$TOOLS/dbusmenu_layout.py" "$WORK/ids" > /dev/null
  TRAY_ID=$(grep -F -- "$TRAY=" "$WORK/ids" | cut -d= -f2)
}
click_tray() { "$PY" "$TOOLS/dbusmenu_click.py" "$ITEM" "$MENU" "$TRAY_ID" "${1:-1}"; }
mark() {
  gdbus call --session -d "$ITEM" -o "$MENU" -m com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []' |
    "$PY" "$TOOLS/dbusmenu_layout.py" "$WORK/ids" | grep -F "$TRAY" | cut -d'|' -f5
}
TRAY="关闭窗口时留在托盘 / Close to tray"

echo "# $TOGGLES toggles while another process reads the file"
DATA="$WORK/data"
start_probe toggles "$DATA"
click_tray 1
wait_count "$OUT" "state close_to_tray=0 sign_in=0" 1
"$PY" "$TOOLS/watch_file.py" "$DATA/close-to-tray" "$WORK/stop" > "$WORK/reads.out" &
reader=$!
PIDS+=("$reader")
started=$SECONDS
click_tray "$TOGGLES"
wait_count "$OUT" "state close_to_tray=1 sign_in=0" $((TOGGLES / 2)) 60 || true
wait_count "$OUT" "state close_to_tray=0 sign_in=0" $((TOGGLES / 2 + 1)) 10 || true
touch "$WORK/stop"
wait "$reader"
echo "# $TOGGLES toggles in $((SECONDS - started)) s; the reader saw: $(tr '\n' ' ' < "$WORK/reads.out")"
check "every toggle was handled" $((TOGGLES + 1)) "$(grep -c '^state close_to_tray=' "$OUT")"
check "no toggle failed" 0 "$(grep -c '^dialog ' "$OUT" || true)"
check "every read saw a whole value" "" "$(grep -vE "^(reads=[0-9]+|[0-9]+ '(true|false)')$" "$WORK/reads.out" || true)"
check "the reader saw both values" 2 "$(grep -cE "^[0-9]+ '(true|false)'$" "$WORK/reads.out" || true)"
check "an even number of toggles after the first leaves false" false "$(cat "$DATA/close-to-tray")"
check "no temporary file left" "" "$(ls -A "$DATA" | grep -vx close-to-tray || true)"
kill "$PROBE_PID"; wait "$PROBE_PID" 2>/dev/null || true

echo "# a full file system"
mkdir -p "$WORK/full"
mount -t tmpfs -o size=64k,nr_inodes=64 tmpfs "$WORK/full"
start_probe full "$WORK/full"
click_tray 1; click_tray 1
wait_count "$OUT" "state close_to_tray=1 sign_in=0" 2 || true
check "the file starts as true" true "$(cat "$WORK/full/close-to-tray")"
dd if=/dev/zero of="$WORK/full/filler" bs=4k 2>/dev/null || true
click_tray 1
wait_count "$OUT" "dialog No space left on device (os error 28)" 1 || true
check "the toggle shows the system's text" "dialog No space left on device (os error 28)" "$(grep '^dialog ' "$OUT" | tail -n 1)"
check "the mark returns" 1 "$(mark)"
check "the old value survives" true "$(cat "$WORK/full/close-to-tray")"
rm -f "$WORK/full/filler"
click_tray 1
wait_count "$OUT" "state close_to_tray=0 sign_in=0" 2 || true
check "with room again the toggle works" false "$(cat "$WORK/full/close-to-tray")"
check "and the failed write's temporary file is gone" "" "$(ls -A "$WORK/full" | grep -vx close-to-tray || true)"
kill "$PROBE_PID"; wait "$PROBE_PID" 2>/dev/null || true

echo "# a read-only file system"
mkdir -p "$WORK/readonly"
printf true > "$WORK/readonly/close-to-tray"
mount --bind "$WORK/readonly" "$WORK/readonly"
mount -o remount,ro,bind "$WORK/readonly"
start_probe readonly "$WORK/readonly"
click_tray 1
wait_count "$OUT" "dialog Read-only file system (os error 30)" 1 || true
check "the toggle shows the system's text" "dialog Read-only file system (os error 30)" "$(grep '^dialog ' "$OUT" | tail -n 1)"
check "the mark returns" 1 "$(mark)"
check "the state stays on" "state close_to_tray=1 sign_in=0" "$(grep '^state ' "$OUT" | tail -n 1)"
check "the old value survives" true "$(cat "$WORK/readonly/close-to-tray")"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all preference durability checks passed"
