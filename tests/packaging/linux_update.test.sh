#!/usr/bin/env bash
# The update on Linux from one per-user installation to the next, with the update
# installer that scripts/package.sh linux makes, real WebKitGTK windows and the
# development engine:
#   1. N's installer, run by hand, installs N for the user; N runs from ~/.local/lib;
#   2. a signed manifest on a loopback host offers N+1 as an installer that breaks off
#      (its payload cut short): after the question, the download and the engine's stop,
#      it fails, and N is still installed and starts;
#   3. the real N+1 installer: it is started with --mode=passive --update -- and the
#      shell's own arguments, installs N+1 over N and starts it with those arguments
#      (--check-update), and N+1 runs on its engine and says it is up to date.
#
# N and N+1 are release builds of these sources with the test's endpoints and key
# (build/package-e2e-linux).
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
package_build=${PACKAGE_E2E_LINUX_BUILD:-$source_dir/build/package-e2e-linux}
port=$((${KESTRELON_TEST_PORTS:-47893} + 3)) version_n=0.2.3 version_n1=0.2.4
. "$source_dir/tests/packaging/lib/release_builds.sh"

if [ -z "${PACKAGE_E2E_INNER:-}" ]; then
  PACKAGE_E2E_WORK=$(mktemp -d /tmp/kestrelon-update.XXXXXX)
  trap 'rm -rf "$PACKAGE_E2E_WORK"' EXIT
  release_packages linux "$package_build" $port "$PACKAGE_E2E_WORK" $version_n $version_n1 || exit 1
  PACKAGE_E2E_INNER=1 PACKAGE_E2E_WORK=$PACKAGE_E2E_WORK timeout --kill-after=5 300 \
    "$source_dir/scripts/with_display.sh" -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$source_dir/tests/packaging/$(basename "$0")"
  exit $?
fi

work=$PACKAGE_E2E_WORK
source "$source_dir/tests/e2e/lib/own_processes.sh"
source "$source_dir/tests/e2e/lib/x_windows.sh"
source "$source_dir/tests/packaging/lib/checks.sh"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"
source "$source_dir/tests/e2e/lib/window_manager.sh"
PIDS=()
cleanup() {
  # The shells this test started or its installers started, by their executable.
  kill_own "${PIDS[@]}" $(installed_shells)
  wait 2>/dev/null || true
}
trap cleanup EXIT

installed=$HOME/.local/lib/kestrelon/kestrelon
installed_shells() { processes_of "$installed"; }
installed_version() {
  # The version is a string of the desktop module's (the end of a longer one, as the
  # linker merges them); N and N+1 differ in nothing else that a user sees.
  strings "$HOME/.local/lib/kestrelon/kestrelon-desktop.so" 2>/dev/null | grep -E "(^|[^0-9.])${1//./\\.}\$" >/dev/null &&
    echo yes || echo no
}
engine_log() { cat "$XDG_DATA_HOME/com.kestrelon.desktop/logs/engine.log" 2>/dev/null; }
start_shell() {
  "$installed" "$@" >"$work/shell.out" 2>&1 &
  SHELL_PID=$!
  PIDS+=("$SHELL_PID")
  wait_window
}
click_ok() {  # the question's OK, on the right of its button row
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove --window "$1" $((WIDTH * 75 / 100)) $((HEIGHT - 16)) click 1
}
# update_to forwarded|started: the running shell is asked to check by a later launch, or
# the shell is started with --check-update (so that is its own argument, which the
# installer passes on); answers the question with OK and waits for the shell to hand
# over; sets $update_status to its exit status.
update_to() {
  local question
  update_status=timeout
  if [ "$1" = started ]; then start_shell --check-update; else "$installed" --check-update; fi
  question=$(x_wait_dialog Kestrelon 60) || { update_status="no question"; return; }
  click_ok "$question"
  for _ in $(seq 300); do kill -0 "$SHELL_PID" 2>/dev/null || break; sleep 0.2; done
  if ! kill -0 "$SHELL_PID" 2>/dev/null; then wait "$SHELL_PID"; update_status=$?; fi
}
site=$work/site
publish() {  # publish <installer>: as N+1 on the loopback host
  mkdir -p "$site/download"
  cp "$1" "$site/download/kestrelon-$version_n1-setup"
  sign_release "$site/download/kestrelon-$version_n1-setup" $version_n1 "$work/key/update.key"
  write_manifest "$site" linux-x86_64 $version_n1 "http://127.0.0.1:$port/download/kestrelon-$version_n1-setup" \
    "$site/download/kestrelon-$version_n1-setup"
}

