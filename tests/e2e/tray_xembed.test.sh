#!/usr/bin/env bash
# The real shell in a fresh session with no StatusNotifierWatcher on the bus, under the
# test window manager, whose toolbar is an XEmbed tray: the icon shows there with its
# tooltip; a left click with the pointer brings a hidden or a minimised window back, a
# right click opens the menu and leaves the window alone, and the menu's entries act.
# The sanitizer build must come up and go down without a report.
E2E_LIMIT_SECONDS=240
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
source_dir=$KESTRELON_SOURCE_DIR tmp=$E2E_ROOT
PY=/usr/bin/python3  # the system Python, which has python3-gi
preference=$XDG_CONFIG_HOME/com.kestrelon.desktop/close-to-tray

e2e_window_manager

e2e_check "no watcher on the bus" "(false,)" \
    "$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher)"

icon() { x_search --onlyvisible --classname '^kestrelon$' 2>/dev/null | head -1; }
icon_shown() { [[ -n "$(icon)" ]]; }
# The shell's own window: of its visible windows, the one neither the icon nor a popup.
find_window() {
    local id icon_id; icon_id=$(icon)
    for id in $(x_search --onlyvisible --pid "$E2E_SHELL_PID" 2>/dev/null); do
        [[ "$id" == "$icon_id" ]] && continue
        xwininfo -id "$id" | grep -q 'Override Redirect State: no' && { echo "$id"; return 0; }
    done
    return 1
}
windows() { xwininfo -id "$window" 2>/dev/null | grep -c 'Map State: IsViewable' || true; }
windows_are() { (($(windows) == $1)); }
menu_on_screen() { "$PY" "$source_dir/tests/e2e/tools/accessibility_read.py" menu "$E2E_SHELL_PID"; }
menu_shown() { [[ -n "$(menu_on_screen)" ]]; }
menu_gone() { [[ -z "$(menu_on_screen)" ]]; }
click_icon() {  # click_icon <button>
    eval "$(xdotool getwindowgeometry --shell "$(icon)")"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click "$1"
}
click_menu() {  # click_menu <label>: in the menu on screen
    local x y
    read -r x y < <(menu_on_screen | grep -F -- "$1|" | cut -d'|' -f4,5 | tr '|' ' ')
    xdotool mousemove "$x" "$y" click 1
}
close_window() {  # the window manager's close, as the close button does
    xdotool windowactivate --sync "$1" key --clearmodifiers alt+F4
}
active_is() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }

e2e_start_shell
e2e_wait_until 60 icon_shown || e2e_fail "no icon in the XEmbed tray"
e2e_wait_until 30 find_window > /dev/null || e2e_fail "no window appeared"
window=$(find_window)
eval "$(xdotool getwindowgeometry --shell "$(icon)")"
e2e_check "the icon sits in the tray" "yes" "$( ((WIDTH >= 16 && WIDTH <= 32 && HEIGHT >= 16)) && echo yes || echo no)"
# A tooltip is a popup of the shell's own that is no menu; its text is checked on the bus
# for the item, and by eye here (the toolkit does not expose it to the accessibility bus).
popups() {
    local id
    for id in $(x_search --onlyvisible --pid "$E2E_SHELL_PID" 2>/dev/null); do
        xwininfo -id "$id" | grep -q 'Override Redirect State: yes' && echo "$id"
    done
}
popup_shown() { [[ -n "$(popups)" ]]; }
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 mousemove_relative 1 0
e2e_wait_until 10 popup_shown || true
e2e_check "hovering shows a tooltip" "yes,no menu" "$(popup_shown && echo yes || echo no),$(menu_shown && echo menu || echo no menu)"
import -window root "$tmp/tray-tooltip.png"

echo "# the left button"
close_window "$window"
e2e_wait_until 10 windows_are 0 || true
e2e_check "closing hides the window" 0 "$(windows)"
click_icon 1
e2e_wait_until 10 windows_are 1 || true
e2e_check "a left click brings it back" 1 "$(windows)"
e2e_wait_until 10 active_is "$window" || true
e2e_check "focused" "$window" "$(xdotool getactivewindow 2>/dev/null)"
e2e_check "and opens no menu" "" "$(menu_on_screen)"
xdotool windowminimize "$window"
e2e_wait_until 10 windows_are 0 || true
e2e_check "minimised" 0 "$(windows)"
click_icon 1
e2e_wait_until 10 windows_are 1 || true
e2e_check "a left click restores a minimised window" 1 "$(windows)"

echo "# the right button"
close_window "$window"
e2e_wait_until 10 windows_are 0 || true
click_icon 3
e2e_wait_until 10 menu_shown || true
e2e_check "a right click opens the menu" "打开 Kestrelon / Open|false|true
关闭窗口时留在托盘 / Close to tray|true|true
登录时启动 / Start at sign-in|false|true
检查 Kestrelon 更新 / Check for updates|false|true
|false|true
退出 / Quit|false|true" "$(menu_on_screen | cut -d'|' -f1-3)"
e2e_check "and leaves the window hidden" 0 "$(windows)"
import -window root "$tmp/tray-menu.png"
if [[ -n "${KESTRELON_KEEP_SCREENSHOTS:-}" ]]; then  # for a look at the icon, its tooltip and menu
    mkdir -p "$KESTRELON_KEEP_SCREENSHOTS" && cp "$tmp"/tray-*.png "$KESTRELON_KEEP_SCREENSHOTS/"
fi
click_menu "关闭窗口时留在托盘 / Close to tray"
e2e_wait_until 5 test -f "$preference" || true
e2e_check "Close to tray from that menu" false "$(cat "$preference" 2>/dev/null)"
e2e_wait_until 5 menu_gone || true
click_icon 3
e2e_wait_until 10 menu_shown || true
e2e_check "the mark follows" "关闭窗口时留在托盘 / Close to tray|false" \
    "$(menu_on_screen | grep -F 'Close to tray|' | cut -d'|' -f1,2)"
click_menu "退出 / Quit"
e2e_wait_shell_exit 60
e2e_check "Quit ends the shell with 0" 0 "$E2E_SHELL_EXIT"
e2e_check "after stopping the engine" '{"id":1,"link":null,"op":"shutdown"}' "$(e2e_requests)"
e2e_check "no sanitizer report" "" "$(grep -E 'AddressSanitizer|runtime error:|LeakSanitizer' "$tmp/shell.stderr" || true)"

e2e_finish
echo "all XEmbed tray checks passed"
