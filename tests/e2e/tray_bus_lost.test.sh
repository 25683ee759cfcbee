#!/usr/bin/env bash
# The real shell's tray when its session bus goes away: the bus here is a dbus-daemon of
# the test's own at a fixed address, stopped under the running shell and started again at
# the same address. The shell keeps running with its engine, its icon moves to the XEmbed
# tray (trayer), and once a bus is back the item is registered with the new watcher and
# answers there; Quit still stops the engine in order.
E2E_LIMIT_SECONDS=150
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install
PY=/usr/bin/python3  # the system Python, which has python3-gi
WATCHER=$KESTRELON_SOURCE_DIR/tests/e2e/tools/fake_status_notifier_watcher.py
export DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_ROOT/bus"

start_bus() {  # a bus at the same address each time, and a watcher on it
    dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" --print-address >"$E2E_ROOT/bus.out" 2>&1 &
    BUS_PID=$!
    E2E_PIDS+=("$BUS_PID")
    e2e_wait_until 10 test -s "$E2E_ROOT/bus.out" || e2e_fail "the bus did not start"
    "$PY" "$WATCHER" >>"$E2E_ROOT/watcher.out" 2>&1 &
    E2E_PIDS+=($!)
}
registrations() { grep -c '^registered ' "$E2E_ROOT/watcher.out" 2>/dev/null || true; }
registered_more_than() { (($(registrations) > $1)); }
running() { kill -0 "$E2E_SHELL_PID" 2>/dev/null; }
# The XEmbed icon: the plug window GtkStatusIcon names after the tray id.
xembed_shown() { [[ -n "$(x_search --onlyvisible --classname '^kestrelon$' 2>/dev/null | head -1)" ]]; }
prop() {
    gdbus call --session -d "$item" -o "$obj" -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1" 2>&1
}

trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true >"$E2E_ROOT/trayer.log" 2>&1 &
E2E_PIDS+=($!)
start_bus
e2e_start_shell
e2e_wait_until 60 registered_more_than 0 || e2e_fail "the tray never registered"
read -r _ item obj < <(grep '^registered ' "$E2E_ROOT/watcher.out" | tail -1)
e2e_check "the item answers on the first bus" "(<'kestrelon'>,)" "$(prop Id)"

echo "# the bus goes away"
kill "$BUS_PID"
wait "$BUS_PID" 2>/dev/null || true
# The icon in the XEmbed tray is the shell's own sign that it has seen the loss.
e2e_wait_until 20 xembed_shown || true
e2e_check "the icon moves to the XEmbed tray" yes "$(xembed_shown && echo yes || echo no)"
e2e_check "the shell keeps running" yes "$(running && echo yes || echo no)"
e2e_check "and says why, once" 1 "$(grep -c 'the tray lost the session bus' "$E2E_ROOT/shell.stderr" || true)"
e2e_check "the engine was not asked to stop" "" "$(e2e_requests | grep -o '"op":"shutdown"' || true)"

echo "# a bus comes back at the same address"
before=$(registrations)
start_bus
e2e_wait_until 60 registered_more_than "$before" || true
e2e_check "the item is registered with the new watcher" $((before + 1)) "$(registrations)"
read -r _ item obj < <(grep '^registered ' "$E2E_ROOT/watcher.out" | tail -1)
e2e_check "and answers there" "(<'kestrelon'>,)" "$(prop Id)"
e2e_check "its menu is exported again" "(<objectpath '$obj/Menu'>,)" "$(prop Menu)"

"$E2E_EXE" --quit || e2e_fail "the --quit launch ended with $?"
e2e_wait_shell_exit 30
e2e_check "Quit ends the shell with 0" 0 "$E2E_SHELL_EXIT"
e2e_check "after stopping the engine" '"op":"shutdown"' "$(e2e_requests | tail -n 1 | grep -o '"op":"shutdown"')"
e2e_finish
