#!/usr/bin/env bash
# The whole update on Linux with the real executable and the development engine: a
# release published with minisign on a loopback host, checked for with a forwarded
# `--check-update`, confirmed in the real dialog, first with a tampered package (the
# error box, the shell and its engine stay up), then intact (the engine stops, the
# installer starts with its arguments, the shell exits 0), and a start after that
# removes the folder the installer was staged in.
#
# The endpoints and the public key are build settings, so this configures its own
# release build (in build/update-e2e, or $UPDATE_E2E_BUILD) with a fresh key and a
# fixed loopback port. Not part of ctest for that reason; the test command runs it after
# ctest, or by hand:
#   bash tests/updates/update_end_to_end.sh
set -uo pipefail

SOURCE="$(cd "$(dirname "$0")/../.." && pwd)"
BUILD="${UPDATE_E2E_BUILD:-$SOURCE/build/update-e2e}"
# Four fixed loopback ports from KESTRELON_TEST_PORTS on (47893), one for this test and
# one for each package test, so that two clones can run the suite side by side.
PORT="${UPDATE_E2E_PORT:-${KESTRELON_TEST_PORTS:-47893}}"

source "$SOURCE/tests/packaging/lib/release_builds.sh"  # pubkey_setting

if [[ -z "${UPDATE_E2E_INNER:-}" ]]; then
  KEYS="$(mktemp -d)"
  trap 'rm -rf "$KEYS"' EXIT
  minisign -G -W -p "$KEYS/update.pub" -s "$KEYS/update.key" >/dev/null || exit 1
  cmake -S "$SOURCE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELON_BUILD_TESTS=OFF -DKESTRELON_TEST_BUILD=ON \
    -DKESTRELON_UPDATE_ENDPOINT_RELEASE="http://127.0.0.1:$PORT/releases/latest/download/latest.json" \
    -DKESTRELON_UPDATE_ENDPOINT_PROXY="http://127.0.0.1:$PORT/proxy/releases/latest/download/latest-cn.json" \
    -DKESTRELON_UPDATER_PUBKEY="$(pubkey_setting "$KEYS/update.pub")" >/dev/null || exit 1
  cmake --build "$BUILD" -j4 --target kestrelon kestrelon_engine_layout >/dev/null || exit 1
  UPDATE_E2E_INNER=1 UPDATE_E2E_KEY="$KEYS/update.key" \
    timeout 300 "$SOURCE/scripts/with_display.sh" -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$0"
  exit $?
fi

WORK="$(mktemp -d)"
source "$SOURCE/tests/e2e/lib/own_processes.sh"
source "$SOURCE/tests/e2e/lib/x_windows.sh"
PIDS=()
cleanup() {
  local status=$?
  set +e
  # WebKit's helper processes outlive the shell briefly and still write their caches.
  stop_own "${PIDS[@]}"
  remove_tree "$WORK"
  exit "$status"
}
trap cleanup EXIT
# A temporary folder of its own, where the update is staged and the next start tidies.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
  XDG_CACHE_HOME="$WORK/home/.cache" XDG_RUNTIME_DIR="$WORK/run" TMPDIR="$WORK/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

failures=0
check() {  # check <description> <expected> <actual>
  if [[ "$2" == "$3" ]]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  expected: $2"; echo "  actual:   $3"; failures=$((failures + 1)); fi
}

SITE="$WORK/site"
RECORD="$WORK/installer-arguments"
mkdir -p "$SITE/releases/latest/download" "$SITE/pkg"
publish() {  # publish <tamper: yes|no>
  local package="$SITE/pkg/kestrelon-setup"
  minisign -S -s "$UPDATE_E2E_KEY" -m "$package" \
    -t "$(printf 'timestamp:%s\tfile:kestrelon-setup\tversion:0.2.3' "$(date +%s)")" >/dev/null
  [[ "$1" == yes ]] && echo "# altered after signing" >> "$package"
  printf '{"version":"v0.2.3","notes":"end to end","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:%s/pkg/kestrelon-setup","signature":"%s"}}}' \
    "$PORT" "$(base64 -w0 "$package.minisig")" > "$SITE/releases/latest/download/latest.json"
  [[ "$1" == yes ]] || return 0
  # Keep the intact script for the second round.
  head -n -1 "$package" > "$package.intact"
}

wait_gone() {  # wait_gone <window>
  local deadline=$((SECONDS + 10))
  while x_dialogs Kestrelon | grep -qx "$1"; do
    ((SECONDS >= deadline)) && return 1; sleep 0.1
  done
}
click_in() {  # click_in <window> <x fraction, percent>: on the button row
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * $2 / 100)) $((HEIGHT - 16)) click 1
}
engine_running() { kill -0 "$ENGINE_PID" 2>/dev/null && echo yes || echo no; }

