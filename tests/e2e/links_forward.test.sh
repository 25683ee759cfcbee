#!/usr/bin/env bash
# Launch arguments end to end: the real executable with the fake engine, under Xvfb on a
# private session bus with a fake tray watcher. Install links and --quit given to a
# second launch reach the running shell; a link given to a first launch is sent once
# its startup is complete.
set -euo pipefail

build=${KESTRELON_BUILD_DIR:?}
source_dir=${KESTRELON_SOURCE_DIR:?}
fake_engine=${KESTRELON_FAKE_ENGINE:?}

if [[ -z "${LINKS_TEST_INNER:-}" ]]; then
    export LINKS_TEST_INNER=1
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
request_count() { requests | wc -l; }
has_requests() { (($(request_count) >= $1)); }
registered_items() { grep -c '^registered ' "$tmp/watcher.out" || true; }
tray_count_at_least() { (($(registered_items) >= $1)); }
has_exit_event() { grep -q '"event":"exit"' "$record" 2>/dev/null; }

/usr/bin/python3 "$source_dir/tests/e2e/tools/fake_status_notifier_watcher.py" > "$tmp/watcher.out" 2>&1 &
pids+=($!)
wait_until 10 grep -q "watcher ready" "$tmp/watcher.out"

# start_first <args...>: a first instance in the background; waits for its tray.
start_first() {
    local trays; trays=$(registered_items)
    : > "$record"
    "$install/kestrelon" "$@" > "$tmp/first.out" 2>&1 &
    first=$!
    pids+=("$first")
    wait_until 60 tray_count_at_least $((trays + 1)) || { echo "no tray appeared"; cat "$tmp/first.out"; exit 1; }
}

second() {  # second <args...>: a second launch; sets second_code
    set +e
    timeout 20 "$install/kestrelon" "$@" > "$tmp/second.out" 2>&1
    second_code=$?
    set -e
}

echo "# a running shell receives what later launches carry"
start_first
link="kestrelon://install/pack-1.b_2"
second "$link"
check "second launch with a link ends with 0" 0 "$second_code"
wait_until 10 has_requests 1 || true
check "the engine receives the link as sent" "{\"id\":1,\"link\":\"$link\",\"op\":\"deep-link\"}" "$(requests)"
page_address() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" address "$first" 2>/dev/null; }
shows_components() { [[ "$(page_address)" == http://127.0.0.1:*/\#components ]]; }
wait_until 10 shows_components || true
check "the window shows the components view" yes "$(shows_components && echo yes || echo "no: $(page_address)")"

for rejected in "kestrelon://install/Pack" "kestrelon://install/pack/" "kestrelon://install/pack?x=1" \
    "kestrelon://install/-pack" "kestrelon://install/$(printf 'a%.0s' $(seq 65))"; do
    second "$rejected"
    check "rejected link ends the second launch with 0: $rejected" 0 "$second_code"
done
second "$link" "--extra"
second --startup
second
sleep 1
check "rejected links, --startup and a bare launch send nothing" 1 "$(request_count)"

second --quit
check "--quit from a second launch ends with 0" 0 "$second_code"
set +e
timeout 60 tail --pid="$first" -f /dev/null
wait "$first"; first_code=$?
set -e
check "the first instance ends with 0" 0 "$first_code"
check "it stopped the engine first" '{"id":2,"link":null,"op":"shutdown"}' "$(requests | tail -1)"
check "and the engine ended" yes "$(has_exit_event && echo yes || echo no)"

echo "# a link given to the first launch is sent once the startup is complete"
start_first "kestrelon://install/first.0"
wait_until 20 has_requests 1 || true
check "the first instance sends its own link" '{"id":1,"link":"kestrelon://install/first.0","op":"deep-link"}' "$(requests)"
second --quit
set +e
timeout 60 tail --pid="$first" -f /dev/null
wait "$first"; first_code=$?
set -e
check "and quits with 0 on --quit" 0 "$first_code"

echo "# an engine that declines the link"
export KESTRELON_FAKE_REPLY=ok-false KESTRELON_FAKE_REPLY_OPS=deep-link KESTRELON_FAKE_CODE=KESTRELON_COMPONENT_UNKNOWN
start_first
second "kestrelon://install/missing"
dialogs() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$first" 2>/dev/null; }
has_dialog() { [[ -n "$(dialogs)" ]]; }
wait_until 10 has_dialog || true
check "the box says why" '无法打开安装请求 / Could not open the installation request\nKESTRELON_COMPONENT_UNKNOWN' "$(dialogs)"
shows_origin() { [[ "$(page_address)" == http://127.0.0.1:*/ ]]; }
check "and the page stays on the origin" yes "$(shows_origin && echo yes || echo "no: $(page_address)")"
second --quit
set +e
timeout 60 tail --pid="$first" -f /dev/null
wait "$first"; first_code=$?
set -e
check "a later --quit still works" 0 "$first_code"

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all link checks passed"
