#!/usr/bin/env bash
# with_display.sh [-s SERVER-ARGUMENTS] COMMAND...: runs COMMAND on an Xvfb display of
# its own and returns its exit status.
#
# This stands in for `xvfb-run -a`, which cannot be run several at once: each picks the
# lowest display number without a lock file, so concurrent runs pick the same one, and
# after losing ten such races it runs the command anyway, on a display with no server.
# Here each server is asked for one number and takes it or leaves it through its lock
# file, which it makes atomically; a refused number moves on to the next. (Xvfb's own
# -displayfd would choose without lock files, and then a test in a network namespace of
# its own, which cannot see the other servers' sockets, takes a number in use.)
set -uo pipefail

server_args="-screen 0 1400x1000x24"
if [[ "${1:-}" == -s ]]; then
    server_args=$2
    shift 2
fi
if (($# == 0)); then
    echo "usage: with_display.sh [-s SERVER-ARGUMENTS] COMMAND..." >&2
    exit 2
fi

dir=$(mktemp -d /tmp/with-display.XXXXXX) || exit 1
server="" child=""
finish() {
    [[ -n "$server" ]] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap finish EXIT
trap 'if [[ -n "$child" ]]; then kill -TERM "$child" 2>/dev/null; else exit 143; fi' TERM INT HUP

auth=$dir/Xauthority
: >"$auth"
cookie=$(mcookie)
number=99
ready=""
for _ in $(seq 200); do
    while [[ -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
    xauth -q -f "$auth" add ":$number" . "$cookie" || { echo "with_display.sh: xauth failed" >&2; exit 1; }
    # The server dies with this script even when a time limit kills it outright. It never
    # resets: by default it does when its last client leaves, and refuses the clients that
    # come meanwhile ("cannot open display"), which is what a command that ends one GUI
    # program and starts the next meets.
    # shellcheck disable=SC2086  # the server's arguments are words
    setpriv --pdeathsig KILL Xvfb ":$number" -auth "$auth" -nolisten tcp -noreset $server_args >"$dir/server.log" 2>&1 &
    server=$!
    for _ in $(seq 600); do
        if ! kill -0 "$server" 2>/dev/null; then
            wait "$server" 2>/dev/null
            server=""
            break
        fi
        if DISPLAY=":$number" XAUTHORITY="$auth" xprop -root >/dev/null 2>&1; then
            ready=yes
            break 2
        fi
        sleep 0.05
    done
    if [[ -n "$server" ]]; then
        echo "with_display.sh: Xvfb :$number did not answer within 30 s" >&2
        exit 1
    fi
    number=$((number + 1))  # taken by a server started since the look at the lock files
done
if [[ -z "$ready" ]]; then
    echo "with_display.sh: no display number was free; the last server said:" >&2
    tail -n 20 "$dir/server.log" >&2
    exit 1
fi

# A private display gets a private runtime folder too: what is named after the display
# number there (the accessibility bus's socket, bus_<number>) would otherwise be shared
# with every earlier and later command on the same number, and one that ends late removes
# the socket of the one that took its number.
runtime=$dir/runtime
mkdir -m 0700 "$runtime" || exit 1

# In the background, so that a signal here reaches it at once; with this script's own
# standard input, which a background command would otherwise lose.
DISPLAY=":$number" XAUTHORITY="$auth" XDG_RUNTIME_DIR="$runtime" "$@" <&0 &
child=$!
while :; do
    wait "$child"
    status=$?
    kill -0 "$child" 2>/dev/null || break
done
exit "$status"
