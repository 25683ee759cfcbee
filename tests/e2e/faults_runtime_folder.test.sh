#!/usr/bin/env bash
# Where a user's launches meet, seen from a second account: a /tmp/kestrelon-<uid> that
# another user made, or that is open to others, stops the start through the usual
# failure box and startup-error.txt, while a --quit there ends with 0 and does nothing
# (it could reach nobody); a shared $XDG_RUNTIME_DIR with somebody else's
# listener in it is passed over for the private folder, and the listener hears nothing.
#
# The shell runs as a numeric uid of its own through setpriv, so this needs root.
E2E_LIMIT_SECONDS=150
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
if (($(id -u) != 0)); then
    echo "SKIP: running the shell as a second user needs root"
    exit 77
fi
e2e_session "$@"
e2e_make_install
e2e_window_manager

# A uid nobody on this machine uses, and so no /tmp folder of its own yet.
uid=$((200000 + RANDOM * 3))
while getent passwd "$uid" >/dev/null || [[ -e /tmp/kestrelon-$uid ]]; do uid=$((uid + 1)); done
private=/tmp/kestrelon-$uid
cleanup_private() { rm -rf "$private"; }
E2E_CLEANUPS+=(cleanup_private)

chmod 0711 "$E2E_ROOT"
# The installation is root's; the stranger's shell may take its lock all the same.
touch "$E2E_INSTALL/.kestrelon-console.lock"
chmod 0666 "$E2E_INSTALL/.kestrelon-console.lock"
own=$E2E_ROOT/stranger
mkdir -p "$own/home"
cp "${XAUTHORITY:?}" "$own/home/.Xauthority"
chown -R "$uid:$uid" "$own"
logs=$own/home/.local/share/$E2E_IDENTIFIER/logs
record=$own/engine-record.jsonl

# as_stranger [--trace FILE] [VAR=VALUE...] ARGUMENTS...: the shell as the second user, in
# the background; with --trace, every file it names is written down (strace, as root).
as_stranger() {
    local settings=() trace=()
    if [[ "${1:-}" == --trace ]]; then trace=(strace -f -qq -e trace=%file -o "$2"); shift 2; fi
    while [[ "${1:-}" == *=* ]]; do settings+=("$1"); shift; done
    "${trace[@]}" setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        env -u XDG_RUNTIME_DIR HOME="$own/home" XDG_DATA_HOME="$own/home/.local/share" \
        XDG_CONFIG_HOME="$own/home/.config" XDG_CACHE_HOME="$own/home/.cache" XDG_STATE_HOME="$own/home/.local/state" \
        XAUTHORITY="$own/home/.Xauthority" NO_AT_BRIDGE=1 \
        DBUS_SESSION_BUS_ADDRESS=disabled: KESTRELON_FAKE_RECORD="$record" "${settings[@]}" \
        "$E2E_EXE" "$@" >>"$own/shell.out" 2>&1 &
    E2E_SHELL_PID=$!
    E2E_PIDS+=("$E2E_SHELL_PID")
}

squatted() {  # description, then how the folder is made
    local what=$1
    shift
    rm -rf "$private" "$logs" "$record"
    "$@"
    as_stranger
    local file=$logs/startup-error.txt expected="the runtime folder $private is not a private folder of this user"
    e2e_wait_until 20 test -f "$file" || true
    e2e_check "$what: startup-error.txt says why" "$expected" "$(cat "$file" 2>/dev/null || echo "(no file)")"
    local shown=no
    e2e_wait_until 10 e2e_box_shown && shown=yes
    e2e_check "$what: the failure box is shown" yes "$shown"
    e2e_check "$what: no engine was started" no "$([[ -e "$record" ]] && echo yes || echo no)"
    if [[ $shown == yes ]]; then e2e_dismiss_box; fi
    e2e_wait_shell_exit 10
    e2e_check "$what: the start ends with 1 after the box" 1 "$E2E_SHELL_EXIT"

    # Where launches meet cannot be found, so a --quit can reach nobody: it is a first
    # instance's, which ends with 0 having touched, written and shown nothing. Once it
    # has ended, no box of its own can come any more.
    rm -f "$logs/startup-error.txt"
    as_stranger --trace "$E2E_ROOT/quit.trace" --quit
    e2e_wait_shell_exit 10
    e2e_check "$what: --quit ends with 0" 0 "$E2E_SHELL_EXIT"
    e2e_check "$what: --quit shows no box" no "$(e2e_box_shown && echo yes || echo no)"
    e2e_check "$what: --quit writes no startup-error.txt" no "$([[ -e "$logs/startup-error.txt" ]] && echo yes || echo no)"
    e2e_check "$what: --quit starts no engine" no "$([[ -e "$record" ]] && echo yes || echo no)"
    e2e_check "$what: --quit names neither the installation's lock nor engine.log" "" \
        "$(grep -oE '\.kestrelon-console\.lock|engine\.log' "$E2E_ROOT/quit.trace" | sort -u | tr '\n' ' ')"
}
squatted "made by another user" mkdir -m 0700 "$private"
squatted "open to others" bash -c "mkdir -m 0700 '$private' && chown $uid:$uid '$private' && chmod 0777 '$private'"

# Somebody else's listener in a shared runtime folder the stranger was given.
rm -rf "$private" "$logs" "$record"
shared=$E2E_ROOT/shared
mkdir -m 1777 "$shared"
python3 - "$shared/$E2E_IDENTIFIER.sock" "$E2E_ROOT/overheard" <<'EOF' &
import socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(sys.argv[1])
listener.listen(8)
import os; os.chmod(sys.argv[1], 0o777)
while True:
    peer, _ = listener.accept()
    peer.settimeout(2)
    try:
        data = peer.recv(65536)
    except OSError:
        data = b""
    with open(sys.argv[2], "ab") as out:
        out.write(data)
    peer.close()
EOF
squatter=$!
E2E_PIDS+=("$squatter")
e2e_wait_until 10 test -S "$shared/$E2E_IDENTIFIER.sock" || e2e_fail "the squatter did not listen"
touch "$E2E_ROOT/overheard"

as_stranger XDG_RUNTIME_DIR="$shared" kestrelon://install/victim.1
has_link() { grep -qF 'kestrelon://install/victim.1' "$record" 2>/dev/null; }
e2e_wait_until 40 has_link || true
e2e_check "the launch in a shared runtime folder starts as the first instance" yes "$(has_link && echo yes || echo no)"
e2e_check "the squatter hears nothing" "" "$(tr -c '[:print:]' '.' <"$E2E_ROOT/overheard")"
e2e_check "the private folder is the stranger's" "$uid 700" "$(stat -c '%u %a' "$private" 2>/dev/null)"
first=$E2E_SHELL_PID
as_stranger XDG_RUNTIME_DIR="$shared" --quit
e2e_wait_shell_exit 20
e2e_check "--quit from the same place is handed over" 0 "$E2E_SHELL_EXIT"
E2E_SHELL_PID=$first
e2e_wait_shell_exit 30
e2e_check "and the first instance quits with 0" 0 "$E2E_SHELL_EXIT"
e2e_check "the squatter still heard nothing" "" "$(tr -c '[:print:]' '.' <"$E2E_ROOT/overheard")"

e2e_finish
echo "runtime folder: ok"
