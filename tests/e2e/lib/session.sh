# Shared pieces of the end-to-end tests: a private X display and session bus, a
# throw-away HOME with its XDG folders, an installation folder holding the real
# executable beside the fake engine, and a fake default browser.
#
# A test sources this file and calls `e2e_session "$@"` first: outside a session it
# re-runs the test under Xvfb and its own D-Bus session, with a time limit.

set -euo pipefail

: "${KESTRELON_BUILD_DIR:?set by the test harness}"
: "${KESTRELON_SOURCE_DIR:?set by the test harness}"
: "${KESTRELON_FAKE_ENGINE:=$KESTRELON_SOURCE_DIR/tests/fakes/fake_engine.mjs}"
source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/window_manager.sh"
source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/own_processes.sh"
source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/x_windows.sh"

E2E_LIMIT_SECONDS=${E2E_LIMIT_SECONDS:-60}
E2E_IDENTIFIER=com.kestrelon.desktop

e2e_session() {
    if [[ -z "${E2E_INSIDE_SESSION:-}" ]]; then
        export E2E_INSIDE_SESSION=1
        exec timeout --kill-after=5 "$E2E_LIMIT_SECONDS" \
            "$KESTRELON_SOURCE_DIR/scripts/with_display.sh" -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$0" "$@"
    fi
    e2e_make_home
}

e2e_fail() {
    echo "FAIL: $*" >&2
    if [[ -s "${E2E_ROOT:-}/shell.stderr" ]]; then
        echo "--- the shell's standard error:" >&2
        tail -n 20 "$E2E_ROOT/shell.stderr" >&2
    fi
    exit 1
}

e2e_note() { echo "# $*" >&2; }

# Everything the shell and WebKit write goes below one temporary folder.
e2e_make_home() {
    E2E_ROOT=$(mktemp -d /tmp/kestrelon-e2e.XXXXXX)
    export HOME="$E2E_ROOT/home"
    export XDG_DATA_HOME="$HOME/.local/share"
    export XDG_CONFIG_HOME="$HOME/.config"
    export XDG_CACHE_HOME="$HOME/.cache"
    export XDG_STATE_HOME="$HOME/.local/state"
    export XDG_RUNTIME_DIR="$E2E_ROOT/runtime"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    E2E_LOG_DIR="$XDG_DATA_HOME/$E2E_IDENTIFIER/logs"
    E2E_RECORD="$E2E_ROOT/engine-record.jsonl"
    export KESTRELON_FAKE_RECORD="$E2E_RECORD"
    # The sanitizer build's leak report at exit would change the exit codes under test.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    E2E_PIDS=()
    # Clean-up steps of the test's own, run first (a test's processes of another user).
    E2E_CLEANUPS=()
    failures=0
    trap e2e_cleanup EXIT
}

# e2e_check DESCRIPTION EXPECTED ACTUAL: one line either way; a mismatch counts in
# `failures`, which e2e_finish turns into the test's exit code.
e2e_check() {
    if [[ "$2" == "$3" ]]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"; echo "  expected: $2"; echo "  actual:   $3"
        failures=$((failures + 1))
    fi
}

