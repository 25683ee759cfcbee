#!/usr/bin/env bash
# The installer modes of the real executable, copied into a temporary installation with
# the fake engine beside it. One case waits out the full 35-second deadline.
set -euo pipefail

build=${KESTRELON_BUILD_DIR:?}
fake_engine=${KESTRELON_FAKE_ENGINE:?}

tmp=$(mktemp -d)
holder_pid=
cleanup() {
    if [[ -n $holder_pid ]]; then
        echo release >"$tmp/release" 2>/dev/null || true
        wait "$holder_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

install=$tmp/install
mkdir -p "$install/engine/desktop" "$tmp/home"
cp "$build/kestrelon" "$build/kestrelon-desktop.so" "$install/"
ln -s "$(readlink -f "$build/engine/node")" "$install/engine/node"
cp "$fake_engine" "$install/engine/desktop/engine.mjs"
lock=$install/.kestrelon-console.lock
record=$tmp/record.jsonl

# No display and a private home: a start that wrongly became a desktop start must not
# reach anybody's session.
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/data XDG_CONFIG_HOME=$tmp/home/config XDG_RUNTIME_DIR=$tmp/home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export KESTRELON_FAKE_RECORD=$record

failures=0
check() {  # check <description> <condition...>
    local description=$1
    shift
    if "$@"; then
        echo "ok: $description"
    else
        echo "FAILED: $description"
        failures=$((failures + 1))
    fi
}

# run <args...>: sets code, elapsed_ms, and the output files out/err.
run() {
    local started
    started=$(date +%s%N)
    set +e
    timeout 60 "$install/kestrelon" "$@" >"$tmp/out" 2>"$tmp/err"
    code=$?
    set -e
    elapsed_ms=$((($(date +%s%N) - started) / 1000000))
}

# Holds the lock from another program until `release` is written to the fifo.
hold_lock() {
    rm -f "$tmp/release"
    mkfifo "$tmp/release"
    (
        exec 9>>"$lock"  # appending: the file is not emptied
        flock -x 9
        echo held >"$tmp/held"
        read -r _ <"$tmp/release"
    ) &
    holder_pid=$!
    for _ in $(seq 1 100); do
        [[ -f $tmp/held ]] && return 0
        sleep 0.05
    done
    echo "could not take the lock"
    exit 1
}
release_lock() {
    echo release >"$tmp/release"
    wait "$holder_pid" || true
    holder_pid=
    rm -f "$tmp/held"
}

started_engine_with() {  # started_engine_with <argument>: the fake recorded that start
    [[ -f $record ]] && grep -q "\"event\":\"start\",\"argv\":\[\"$1\"\]" "$record"
}

# --- No shell running, no lock file -------------------------------------------------
run --close-for-installer
check "close-for-installer without a lock exits 0" test "$code" -eq 0
check "and at once (${elapsed_ms} ms)" test "$elapsed_ms" -lt 3000
check "and creates the lock file" test -f "$lock"
check "and prints nothing" test ! -s "$tmp/out" -a ! -s "$tmp/err"

# --- remove-suite: the engine's exit code decides ------------------------------------
printf 'kept' >"$lock"
rm -f "$record"
KESTRELON_FAKE_EXIT_CODE=0 run --remove-suite
check "remove-suite with the engine exiting 0 exits 0" test "$code" -eq 0
check "and ran the engine with remove-suite" started_engine_with remove-suite
check "and prints nothing" test ! -s "$tmp/out" -a ! -s "$tmp/err"
check "and leaves the lock file's content alone" test "$(cat "$lock")" = kept
# Started with its own standard streams closed, the first descriptors it opens are 0-2.
rm -f "$record"
set +e
KESTRELON_FAKE_EXIT_CODE=0 timeout 60 "$install/kestrelon" --remove-suite <&- >&- 2>&-
code=$?
set -e
check "remove-suite with closed standard streams still exits 0" test "$code" -eq 0
check "and still ran the engine" started_engine_with remove-suite
rm -f "$record"
KESTRELON_FAKE_EXIT_CODE=3 run --remove-suite
check "remove-suite with the engine exiting 3 exits 1" test "$code" -eq 1
check "and prints nothing" test ! -s "$tmp/out" -a ! -s "$tmp/err"

# --- The development engine from the build folder ------------------------------------
dev_install=$tmp/dev-install
mkdir -p "$dev_install"
cp "$build/kestrelon" "$build/kestrelon-desktop.so" "$dev_install/"
cp -R "$build/engine" "$dev_install/engine"
for mode in --close-for-installer --remove-suite; do
    set +e
    timeout 60 "$dev_install/kestrelon" "$mode" >"$tmp/out" 2>"$tmp/err"
    code=$?
    set -e
    check "$mode with the development engine exits 0" test "$code" -eq 0
    check "$mode with the development engine prints nothing" test ! -s "$tmp/out" -a ! -s "$tmp/err"
done
check "and the lock file is there" test -f "$dev_install/.kestrelon-console.lock"

# --- Only element 1, exactly, selects a mode -----------------------------------------
for args in "--startup --remove-suite" "--Remove-Suite" "--REMOVE-SUITE" "--Close-For-Installer" "--remove-suite=1"; do
    rm -f "$lock" "$record"
    # shellcheck disable=SC2086
    run $args
    check "'$args' is not an installer mode: no lock file" test ! -e "$lock"
    check "'$args' is not an installer mode: no suite removal" bash -c "! grep -q remove-suite '$record' 2>/dev/null"
done

# --- A shell that lets go of the lock in time -----------------------------------------
hold_lock
(sleep 2 && echo release >"$tmp/release") &
releaser=$!
run --close-for-installer
wait "$releaser"
wait "$holder_pid" || true
holder_pid=
rm -f "$tmp/held"
check "a lock released after 2 s lets close-for-installer exit 0" test "$code" -eq 0
check "after the release, not at the deadline (${elapsed_ms} ms)" test "$elapsed_ms" -ge 1800 -a "$elapsed_ms" -lt 10000

# --- A lock held by a program that is not a shell: the full deadline, then 1 -----------
hold_lock
rm -f "$record"
started=$(date +%s%N)
set +e
timeout 60 strace -f -qq -s 1000 -e trace=execve -o "$tmp/trace" "$install/kestrelon" --remove-suite >"$tmp/out" 2>"$tmp/err"
code=$?
set -e
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
release_lock
check "a lock held past the deadline makes remove-suite exit 1" test "$code" -eq 1
check "after the 35 s deadline (${elapsed_ms} ms)" test "$elapsed_ms" -ge 35000 -a "$elapsed_ms" -lt 45000
check "a --quit hand-over process was started" grep -q "execve(\"$install/kestrelon\", \[\"$install/kestrelon\", \"--quit\"\]" "$tmp/trace"
check "and the suite was not removed" bash -c "! grep -q remove-suite '$record' 2>/dev/null"

if ((failures > 0)); then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
