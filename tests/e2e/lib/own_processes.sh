# Stopping what a test started, and nothing else. A process that has ended is reaped at
# once, and its id may soon belong to another program (ids are reused quickly where
# pid_max is small and many tests run side by side). Every process a test starts
# inherits the test's private HOME, so that is what tells a test's own processes apart.

# own_process PID: true while PID runs with this test's HOME.
own_process() {
    [[ -n "${1:-}" && -r "/proc/$1/environ" ]] || return 1
    tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "HOME=$HOME"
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