e2e_finish() { ((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }; }

# The request lines the fake engine received, in order, as the shell wrote them.
e2e_requests() {
    grep '"event":"request"' "$E2E_RECORD" 2>/dev/null | sed -E 's/^\{"event":"request","line":"(.*)"\}$/\1/; s/\\"/"/g' || true
}

# Stops only what this test started, window manager and WebKit's helpers included, and
# keeps the test's own exit status: nothing here can fail a test whose checks passed.
e2e_cleanup() {
    local status=$? step
    set +e
    for step in "${E2E_CLEANUPS[@]}"; do "$step"; done
    stop_own "${E2E_PIDS[@]}"
    if [[ -n "${E2E_KEEP:-}" ]]; then echo "# kept $E2E_ROOT" >&2; else remove_tree "$E2E_ROOT"; fi
    exit "$status"
}

# An installation: the real executable and its two modules (copied, since the shell
# finds its folder through /proc/self/exe, which a symbolic link would lead back to the
# build folder) beside engine/node and engine/desktop/engine.mjs, the fake engine.
e2e_make_install() {
    E2E_INSTALL="$E2E_ROOT/install"
    mkdir -p "$E2E_INSTALL/engine/desktop"
    cp "$KESTRELON_BUILD_DIR/kestrelon" "$KESTRELON_BUILD_DIR/kestrelon-desktop.so" "$KESTRELON_BUILD_DIR/kestrelon-gtk.so" \
        "$E2E_INSTALL/"
    ln -s "$(command -v node)" "$E2E_INSTALL/engine/node"
    cp "$KESTRELON_FAKE_ENGINE" "$E2E_INSTALL/engine/desktop/engine.mjs"
    E2E_EXE="$E2E_INSTALL/kestrelon"
}

# A default browser for http and https that only writes down what it was given.
e2e_fake_browser() {
    E2E_BROWSER_LOG="$E2E_ROOT/browser-opened.txt"
    mkdir -p "$E2E_ROOT/bin" "$XDG_DATA_HOME/applications"
    cat >"$E2E_ROOT/bin/fake-browser" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>'$E2E_BROWSER_LOG'
EOF
    chmod +x "$E2E_ROOT/bin/fake-browser"
    cat >"$XDG_DATA_HOME/applications/kestrelon-test-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Test Browser
Exec=$E2E_ROOT/bin/fake-browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
NoDisplay=true
EOF
    cat >"$XDG_CONFIG_HOME/mimeapps.list" <<EOF
[Default Applications]
x-scheme-handler/http=kestrelon-test-browser.desktop
x-scheme-handler/https=kestrelon-test-browser.desktop
EOF
}

# A window manager, so that dialogs take the keyboard focus.
e2e_window_manager() {
    test_window_manager "$E2E_ROOT/fluxbox.log" || exit 1
    E2E_PIDS+=("$TEST_WM_PID")
}

# Starts the shell in the background with the given arguments; E2E_SHELL_PID is its pid.
e2e_start_shell() {
    "$E2E_EXE" "$@" >"$E2E_ROOT/shell.stdout" 2>"$E2E_ROOT/shell.stderr" &
    E2E_SHELL_PID=$!
    E2E_PIDS+=("$E2E_SHELL_PID")
}

# Waits for the shell started last to end and sets E2E_SHELL_EXIT, at most $1 seconds.
e2e_wait_shell_exit() {
    local limit=$1 waited=0
    while kill -0 "$E2E_SHELL_PID" 2>/dev/null; do
        ((waited += 1))
        ((waited > limit * 10)) && e2e_fail "the shell did not end within ${limit}s"
        sleep 0.1
    done
    E2E_SHELL_EXIT=0
    wait "$E2E_SHELL_PID" || E2E_SHELL_EXIT=$?
}

# e2e_wait_until SECONDS COMMAND...: polls the command every 0.1 s.
e2e_wait_until() {
    local limit=$1 waited=0
    shift
    until "$@"; do
        ((waited += 1))
        ((waited > limit * 10)) && return 1
        sleep 0.1
    done
}

e2e_file_has() { [[ -f "$1" ]] && grep -qF -- "$2" "$1"; }

# The id of a visible window whose title is exactly $1, when there is one.
e2e_window_id() { { x_search --onlyvisible --name "^$1\$" || true; } | head -n 1; }
e2e_window_shown() { [[ -n "$(e2e_window_id "$1")" ]]; }
e2e_window_gone() { ! e2e_window_shown "$1"; }

# The id of the shell's message box, when one is shown: a dialog titled "Kestrelon" (the
# tray's icon window in an XEmbed tray has that name too).
e2e_box_id() {
    local id
    for id in $(x_search --onlyvisible --name '^Kestrelon$'); do
        if timeout 2 xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_DIALOG; then
            echo "$id"
            return
        fi
    done
}
e2e_box_shown() { [[ -n "$(e2e_box_id)" ]]; }
# e2e_box_shown that keeps the box it found in E2E_BOX.
e2e_find_box() { E2E_BOX=$(e2e_box_id); [[ -n "$E2E_BOX" ]]; }

# True once the window $1 no longer exists: what closing a box does, whatever else is
# on the display.
e2e_window_destroyed() {
    local said
    said=$(timeout 3 xwininfo -id "$1" 2>&1 >/dev/null) && return 1
    [[ "$said" == *"No such window"* ]]
}

# Presses OK in the shell's message box, again until that box is destroyed: on a busy
# machine the window manager may not have focused it yet. xdotool's --sync waits can
# hang for good, so each is bounded.
e2e_dismiss_box() {
    local attempt id
    e2e_wait_until 10 e2e_find_box || e2e_fail "no message box appeared"
    id=$E2E_BOX
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        timeout 3 xdotool windowactivate --sync "$id" >/dev/null 2>&1 ||
            timeout 3 xdotool windowfocus --sync "$id" >/dev/null 2>&1 || true
        timeout 3 xdotool key Return >/dev/null 2>&1 || true
        e2e_wait_until 1 e2e_window_destroyed "$id" && return 0
    done
    e2e_fail "the message box $id would not close"
}

# Fails unless startup-error.txt holds exactly $1 (no line feed).
e2e_expect_startup_error() {
    local file="$E2E_LOG_DIR/startup-error.txt"
    e2e_wait_until "${2:-10}" test -f "$file" || e2e_fail "no startup-error.txt; stderr: $(cat "$E2E_ROOT/shell.stderr")"
    local got
    got=$(cat "$file"; printf x)
    got=${got%x}
    [[ "$got" == "$1" ]] || e2e_fail "startup-error.txt holds '$got', expected '$1'"
}
