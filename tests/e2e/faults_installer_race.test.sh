#!/usr/bin/env bash
# Repeated --close-for-installer against a freshly started shell: every round the installer
# mode must end with 0 well inside its 35-second limit, the shell must end right after, the
# lock must never be free while the engine lives (the shell lets it go once the engine has
# ended, before its own end), and the engine must not outlive it.
# 50 rounds (about a second each); KESTRELON_SOAK=1 runs 300.
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
rounds=50
[[ -n "${KESTRELON_SOAK:-}" ]] && rounds=300
E2E_LIMIT_SECONDS=$((60 + rounds * 4))
e2e_session "$@"
e2e_make_install
lock=$E2E_INSTALL/.kestrelon-console.lock

failures=0
fail() { echo "FAILED: round $round: $*"; failures=$((failures + 1)); }
page_loaded() { grep -q '"event":"http"' "$E2E_RECORD" 2>/dev/null; }

slowest=0 total_probes=0
for ((round = 1; round <= rounds; round++)); do
    : >"$E2E_RECORD"
    e2e_start_shell
    e2e_wait_until 60 page_loaded || { fail "the page never loaded"; break; }
    engine_pid=$(pgrep -P "$E2E_SHELL_PID" -x node | head -n 1)
    [[ -n "$engine_pid" ]] || { fail "no engine"; break; }
    E2E_PIDS+=("$engine_pid")

    # Probe the lock as the installer would, for as long as the shell lives. An ended
    # process stays a zombie until its parent reaps it, long after its lock went with its
    # files, so a zombie counts as ended.
    lives() {
        local stat
        stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
        stat=${stat##*) }
        [[ ${stat:0:1} != Z && ${stat:0:1} != X ]]
    }
    (
        free=0 held=0
        while lives "$E2E_SHELL_PID"; do
            if flock -n "$lock" true 2>/dev/null; then
                lives "$engine_pid" && free=$((free + 1))
            else
                held=$((held + 1))
            fi
            : >"$E2E_ROOT/probing.$round"
            sleep 0.02
        done
        echo "$free $held" >"$E2E_ROOT/probe.$round"
    ) &
    probe=$!
    # On a loaded machine the probe may take a while to start; it must look at least once.
    e2e_wait_until 10 test -e "$E2E_ROOT/probing.$round" || fail "the probe never started"

    started=$(date +%s%N)
    code=0
    timeout 40 "$E2E_EXE" --close-for-installer >/dev/null 2>&1 || code=$?
    took=$((($(date +%s%N) - started) / 1000000))
    ((took > slowest)) && slowest=$took
    [[ $code == 0 ]] || fail "--close-for-installer ended with $code after $took ms"
    ((took < 35000)) || fail "--close-for-installer took $took ms"
    # The lock goes with the engine, a moment before the shell's own end.
    ended() { ! lives "$E2E_SHELL_PID"; }
    e2e_wait_until 5 ended || { fail "the shell is still running 5 s after"; kill "$E2E_SHELL_PID"; }
    shell_code=0
    wait "$E2E_SHELL_PID" || shell_code=$?
    [[ $shell_code == 0 ]] || fail "the shell ended with $shell_code"
    wait "$probe" || true
    read -r free held <"$E2E_ROOT/probe.$round"
    ((free == 0)) || fail "the lock was free $free time(s) while the engine lived"
    ((held > 0)) || fail "the probe never saw the lock held"
    total_probes=$((total_probes + held + free))
    e2e_wait_until 5 bash -c "! kill -0 $engine_pid 2>/dev/null" || fail "engine $engine_pid outlived the shell"
    grep -q '"line":"{\\"id\\":1,\\"link\\":null,\\"op\\":\\"shutdown\\"}"' "$E2E_RECORD" || fail "the engine got no shutdown request"
    echo "ok: round $round: installer mode ended with 0 after $took ms"
done

echo "# $rounds rounds, slowest installer mode $slowest ms, $total_probes lock probes while shells lived"
((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all installer race checks passed"
