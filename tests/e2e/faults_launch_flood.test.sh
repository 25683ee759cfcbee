#!/usr/bin/env bash
# A hundred later launches at once against one running shell (install links, rejected
# links, --check-update, --startup, plain starts), then --quit: every launch ends with 0,
# the engine receives each valid link exactly once with strictly rising ids, and the
# quit still ends the shell. Then a hand-over from another user is refused.
#
# Runs in a network namespace of its own with only loopback, so the update checks fail
# at once instead of reaching out.
if [[ -z "${FLOOD_NETNS:-}" ]]; then
    export FLOOD_NETNS=1
    exec unshare --net bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
E2E_LIMIT_SECONDS=200
e2e_session "$@"
e2e_make_install
source_dir=$KESTRELON_SOURCE_DIR

page_loaded() { grep -q '"event":"http"' "$E2E_RECORD" 2>/dev/null; }
dialogs() { /usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$E2E_SHELL_PID" 2>/dev/null || true; }

e2e_start_shell
e2e_wait_until 60 page_loaded || e2e_fail "the page never loaded"

launches=()
valid=()
for i in $(seq 1 40); do valid+=("kestrelon://install/flood-$i.x_$i"); done
launches+=("${valid[@]}")
launches+=("kestrelon://install/Upper" "kestrelon://install/pack/" "kestrelon://install/p?x=1"
    "kestrelon://install/-lead" "kestrelon://install/" "kestrelon://install/$(printf 'a%.0s' $(seq 65))"
    "kestrelon://other/x" "KESTRELON://install/x" "kestrelon://install/a b" "--quitx")
for i in $(seq 1 10); do launches+=(--check-update); done
for i in $(seq 1 15); do launches+=(--startup); done
for i in $(seq 1 25); do launches+=(""); done
e2e_check "the flood holds 100 launches" 100 "${#launches[@]}"

mkdir -p "$E2E_ROOT/codes"
started=$SECONDS
for n in "${!launches[@]}"; do
    (
        code=0
        if [[ -z "${launches[$n]}" ]]; then timeout 60 "$E2E_EXE" >/dev/null 2>&1 || code=$?
        else timeout 60 "$E2E_EXE" "${launches[$n]}" >/dev/null 2>&1 || code=$?; fi
        echo "$code" >"$E2E_ROOT/codes/$n"
    ) &
done
wait_launches() { (($(ls "$E2E_ROOT/codes" | wc -l) == 100)); }
e2e_wait_until 90 wait_launches || true
echo "# 100 launches ended within $((SECONDS - started)) s"
e2e_check "every launch ends with 0" "100 x 0" "$(cat "$E2E_ROOT/codes"/* | sort | uniq -c | awk '{printf "%s x %s ", $1, $2}' | sed 's/ $//')"

# The update checks fail at once without a network; wait until the last box stops changing.
all_sent() { (($(e2e_requests | grep -c '"op":"deep-link"') >= 40)); }
e2e_wait_until 30 all_sent || true
previous=x; stable=0
for _ in $(seq 1 60); do
    current=$(dialogs | md5sum)
    if [[ "$current" == "$previous" ]]; then stable=$((stable + 1)); else stable=0; fi
    previous=$current
    ((stable >= 4)) && break
    sleep 0.5
done
echo "# boxes shown: $(dialogs | sed 's/\\n.*//' | sort | uniq -c | tr '\n' ';')"

code=0
timeout 20 "$E2E_EXE" --quit >/dev/null 2>&1 || code=$?
e2e_check "the last --quit ends with 0" 0 "$code"
e2e_wait_shell_exit 30
e2e_check "the shell ends with 0" 0 "$E2E_SHELL_EXIT"

links_sent=$(e2e_requests | grep '"op":"deep-link"' | sed -E 's/.*"link":"([^"]*)".*/\1/' | sort)
e2e_check "the engine receives exactly the valid links, none twice" "$(printf '%s\n' "${valid[@]}" | sort)" "$links_sent"
ids=$(e2e_requests | sed -E 's/^\{"id":([0-9]+),.*/\1/')
e2e_check "ids rise strictly from 1" "$(seq 1 "$(echo "$ids" | wc -l)")" "$ids"
e2e_check "the last request is the shutdown" '{"id":41,"link":null,"op":"shutdown"}' "$(e2e_requests | tail -n 1)"

echo "# a hand-over from another user"
: >"$E2E_RECORD"
e2e_start_shell
e2e_wait_until 60 page_loaded || e2e_fail "the page never loaded"
socket=$XDG_RUNTIME_DIR/$E2E_IDENTIFIER.sock
[[ -S "$socket" ]] || socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 2 -type s -name '*.sock' | head -n 1)
e2e_check "the folder of the socket is private" 700 "$(stat -c %a "$(dirname "$socket")")"
client=$source_dir/tests/e2e/tools/handover_client.py
e2e_check "nobody cannot reach the socket through its folder" refused-at-connect \
    "$(setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/python3 "$client" "$socket" kestrelon://install/intruder.0 >/dev/null 2>&1 && echo reached || echo refused-at-connect)"
# With the folder's permissions overridden, the shell's own check of the peer's user is
# what stands in the way.
e2e_check "nobody is refused by the shell itself" refused \
    "$(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=+dac_override --ambient-caps=+dac_override \
        /usr/bin/python3 "$client" "$socket" kestrelon://install/intruder.1 2>&1)"
e2e_check "the same hand-over from the shell's user is taken" ack "$(/usr/bin/python3 "$client" "$socket" kestrelon://install/owner.1 2>&1)"
e2e_wait_until 10 bash -c "grep -q owner.1 '$E2E_RECORD'" || true
e2e_check "only the owner's link reaches the engine" '{"id":1,"link":"kestrelon://install/owner.1","op":"deep-link"}' "$(e2e_requests)"
code=0
timeout 20 "$E2E_EXE" --quit >/dev/null 2>&1 || code=$?
e2e_wait_shell_exit 30
e2e_check "and the shell still quits with 0" 0 "$E2E_SHELL_EXIT"

e2e_finish
echo "all launch flood checks passed"
