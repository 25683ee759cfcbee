#!/usr/bin/env bash
# Later launches against a running shell that cannot answer them quickly: ten peers
# that connect and send nothing do not freeze the window, forty hold up neither an
# ordinary launch nor an install link, and twenty launches against a stopped shell each
# end within their bound with exit 1 and the usual message. The launches that gave up are not acted on once the shell
# runs again, and the shell then still takes launches and quits in order.
E2E_LIMIT_SECONDS=200
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
tools=$KESTRELON_SOURCE_DIR/tests/e2e/tools

page_loaded() { grep -q '"event":"http"' "$E2E_RECORD" 2>/dev/null; }
has_link() { e2e_requests | grep -qF "\"link\":\"$1\""; }
now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

e2e_start_shell
e2e_wait_until 60 page_loaded || e2e_fail "the page never loaded"
socket=$XDG_RUNTIME_DIR/$E2E_IDENTIFIER.sock

# hold_silent_peers N: N peers connect and send nothing until let_peers_go; they hold on
# while the tool's input stays open.
hold_silent_peers() {
    rm -f "$E2E_ROOT/peers.in"
    mkfifo "$E2E_ROOT/peers.in"
    python3 "$tools/silent_peers.py" "$socket" "$1" <"$E2E_ROOT/peers.in" >"$E2E_ROOT/peers.out" &
    peers=$!
    E2E_PIDS+=("$peers")
    exec 3>"$E2E_ROOT/peers.in"
    e2e_wait_until 60 grep -q "connected $1" "$E2E_ROOT/peers.out" || e2e_fail "the $1 silent peers could not all connect"
}
let_peers_go() {
    exec 3>&-
    wait "$peers" 2>/dev/null || true
}

# Ten silent peers, and the window must keep answering: the accessibility bus asks the
# shell's UI thread for its page.
page_address() { /usr/bin/python3 "$tools/accessibility_read.py" address "$E2E_SHELL_PID" 2>/dev/null || true; }
shows_page() { [[ "$(page_address)" == http://127.0.0.1:* ]]; }
e2e_wait_until 30 shows_page || e2e_fail "the page cannot be read through the accessibility bus"
hold_silent_peers 10
started=$(now)
page=$(timeout 60 /usr/bin/python3 "$tools/accessibility_read.py" address "$E2E_SHELL_PID" 2>/dev/null || true)
took=$(since "$started")
e2e_note "the window answered after $took s with ten silent peers connected"
e2e_check "the window answers while ten silent peers are connected" yes \
    "$([[ "$page" == http://127.0.0.1:* ]] && below "$took" 5 && echo yes || echo "no: '$page' after $took s")"
let_peers_go

# Forty silent peers.
hold_silent_peers 40
started=$(now)
code=0
timeout 60 "$E2E_EXE" kestrelon://install/among.silent >/dev/null 2>&1 || code=$?
e2e_wait_until 20 has_link kestrelon://install/among.silent || true
took=$(since "$started")
e2e_note "an install link among 40 silent peers: exit $code, at the engine after $took s"
e2e_check "the launch among silent peers ends with 0" 0 "$code"
e2e_check "its link reaches the engine at once" yes "$(below "$took" 3 && echo yes || echo "no: $took s")"

started=$(now)
code=0
timeout 60 "$E2E_EXE" >/dev/null 2>&1 || code=$?
took=$(since "$started")
e2e_note "an ordinary launch among 40 silent peers: exit $code after $took s"
e2e_check "an ordinary launch among silent peers ends with 0" 0 "$code"
e2e_check "and at once" yes "$(below "$took" 3 && echo yes || echo "no: $took s")"
let_peers_go

# A stopped shell: every launch gives up within its bound.
kill -STOP "$E2E_SHELL_PID"
mkdir -p "$E2E_ROOT/launches"
for i in $(seq 1 20); do
    (
        begun=$(now)
        code=0
        timeout 90 "$E2E_EXE" "kestrelon://install/stopped.$i" >/dev/null 2>"$E2E_ROOT/launches/$i.err" || code=$?
        echo "$code $(since "$begun")" >"$E2E_ROOT/launches/$i.end"
    ) &
done
all_ended() { (($(ls "$E2E_ROOT/launches" | grep -c '\.end$') == 20)); }
e2e_wait_until 100 all_ended || true
kill -CONT "$E2E_SHELL_PID"
codes=$(cat "$E2E_ROOT/launches"/*.end 2>/dev/null | cut -d' ' -f1 | sort | uniq -c | awk '{printf "%s x %s ", $1, $2}' | sed 's/ $//')
longest=$(cat "$E2E_ROOT/launches"/*.end 2>/dev/null | cut -d' ' -f2 | sort -n | tail -n 1)
e2e_note "20 launches against a stopped shell: $codes, the longest took ${longest:-?} s"
e2e_check "every launch against the stopped shell ends with 1" "20 x 1" "$codes"
e2e_check "each within its bound" yes "$(below "${longest:-999}" 45 && echo yes || echo "no: $longest s")"
e2e_check "each says why" "20 x the running instance did not accept the launch" \
    "$(cat "$E2E_ROOT/launches"/*.err | sort | uniq -c | awk '{$1 = $1 " x"; print}')"

# Running again: what the launches gave up on is not done behind their backs. A launch
# after them is handled after anything they left, so once its link has arrived, theirs
# would have too.
code=0
timeout 30 "$E2E_EXE" kestrelon://install/after.stop >/dev/null 2>&1 || code=$?
e2e_check "a launch after the stop ends with 0" 0 "$code"
e2e_wait_until 20 has_link kestrelon://install/after.stop || true
e2e_check "and its link reaches the engine" yes "$(has_link kestrelon://install/after.stop && echo yes || echo no)"
e2e_check "no launch that gave up reaches the engine" "" "$(e2e_requests | grep -o 'stopped\.[0-9]*' | tr '\n' ' ')"

code=0
timeout 30 "$E2E_EXE" --quit >/dev/null 2>&1 || code=$?
e2e_check "--quit is handed over" 0 "$code"
e2e_wait_shell_exit 30
e2e_check "the shell ends with 0" 0 "$E2E_SHELL_EXIT"
e2e_finish
echo "stuck hand-over peers: ok"
