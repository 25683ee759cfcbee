# Stopping what a test started, and nothing else. A process that has ended is reaped at
# once, and its id may soon belong to another program (ids are reused quickly where
# pid_max is small and many tests run side by side). Every process a test starts
# inherits the test's private HOME, so that is what tells a test's own processes apart.

# own_process PID: true while PID runs with this test's HOME.
own_process() {
    [[ -n "${1:-}" && -r "/proc/$1/environ" ]] || return 1
    tr '\0' '\n' 2>/dev/null <"/proc/$1/environ" | grep -qxF "HOME=$HOME"
}

# kill_own [-SIGNAL] PID...: signals each PID that is still one of this test's processes.
kill_own() {
    local signal=-TERM pid
    if [[ ${1:-} == -* ]]; then signal=$1; shift; fi
    for pid in "$@"; do
        if own_process "$pid"; then kill "$signal" "$pid" 2>/dev/null || true; fi
    done
    return 0
}

# processes_of EXE: the ids of every process running EXE, whoever started it (a shell
# started through a launcher is nobody's child here). EXE is a path of this test's own.
processes_of() {
    local proc
    for proc in /proc/[0-9]*; do
        [[ $(readlink "$proc/exe" 2>/dev/null) == "$1" ]] && echo "${proc#/proc/}"
    done
    return 0
}

# home_processes: the ids of every process still running with this test's HOME, the
# helpers of helpers included (WebKit's web and network processes, a window manager's
# children), but not this shell itself.
home_processes() {
    local file pid
    for file in $(grep -lzxF -- "HOME=$HOME" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${file#/proc/}
        pid=${pid%/environ}
        # The grep that found them has the same HOME; it has ended by now.
        [[ $pid != "$$" && $pid != "$BASHPID" ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
    done
    return 0
}

# stop_own PID...: ends what a test started, bounded. Each listed process still the
# test's is asked to end and forced after 2 s (fluxbox can deadlock in its own SIGTERM
# handler); then every process left with the test's HOME gets up to 5 s to leave after
# its parent before it is forced too, so nothing writes into the test's folder once this
# returns. Never fails.
stop_own() {
    local pid tries alive stragglers=""
    kill_own "$@"
    for ((tries = 0; tries < 20; tries++)); do
        alive=""
        for pid in "$@"; do own_process "$pid" && { alive=yes; break; }; done
        [[ -z "$alive" ]] && break
        sleep 0.1
    done
    kill_own -KILL "$@"
    for pid in "$@"; do wait "$pid" 2>/dev/null; done
    for ((tries = 0; tries < 50; tries++)); do
        stragglers=$(home_processes)
        [[ -z "$stragglers" ]] && return 0
        sleep 0.1
    done
    # shellcheck disable=SC2086  # one id a word
    kill_own -KILL $stragglers
    for ((tries = 0; tries < 20; tries++)); do
        [[ -z "$(home_processes)" ]] && break
        sleep 0.1
    done
    return 0
}

# remove_tree FOLDER: removes a test's folder once its processes are gone, trying again
# while a late writer still adds to it; says so when it cannot, and never fails, so that a
# clean-up cannot fail a test whose checks passed.
remove_tree() {
    local tries
    for ((tries = 0; tries < 20; tries++)); do
        rm -rf -- "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "# could not remove $1" >&2
    return 0
}