node "$source_dir/tests/updates/release_server.mjs" "$site" "$port" >"$work/server.out" 2>&1 &
PIDS+=($!)
test_window_manager "$work/fluxbox.log" || exit 1
PIDS+=("$TEST_WM_PID")
for _ in $(seq 50); do grep -q listening "$work/server.out" && break; sleep 0.1; done

# 1. N by hand.
"$work/$version_n/kestrelon-$version_n-setup" >"$work/setup-n.out" 2>&1
check "N's installer installs N for the user" "$?|$(installed_version $version_n)" "0|yes"
start_shell
check "N runs from the installation" "$(installed_shells | grep -cx "$SHELL_PID")" 1

# 2. An installer that breaks off.
setup_n1=$work/$version_n1/kestrelon-$version_n1-setup
head -c $(($(stat -c %s "$setup_n1") / 2)) "$setup_n1" >"$work/broken-setup"
publish "$work/broken-setup"
update_to forwarded
check "the shell hands over to the broken installer with 0" "$update_status" 0
# It has ended once nothing runs from its staging folder.
for _ in $(seq 100); do pgrep -f "$TMPDIR/kestrelon-update-" >/dev/null || break; sleep 0.2; done
check "N stays installed" "$(installed_version $version_n)|$(installed_version $version_n1)" "yes|no"
start_shell
for _ in $(seq 100); do [ "$(engine_log | grep -c 'serving the console')" -ge 2 ] && break; sleep 0.2; done
check "and starts on its engine" "$(engine_log | grep -c 'dev engine: serving the console')" 2

# 3. The real N+1, from a shell started with --check-update.
publish "$setup_n1"
"$installed" --quit
for _ in $(seq 150); do kill -0 "$SHELL_PID" 2>/dev/null || break; sleep 0.2; done
update_to started
check "the shell hands over to N+1's installer with 0" "$update_status" 0
# The installer's own --close-for-installer runs the installed executable too, briefly.
new_shell=""
for _ in $(seq 150); do
  for pid in $(installed_shells); do
    grep -qaF -- --close-for-installer "/proc/$pid/cmdline" 2>/dev/null || new_shell=$pid
  done
  [ -n "$new_shell" ] && break; sleep 0.2
done
check "N+1 is installed" "$(installed_version $version_n1)" yes
check "N+1 is started with the passed-on arguments" \
  "$(tr '\0' ' ' <"/proc/$new_shell/cmdline" 2>/dev/null)" "$installed --check-update "
# The updater's hold on the staging folder (descriptor 3) stays with the installer.
check "N+1 does not hold the update's staging folder" \
  "$(for fd in /proc/"$new_shell"/fd/*; do readlink "$fd"; done 2>/dev/null | grep -c "$TMPDIR/kestrelon-update-")" 0
answer=""
for _ in $(seq 150); do
  answer=$(/usr/bin/python3 "$source_dir/tests/e2e/tools/accessibility_read.py" dialogs "$new_shell" 2>/dev/null)
  [ -n "$answer" ] && break; sleep 0.2
done
check "N+1 runs on its engine and finds itself up to date" \
  "$(engine_log | grep -c 'dev engine: serving the console')|$answer" "4|已是当前版本 / Kestrelon is up to date."
"$installed" --quit
for _ in $(seq 150); do [ -z "$(installed_shells)" ] && break; sleep 0.2; done
check "N+1 quits" "$(installed_shells)" ""

finish_checks
