# Looking for windows on the test display.
#
# xdotool's search walks every window on the display and gives up, printing only an X
# error and no match, when any of them goes away while it looks. On a display where
# other windows come and go, a single search can so miss a window that is there the
# whole time, and report a box gone or a window hidden that is neither.

# The walk can also meet one window twice: a window the window manager moves into its
# frame while the search runs is listed under the root and again under the frame.

# x_search ARGUMENTS...: `xdotool search ARGUMENTS...`, made again while it ends in such
# an error: the ids found, each once, one per line, and success when there is one.
# Bounded, since --sync waits for good.
x_search() {
    local attempt said
    for attempt in 1 2 3 4 5; do
        said=$(timeout 20 xdotool search "$@" 2>&1) || true
        [[ "$said" != *"X Error"* ]] && break
    done
    grep -E '^[0-9]+$' <<<"$said" | awk '!seen[$0]++' | grep .
}

# x_dialogs NAME: the visible dialog boxes titled exactly NAME, one id per line. The type
# tells them from the shell's own windows, which may carry the same title (the main
# window is titled "Kestrelon" after an update's download).
x_dialogs() {
    local w
    for w in $(x_search --onlyvisible --name "^$1\$" 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_DIALOG' && echo "$w"
    done
    return 0
}

# x_newest_dialog NAME: of those, the one made last (one program's window ids only grow).
x_newest_dialog() { x_dialogs "$1" | sort -n | tail -1; }

# x_wait_dialog NAME SECONDS: waits up to SECONDS for such a box and prints the newest.
x_wait_dialog() {
    local deadline=$((SECONDS + $2)) w
    until w=$(x_newest_dialog "$1") && [[ -n "$w" ]]; do ((SECONDS >= deadline)) && return 1; sleep 0.2; done
    echo "$w"
}
