# A window manager set up for tests, shared by every script that needs one. Source it
# with HOME pointing at the test's own folder.
#
# fluxbox's defaults make geometry depend on what else is on the display: it snaps a
# moved window to any edge within 10 px, and its wallpaper helper fails on machines
# without a working image viewer, leaving an error box up for the rest of the session.
# A private configuration turns both off.

# test_window_manager LOGFILE: starts fluxbox, sets TEST_WM_PID, returns once it manages
# windows and the display holds none of anybody else's.
test_window_manager() {
    local log=$1 rc="$HOME/.fluxbox/init" waited=0
    mkdir -p "$HOME/.fluxbox"
    cat >"$rc" <<RC
session.screen0.edgeSnapThreshold: 0
session.styleOverlay: $HOME/.fluxbox/overlay
RC
    echo 'background: none' >"$HOME/.fluxbox/overlay"
    fluxbox -rc "$rc" >"$log" 2>&1 &
    TEST_WM_PID=$!
    until xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_ACTIVE_WINDOW; do
        ((waited += 1))
        if ((waited > 200)); then
            echo "FAIL: the window manager did not start" >&2
            tail -n 20 "$log" >&2
            return 1
        fi
        sleep 0.1
    done
    test_display_clean
}

# Fails when a window other than the window manager's own is on the display: a test
# that measures or clicks windows must start from an empty screen.
test_display_clean() {
    local clients
    clients=$(xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' || true)
    [[ -z "$clients" ]] && return 0
    echo "FAIL: windows already on the display before the test:" >&2
    local id
    for id in $clients; do
        echo "  $id $(xprop -id "$id" WM_CLASS WM_NAME 2>/dev/null | tr '\n' ' ')" >&2
    done
    return 1
}
