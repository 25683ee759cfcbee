#!/usr/bin/env bash
# Launch arguments end to end: the real executable with the fake engine, under Xvfb on a
# private session bus with a fake tray watcher. Install links and --quit given to a
# second launch reach the running shell; a link given to a first launch is sent once
# its startup is complete.
E2E_LIMIT_SECONDS=240
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
source_dir=$KESTRELON_SOURCE_DIR tmp=$E2E_ROOT install=$E2E_INSTALL record=$E2E_RECORD

request_count() { e2e_requests | wc -l; }
has_requests() { (($(request_count) >= $1)); }
registered_items() { grep -c '^registered ' "$tmp/watcher.out" || true; }
tray_count_at_least() { (($(registered_items) >= $1)); }
has_exit_event() { grep -q '"event":"exit"' "$record" 2>/dev/null; }

/usr/bin/python3 "$source_dir/tests/e2e/tools/fake_status_notifier_watcher.py" > "$tmp/watcher.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 10 grep -q "watcher ready" "$tmp/watcher.out"

# start_first <args...>: a first instance in the background; waits for its tray.
start_first() {
    local trays; trays=$(registered_items)
    : > "$record"
    "$install/kestrelon" "$@" > "$tmp/first.out" 2>&1 &
    first=$!
    E2E_PIDS+=("$first")
    e2e_wait_until 60 tray_count_at_least $((trays + 1)) || { echo "no tray appeared"; cat "$tmp/first.out"; exit 1; }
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
e2e_check "second launch with a link ends with 0" 0 "$second_code"
e2e_wait_until 10 has_requests 1 || true
e2e_check "the engine receives the link as sent" "{\"id\":1,\"link\":\"$link\",\"op\":\"deep-link\"}" "$(e2e_requests)"
page_address() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" address "$first" 2>/dev/null; }
shows_components() { [[ "$(page_address)" == http://127.0.0.1:*/\#components ]]; }
e2e_wait_until 30 shows_components || true
e2e_check "the window shows the components view" yes "$(shows_components && echo yes || echo "no: $(page_address)")"
shows_components || { e2e_note "the first instance said:"; tail -n 20 "$tmp/first.out" >&2; }

for rejected in "kestrelon://install/Pack" "kestrelon://install/pack/" "kestrelon://install/pack?x=1" \
    "kestrelon://install/-pack" "kestrelon://install/$(printf 'a%.0s' $(seq 65))"; do
    second "$rejected"
    e2e_check "rejected link ends the second launch with 0: $rejected" 0 "$second_code"
done
second "$link" "--extra"
second --startup
second

# Handed over after those and handled after them: its shutdown being the second request
# is what shows that they sent nothing.
second --quit
e2e_check "--quit from a second launch ends with 0" 0 "$second_code"
set +e
timeout 60 tail --pid="$first" -f /dev/null
wait "$first"; first_code=$?
set -e
e2e_check "the first instance ends with 0" 0 "$first_code"
e2e_check "it stopped the engine first" '{"id":2,"link":null,"op":"shutdown"}' "$(e2e_requests | tail -1)"
e2e_check "rejected links, --startup and a bare launch send nothing" 2 "$(request_count)"
e2e_check "and the engine ended" yes "$(has_exit_event && echo yes || echo no)"

echo "# a link given to the first launch is sent once the startup is complete"
start_first "kestrelon://install/first.0"
e2e_wait_until 20 has_requests 1 || true
e2e_check "the first instance sends its own link" '{"id":1,"link":"kestrelon://install/first.0","op":"deep-link"}' "$(e2e_requests)"
second --quit
set +e
timeout 60 tail --pid="$first" -f /dev/null
wait "$first"; first_code=$?
set -e
e2e_check "and quits with 0 on --quit" 0 "$first_code"

echo "# an engine that declines the link"
export KESTRELON_FAKE_REPLY=ok-false KESTRELON_FAKE_REPLY_OPS=deep-link KESTRELON_FAKE_CODE=KESTRELON_COMPONENT_UNKNOWN
start_first
second "kestrelon://install/missing"
dialogs() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$first" 2>/dev/null; }
has_dialog() { [[ -n "$(dialogs)" ]]; }
e2e_wait_until 10 has_dialog || true
e2e_check "the box says why" '无法打开安装请求 / Could not open the installation request\nKESTRELON_COMPONENT_UNKNOWN' "$(dialogs)"
shows_origin() { [[ "$(page_address)" == http://127.0.0.1:*/ ]]; }
e2e_wait_until 30 shows_origin || true
e2e_check "and the page stays on the origin" yes "$(shows_origin && echo yes || echo "no: $(page_address)")"
second --quit
set +e
timeout 60 tail --pid="$first" -f /dev/null
wait "$first"; first_code=$?
set -e
e2e_check "a later --quit still works" 0 "$first_code"

e2e_finish
echo "all link checks passed"
