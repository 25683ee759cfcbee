#!/usr/bin/env bash
# Closing, hiding and quitting the real shell under a window manager, with its tray on
# a fake StatusNotifierWatcher: close to tray hides and keeps the engine, a left click on
# the tray (Activate) brings a hidden or a minimised window back, a middle click does
# not, close with the preference off quits in order,
# and an engine that will not stop keeps the shell up with an error box.
E2E_LIMIT_SECONDS=240
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
source_dir=$KESTRELON_SOURCE_DIR tmp=$E2E_ROOT install=$E2E_INSTALL record=$E2E_RECORD
PY=/usr/bin/python3  # the system Python, which has python3-gi
preference=$XDG_CONFIG_HOME/com.kestrelon.desktop/close-to-tray


registered_items() { grep -c '^registered ' "$tmp/watcher.out" || true; }
tray_count_at_least() { (($(registered_items) >= $1)); }
visible_windows() { x_search --onlyvisible --pid "$shell" 2>/dev/null | wc -l; }
visible_is() { (($(visible_windows) == $1)); }
error_box_shown() { x_search --all --onlyvisible --pid "$shell" --name '^Kestrelon$' > /dev/null 2>&1; }
has_shutdown_request() { e2e_requests | grep -q '"op":"shutdown"'; }
menu_call() { gdbus call --session -d "$item" -o "$obj/Menu" -m "com.canonical.dbusmenu.$1" -- "${@:2}"; }
click() {  # click <label>
    menu_call GetLayout 0 -1 '@as []' | "$PY" "$source_dir/tests/e2e/tools/dbusmenu_layout.py" "$tmp/ids" > /dev/null
    menu_call Event "$(grep -F -- "$1=" "$tmp/ids" | cut -d= -f2)" clicked '<0>' 0 > /dev/null
}
close_window() {  # the window manager's close (WM_DELETE_WINDOW), as the close button does
    local window; window=$(x_search --onlyvisible --pid "$shell" | head -1)
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
}

e2e_window_manager
"$PY" "$source_dir/tests/e2e/tools/fake_status_notifier_watcher.py" > "$tmp/watcher.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 10 grep -q "watcher ready" "$tmp/watcher.out"

start_shell() {  # start_shell: the shell in the background, once its window and tray are up
    local trays; trays=$(registered_items)
    : > "$record"
    "$install/kestrelon" > "$tmp/shell.out" 2>&1 &
    shell=$!
    E2E_PIDS+=("$shell")
    e2e_wait_until 60 tray_count_at_least $((trays + 1)) || { echo "no tray appeared"; cat "$tmp/shell.out"; exit 1; }
    read -r _ item obj < <(grep '^registered ' "$tmp/watcher.out" | tail -1)
    e2e_wait_until 30 visible_is 1 || { echo "no window appeared"; exit 1; }
}

echo "# close to tray on (the default)"
start_shell
close_window
e2e_wait_until 10 visible_is 0 || true
e2e_check "the close button hides the window" 0 "$(visible_windows)"

item_call() { gdbus call --session -d "$item" -o "$obj" -m "org.kde.StatusNotifierItem.$1" -- 0 0 > /dev/null; }
item_call SecondaryActivate
sleep 1
e2e_check "the tray's middle click leaves it hidden" 0 "$(visible_windows)"
item_call Activate
e2e_wait_until 10 visible_is 1 || true
e2e_check "the tray's left click brings the window back" 1 "$(visible_windows)"
window=$(x_search --onlyvisible --pid "$shell" | head -1)
active_is() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }
e2e_wait_until 10 active_is "$window" || true
e2e_check "focused" "$window" "$(xdotool getactivewindow 2>/dev/null)"
xdotool windowminimize "$window"
e2e_wait_until 10 visible_is 0 || true
e2e_check "minimised" 0 "$(visible_windows)"
item_call Activate
e2e_wait_until 10 visible_is 1 || true
e2e_check "the tray's left click restores a minimised window" 1 "$(visible_windows)"
e2e_wait_until 10 active_is "$window" || true
e2e_check "and focuses it" "$window" "$(xdotool getactivewindow 2>/dev/null)"

echo "# close to tray off"
click "关闭窗口时留在托盘 / Close to tray"
e2e_wait_until 5 test -f "$preference" || true
e2e_check "the preference is written" false "$(cat "$preference" 2>/dev/null)"
close_window
set +e
timeout 60 tail --pid="$shell" -f /dev/null
wait "$shell"; code=$?
set -e
e2e_check "the close button quits with 0" 0 "$code"
# The only request: so the close that hid the window asked the engine nothing.
e2e_check "after stopping the engine" '{"id":1,"link":null,"op":"shutdown"}' "$(e2e_requests)"

echo "# an engine that replies but does not stop"
export KESTRELON_FAKE_REPLY=reply-and-stay
start_shell
click "退出 / Quit"
e2e_wait_until 15 error_box_shown || true
e2e_check "an error box comes up" yes "$(error_box_shown && echo yes || echo no)"
e2e_check "the shell stays up" yes "$(kill -0 "$shell" 2>/dev/null && echo yes || echo no)"
e2e_check "after one shutdown request" '{"id":1,"link":null,"op":"shutdown"}' "$(e2e_requests)"
e2e_check "with its window shown" 2 "$(visible_windows)"
e2e_check "the box says why" '暂时无法退出 / Could not close Kestrelon\nKESTRELON_ENGINE_EXIT_TIMEOUT' \
    "$("$PY" "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$shell")"

e2e_finish
echo "all close and quit checks passed"
