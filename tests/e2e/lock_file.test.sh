#!/usr/bin/env bash
# The installation lock of the real executable against what another account can do:
# a symbolic link planted in its place is refused (an installer mode running as root
# never creates the file it points to), and an installation the user may not write
# starts for them when it ships the lock file, which they then hold read-only. As root
# the other account is `nobody` (setpriv); as anybody else it is this user, with the
# write permission taken away.
E2E_LIMIT_SECONDS=150
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
lock=$E2E_INSTALL/.kestrelon-console.lock

echo "# a planted symbolic link"
ln -s "$E2E_ROOT/planted" "$lock"
code=0
timeout 30 "$E2E_EXE" --close-for-installer || code=$?
e2e_check "an installer mode refuses the link" 1 "$code"
e2e_check "and creates nothing behind it" no "$([[ -e $E2E_ROOT/planted ]] && echo yes || echo no)"
e2e_start_shell
e2e_expect_startup_error "Too many levels of symbolic links (os error 40)" 30
e2e_check "a desktop start never starts the engine" no "$(e2e_file_has "$E2E_RECORD" '"event":"start"' && echo yes || echo no)"
kill "$E2E_SHELL_PID"
e2e_wait_shell_exit 10
rm "$lock"

echo "# an installation this user may not write"
# The other account's own home, runtime folder, display access and engine record.
other=$E2E_ROOT/other
mkdir -p "$other/home/.local/share" "$other/home/.config" "$other/home/.cache" "$other/run"
chmod 700 "$other/run"
xauth -f "${XAUTHORITY:-$HOME/.Xauthority}" extract - "$DISPLAY" | xauth -q -f "$other/Xauthority" merge - 2>/dev/null
other_record=$other/record.jsonl
: >"$other_record"
if (($(id -u) == 0)); then
    chmod 755 "$E2E_ROOT"
    chown -R 65534:65534 "$other"
    shipped_mode=644
    as_other() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
else
    shipped_mode=444
    as_other() { "$@"; }
fi
as_other_env() {
    as_other env HOME="$other/home" XDG_DATA_HOME="$other/home/.local/share" XDG_CONFIG_HOME="$other/home/.config" \
        XDG_CACHE_HOME="$other/home/.cache" XDG_RUNTIME_DIR="$other/run" XAUTHORITY="$other/Xauthority" \
        KESTRELON_FAKE_RECORD="$other_record" "$@"
}
other_log=$other/home/.local/share/$E2E_IDENTIFIER/logs
read_only_install() { chmod 555 "$E2E_INSTALL"; }
writable_install() { chmod 755 "$E2E_INSTALL"; }

# Shells of the installation, whoever runs them.
install_shells() { processes_of "$E2E_EXE"; }
no_shell() { [[ -z $(install_shells) ]]; }
stop_install_shells() {
    local pid
    for pid in $(install_shells); do kill "$pid" 2>/dev/null || true; done
    writable_install
}
E2E_CLEANUPS+=(stop_install_shells)

# Without the shipped file the start fails where the file would have been created.
read_only_install
as_other_env dbus-run-session -- "$E2E_EXE" >"$other/shell.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 30 test -f "$other_log/startup-error.txt" || e2e_fail "no startup failure: $(cat "$other/shell.out")"
e2e_check "without the shipped lock file the start fails" "Permission denied (os error 13)" \
    "$(cat "$other_log/startup-error.txt")"
e2e_check "and creates nothing" no "$([[ -e $lock ]] && echo yes || echo no)"
for pid in $(install_shells); do kill "$pid"; done
e2e_wait_until 10 no_shell || e2e_fail "the failed shell did not end"

writable_install
: >"$lock"
chmod "$shipped_mode" "$lock"
read_only_install
code=0
as_other_env timeout 30 "$E2E_EXE" --close-for-installer || code=$?
e2e_check "with the shipped file an installer mode succeeds" 0 "$code"

rm -f "$other_log/startup-error.txt"
as_other_env dbus-run-session -- "$E2E_EXE" >"$other/shell.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 30 e2e_file_has "$other_record" '"event":"http","method":"GET","url":"/"' ||
    e2e_fail "the other user's shell never showed the console: $(cat "$other/shell.out")"
e2e_check "the other user's start succeeds" no "$([[ -e $other_log/startup-error.txt ]] && echo yes || echo no)"
e2e_check "the window is shown" yes "$(e2e_window_shown "Kestrelon Desktop" && echo yes || echo no)"
code=0
timeout 5 flock -n "$lock" true || code=$?
e2e_check "it holds the lock" 1 "$code"
code=0
as_other_env timeout 20 "$E2E_EXE" --quit || code=$?
e2e_check "a --quit from the same user ends with 0" 0 "$code"
e2e_wait_until 20 no_shell || e2e_fail "the other user's shell did not quit"
e2e_check "its engine was stopped" yes "$(e2e_file_has "$other_record" '"op\":\"shutdown\"' && echo yes || echo no)"
e2e_check "the lock file is as shipped" "$shipped_mode 0" "$(stat -c '%a %s' "$lock")"
e2e_finish