node "$SOURCE/tests/updates/release_server.mjs" "$SITE" "$PORT" > "$WORK/server.out" 2>&1 &
PIDS+=($!)
source "$SOURCE/tests/e2e/lib/window_manager.sh"
test_window_manager "$WORK/fluxbox.log" || exit 1
PIDS+=("$TEST_WM_PID")
for _ in $(seq 50); do grep -q listening "$WORK/server.out" && break; sleep 0.1; done

"$BUILD/kestrelon" > "$WORK/shell.out" 2>&1 &
SHELL_PID=$!
PIDS+=("$SHELL_PID")
for _ in $(seq 150); do x_search --onlyvisible --name 'Kestrelon Desktop' >/dev/null 2>&1 && break; sleep 0.2; done
ENGINE_PID=$(pgrep -P "$SHELL_PID" -f 'desktop/engine.mjs' | head -1)
check "the shell runs its engine" yes "$([[ -n "$ENGINE_PID" ]] && echo yes || echo no)"

# The installer records its arguments and whether the engine was still up when it ran.
cat > "$SITE/pkg/kestrelon-setup" <<SCRIPT
#!/bin/sh
{ for a in "\$@"; do echo "\$a"; done; } > "$RECORD.tmp"
if kill -0 "$ENGINE_PID" 2>/dev/null; then echo "engine running" >> "$RECORD.tmp"; fi
mv "$RECORD.tmp" "$RECORD"
SCRIPT

# Round 1: the package does not match its signature.
publish yes
"$BUILD/kestrelon" --check-update
check "a forwarded --check-update exits 0" 0 $?
question=$(x_wait_dialog Kestrelon 30) || { echo "FAIL no question box"; exit 1; }
click_in "$question" 75  # OK
check "the question box closes on OK" yes "$(wait_gone "$question" && echo yes || echo no)"
error_box=$(x_wait_dialog Kestrelon 30)
check "an error box follows the tampered download" yes "$([[ -n "$error_box" && "$error_box" != "$question" ]] && echo yes || echo no)"
check "the shell keeps running" yes "$(kill -0 "$SHELL_PID" 2>/dev/null && echo yes || echo no)"
check "its engine keeps running" yes "$(engine_running)"
check "no installer ran" no "$([[ -e "$RECORD" ]] && echo yes || echo no)"
click_in "$error_box" 50  # its single OK
check "the error box closes on OK" yes "$(wait_gone "$error_box" && echo yes || echo no)"

# Round 2: intact.
mv "$SITE/pkg/kestrelon-setup.intact" "$SITE/pkg/kestrelon-setup"
publish no
"$BUILD/kestrelon" --check-update
question=$(x_wait_dialog Kestrelon 30) || { echo "FAIL no second question box"; exit 1; }
click_in "$question" 75
status=timeout
for _ in $(seq 150); do kill -0 "$SHELL_PID" 2>/dev/null || break; sleep 0.2; done
if ! kill -0 "$SHELL_PID" 2>/dev/null; then wait "$SHELL_PID"; status=$?; fi
check "the shell hands over with exit status 0" 0 "$status"
for _ in $(seq 50); do [[ -e "$RECORD" ]] && break; sleep 0.1; done
check "the installer's arguments, the engine already stopped" \
  "$(printf -- '--mode=passive\n--update\n--')" "$(cat "$RECORD" 2>/dev/null)"
check "no engine left" no "$(engine_running)"
staged() { find "$TMPDIR" -maxdepth 1 -name 'kestrelon-update-*' | wc -l; }
check "the installer's staging folder outlives the shell" 1 "$(staged)"
# The folder is left alone while the installer holds its lock and for an hour after its
# last change: once the installer has ended, as though the hour had passed.
folder=$(find "$TMPDIR" -maxdepth 1 -name 'kestrelon-update-*' | head -1)
for _ in $(seq 100); do flock -n "$folder/.in-use" true && break; sleep 0.1; done
check "the installer has let its staging folder go" yes "$(flock -n "$folder/.in-use" true && echo yes || echo no)"
[[ -n "$folder" ]] && touch -d "2 hours ago" "$folder"

# The next start (the installer's restart) removes what the update left.
"$BUILD/kestrelon" > "$WORK/shell-again.out" 2>&1 &
SHELL_PID=$!
PIDS+=("$SHELL_PID")
for _ in $(seq 150); do x_search --onlyvisible --name 'Kestrelon Desktop' >/dev/null 2>&1 && break; sleep 0.2; done
check "the next start removes the staging folder" 0 "$(staged)"
"$BUILD/kestrelon" --quit
for _ in $(seq 150); do kill -0 "$SHELL_PID" 2>/dev/null || break; sleep 0.2; done
check "the restarted shell quits" no "$(kill -0 "$SHELL_PID" 2>/dev/null && echo yes || echo no)"

((failures == 0)) && echo "all passed" || echo "$failures failed"
exit $((failures > 0))
