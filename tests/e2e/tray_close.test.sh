#!/usr/bin/env bash
# Closing, hiding and quitting the real shell under a window manager, with its tray on
# a fake StatusNotifierWatcher: close to tray hides and keeps the engine, the tray's
# middle click brings the window back, close with the preference off quits in order,
# and an engine that will not stop keeps the shell up with an error box.
set -euo pipefail

build=${KESTRELON_BUILD_DIR:?}
source_dir=${KESTRELON_SOURCE_DIR:?}
fake_engine=${KESTRELON_FAKE_ENGINE:?}
PY=/usr/bin/python3  # the system Python, which has python3-gi

if [[ -z "${TRAY_CLOSE_INNER:-}" ]]; then
    export TRAY_CLOSE_INNER=1
    exec timeout 240 xvfb-run -a -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$0" "$@"
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

install=$tmp/install
mkdir -p "$install/engine/desktop" "$tmp/home"
cp "$build/kestrelon" "$install/kestrelon"
ln -s "$(readlink -f "$build/engine/node")" "$install/engine/node"
cp "$fake_engine" "$install/engine/desktop/engine.mjs"
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data XDG_CONFIG_HOME=$tmp/home/config \
    XDG_CACHE_HOME=$tmp/home/cache XDG_RUNTIME_DIR=$tmp/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # GTK and WebKit keep their allocations to the end
record=$tmp/record.jsonl
export KESTRELON_FAKE_RECORD=$record
preference=$XDG_CONFIG_HOME/com.kestrelon.desktop/close-to-tray

failures=0
check() {  # check <description> <expected> <actual>
    if [[ "$2" == "$3" ]]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"; echo "  expected: $2"; echo "  actual:   $3"
        failures=$((failures + 1))
    fi
}
wait_until() {  # wait_until <seconds> <command...>
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.05
    done
}

requests() { grep '"event":"request"' "$record" 2>/dev/null | sed -E 's/^\{"event":"request","line":"(.*)"\}$/\1/; s/\\"/"/g' || true; }
registered_items() { grep -c '^registered ' "$tmp/watcher.out" || true; }
tray_count_at_least() { (($(registered_items) >= $1)); }
visible_windows() { xdotool search --onlyvisible --pid "$shell" 2>/dev/null | wc -l; }
visible_is() { (($(visible_windows) == $1)); }
error_box_shown() { xdotool search --all --onlyvisible --pid "$shell" --name '^Kestrelon$' > /dev/null 2>&1; }
has_shutdown_request() { requests | grep -q '"op":"shutdown"'; }
menu_call() { gdbus call --session -d "$item" -o "$obj/Menu" -m "com.canonical.dbusmenu.$1" -- "${@:2}"; }
click() {  # click <label>
    menu_call GetLayout 0 -1 '@as []' | "$PY" "$source_dir/tests/e2e/tools/dbusmenu_layout.py" "$tmp/ids" > /dev/null
    menu_call Event "$(grep -F -- "$1=" "$tmp/ids" | cut -d= -f2)" clicked '<0>' 0 > /dev/null
}
close_window() {  # the window manager's close (WM_DELETE_WINDOW), as the close button does
    local window; window=$(xdotool search --onlyvisible --pid "$shell" | head -1)
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
}

fluxbox > "$tmp/wm.out" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; }
wait_until 20 wm_ready || { echo "the window manager did not start"; cat "$tmp/wm.out"; exit 1; }
"$PY" "$source_dir/tests/e2e/tools/fake_status_notifier_watcher.py" > "$tmp/watcher.out" 2>&1 &
pids+=($!)
wait_until 10 grep -q "watcher ready" "$tmp/watcher.out"

start_shell() {  # start_shell: the shell in the background, once its window and tray are up
    local trays; trays=$(registered_items)
    : > "$record"
    "$install/kestrelon" > "$tmp/shell.out" 2>&1 &
    shell=$!
    pids+=("$shell")
    wait_until 60 tray_count_at_least $((trays + 1)) || { echo "no tray appeared"; cat "$tmp/shell.out"; exit 1; }
    read -r _ item obj < <(grep '^registered ' "$tmp/watcher.out" | tail -1)
    wait_until 30 visible_is 1 || { echo "no window appeared"; exit 1; }
}

echo "# close to tray on (the default)"
start_shell
close_window
wait_until 10 visible_is 0 || true
check "the close button hides the window" 0 "$(visible_windows)"
sleep 0.5
check "the shell keeps running" yes "$(kill -0 "$shell" 2>/dev/null && echo yes || echo no)"
check "the engine is not asked to stop" "" "$(requests)"

gdbus call --session -d "$item" -o "$obj" -m org.kde.StatusNotifierItem.SecondaryActivate -- 0 0 > /dev/null
wait_until 10 visible_is 1 || true
check "the tray's middle click brings the window back" 1 "$(visible_windows)"

echo "# close to tray off"
click "关闭窗口时留在托盘 / Close to tray"
wait_until 5 test -f "$preference" || true
check "the preference is written" false "$(cat "$preference" 2>/dev/null)"
close_window
set +e
timeout 60 tail --pid="$shell" -f /dev/null
wait "$shell"; code=$?
set -e
check "the close button quits with 0" 0 "$code"
check "after stopping the engine" '{"id":1,"link":null,"op":"shutdown"}' "$(requests)"

echo "# an engine that replies but does not stop"
export KESTRELON_FAKE_REPLY=reply-and-stay
start_shell
click "退出 / Quit"
wait_until 15 error_box_shown || true
check "an error box comes up" yes "$(error_box_shown && echo yes || echo no)"
check "the shell stays up" yes "$(kill -0 "$shell" 2>/dev/null && echo yes || echo no)"
check "after one shutdown request" '{"id":1,"link":null,"op":"shutdown"}' "$(requests)"
check "with its window shown" 2 "$(visible_windows)"
check "the box says why" '暂时无法退出 / Could not close Kestrelon\nKESTRELON_ENGINE_EXIT_TIMEOUT' \
    "$("$PY" "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$shell")"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all close and quit checks passed"
