#!/usr/bin/env bash
# The Debian package with apt and dpkg as root, from install to purge:
#   1. both versions pass lintian without errors;
#   2. N installs with apt: the files below /usr/lib/kestrelon, /usr/bin/kestrelon, the
#      lock file shipped empty with mode 0644, the desktop entry, the icons; the
#      triggers make it the kestrelon:// handler;
#   3. a user starts it from the menu entry, and a link through xdg-open reaches the
#      engine;
#   4. N+1 installs over N while that user's shell runs: the shell quits in order first;
#   5. removal closes the user's shell again, runs the engine's remove-suite and takes
#      every file away, the user's data stays; purge leaves nothing behind.
#
# It runs in a throwaway root: this machine's own system seen through an overlay, in a
# mount namespace of the test's own, so the package, its maintainer scripts and the
# triggers change nothing outside; the overlay goes when the test ends. N and N+1 are
# release builds of these sources (build/package-e2e-linux). Needs root.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
self=$source_dir/tests/packaging/$(basename "$0")
package_build=${PACKAGE_E2E_LINUX_BUILD:-$source_dir/build/package-e2e-linux}
port=$((${KESTRELON_TEST_PORTS:-47893} + 2)) version_n=0.2.3 version_n1=0.2.4
. "$source_dir/tests/packaging/lib/release_builds.sh"

case "${PACKAGE_E2E_STAGE:-outside}" in
  outside)
    [ "$(id -u)" = 0 ] || { echo "skip: dpkg needs root"; exit 0; }
    work=$(mktemp -d /tmp/kestrelon-deb.XXXXXX)
    chmod 755 "$work"  # apt reads the packages as its own unprivileged user
    trap 'umount -R "$work/root" 2>/dev/null; rm -rf "$work"' EXIT
    release_packages linux "$package_build" $port "$work" $version_n $version_n1 || exit 1
    # One at a time on a machine: its users' ids and the processes that the maintainer
    # scripts and the clean-up look for are the machine's, not the throwaway root's.
    exec 9>/tmp/kestrelon-package-test.lock && flock 9
    PACKAGE_E2E_STAGE=namespace PACKAGE_E2E_WORK=$work timeout --kill-after=5 300 \
      "$source_dir/scripts/with_display.sh" -s '-screen 0 1400x1000x24' unshare --mount --fork bash "$self" 9>&-
    exit $?
    ;;
  namespace)
    # The machine's root below a writable layer that lives in the test's folder.
    work=$PACKAGE_E2E_WORK
    root=$work/root
    mkdir -p "$root" "$work/upper" "$work/overlay"
    mount --make-rprivate / &&
      mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay" "$root" ||
      { echo "FAIL: no overlay root"; exit 1; }
    for dir in /proc /sys /dev /tmp; do mount --rbind "$dir" "$root$dir"; done
    exec chroot "$root" env PACKAGE_E2E_STAGE=root bash "$self"
    ;;
esac

work=$PACKAGE_E2E_WORK
cd / # the working folder of before is outside this root
source "$source_dir/tests/e2e/lib/x_windows.sh"
source "$source_dir/tests/packaging/lib/checks.sh"
exists() { [ -e "$1" ] || [ -L "$1" ] && echo yes || echo no; }
deb_n=$work/$version_n/kestrelon_${version_n}_amd64.deb
deb_n1=$work/$version_n1/kestrelon_${version_n1}_amd64.deb
lib=/usr/lib/kestrelon

# A user of the throwaway root, with a session bus and the display of this test.
user=kestrelon-tester
useradd --create-home --shell /bin/bash "$user"
user_home=/home/$user
user_run=$work/run-$user
mkdir -m 0700 "$user_run" && chown "$user" "$user_run"
cp "$XAUTHORITY" "$user_home/.Xauthority" && chown "$user" "$user_home/.Xauthority"
as_user() {
  runuser -u "$user" -- env HOME="$user_home" DISPLAY="$DISPLAY" XAUTHORITY="$user_home/.Xauthority" \
    XDG_RUNTIME_DIR="$user_run" DBUS_SESSION_BUS_ADDRESS="unix:path=$user_run/bus" PATH=/usr/bin:/bin "$@"
}
as_user dbus-daemon --session --address="unix:path=$user_run/bus" --nofork --nopidfile >/dev/null 2>&1 &
bus_pid=$!
shell_pid=""
cleanup() {
  [ -n "$shell_pid" ] && kill "$shell_pid" 2>/dev/null
  [ -n "$(user_shell)" ] && kill "$(user_shell)" 2>/dev/null
  kill "$bus_pid" 2>/dev/null
  wait 2>/dev/null
  # What ran as the user outlives runuser (its bus, the accessibility bus that started):
  # everything with the user's runtime folder goes too.
  local file
  for file in $(grep -lzxF -- "XDG_RUNTIME_DIR=$user_run" /proc/[0-9]*/environ 2>/dev/null); do
    file=${file#/proc/}
    kill -KILL "${file%/environ}" 2>/dev/null
  done
  return 0
}
trap cleanup EXIT

engine_log() { cat "$user_home/.local/share/com.kestrelon.desktop/logs/engine.log" 2>/dev/null; }
user_shell() { pgrep -u "$user" -x kestrelon | head -1; }
# Starts the user's shell directly; $shell_pid is its process.
start_shell() {
  as_user /usr/bin/kestrelon >"$work/shell.out" 2>&1 &
  shell_pid=$!
  wait_window
}
# Waits for $shell_pid to end; prints its exit status, or "running".
shell_status() {
  local deadline=$((SECONDS + 30))
  while kill -0 "$shell_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 "$shell_pid" 2>/dev/null; then echo running; else wait "$shell_pid"; echo $?; fi
  shell_pid=""
}

# 1. lintian (its exit status, and its errors): its scratch files go in the test's folder,
# since it leaves them behind.
for deb in "$deb_n" "$deb_n1"; do
  said=$(TMPDIR=$work lintian "$deb" 2>/dev/null); status=$?
  check "lintian finds no error in $(basename "$deb")" "$status $(grep -c '^E:' <<<"$said")" "0 0"
done

# 2. N with apt.
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb_n" >"$work/apt.out" 2>&1
check "apt installs N" "$?" 0 || tail -n 5 "$work/apt.out"
check "N is installed" "$(dpkg-query -W -f '${Version}' kestrelon 2>/dev/null)" $version_n
for file in kestrelon kestrelon-desktop.so kestrelon-gtk.so engine/desktop/engine.mjs; do
  check "installed: $lib/$file" "$(exists "$lib/$file")" yes
done
check "engine/node is the system's Node.js" "$(readlink -f "$lib/engine/node")" "$(readlink -f /usr/bin/node)"
check "/usr/bin/kestrelon" "$(readlink -f /usr/bin/kestrelon)" "$lib/kestrelon"
check "the lock file: empty, root's, 0644" "$(stat -c '%s %U %a' "$lib/.kestrelon-console.lock")" "0 root 644"
entry=/usr/share/applications/com.kestrelon.desktop.desktop
check "the desktop entry runs the installed shell with the link" "$(grep '^Exec=' "$entry")" "Exec=/usr/bin/kestrelon %u"
check "the icons in the hicolor theme" "$(ls /usr/share/icons/hicolor/*/apps/com.kestrelon.desktop.png | wc -l)" 7
check "the trigger made it the kestrelon handler" \
  "$(grep -c '^x-scheme-handler/kestrelon=com.kestrelon.desktop.desktop;' /usr/share/applications/mimeinfo.cache)" 1

# 3. From the menu entry, then a link through xdg-open.
as_user gio launch "$entry" >"$work/launch.out" 2>&1
wait_window
check "the menu entry starts the shell" "$([ -n "$(user_shell)" ] && echo yes || echo no)" yes
for _ in $(seq 100); do engine_log | grep -q 'serving the console' && break; sleep 0.2; done
check "on the packaged engine" "$(engine_log | grep -c 'dev engine: serving the console')" 1
as_user xdg-open kestrelon://install/sync-agent >"$work/xdg-open.out" 2>&1
for _ in $(seq 100); do engine_log | grep -q 'installation request for sync-agent' && break; sleep 0.2; done
check "a link through xdg-open reaches the engine" "$(engine_log | grep -c 'installation request for sync-agent')" 1
as_user /usr/bin/kestrelon --quit
for _ in $(seq 150); do [ -z "$(user_shell)" ] && break; sleep 0.2; done
check "the shell quits" "$(user_shell)" ""

# 4. N+1 over N while the user's shell runs; the fake engine (a test double) in N's
# folder would record a remove-suite, which an upgrade must not run.
start_shell
cp "$source_dir/tests/fakes/fake_engine.mjs" "$lib/engine/desktop/engine.mjs"
KESTRELON_FAKE_RECORD=$work/upgrade.jsonl dpkg -i "$deb_n1" >"$work/upgrade.out" 2>&1
check "dpkg upgrades to N+1" "$?|$(dpkg-query -W -f '${Version}' kestrelon)" "0|$version_n1"
check "the user's shell quit in order before the files changed" "$(shell_status)" 0
check "the upgrade did not run remove-suite" "$(cat "$work/upgrade.jsonl" 2>/dev/null)" ""
check "N+1's own engine is in place" "$(cmp -s "$lib/engine/desktop/engine.mjs" "$source_dir/engine/desktop/engine.mjs" && echo yes)" yes

# 5. Removal and purge; the fake engine (a test double) records the engine's remove-suite.
start_shell
cp "$source_dir/tests/fakes/fake_engine.mjs" "$lib/engine/desktop/engine.mjs"
KESTRELON_FAKE_RECORD=$work/removal.jsonl dpkg -r kestrelon >"$work/remove.out" 2>&1
check "dpkg removes it" "$?" 0
check "the user's shell quit in order first" "$(shell_status)" 0
check "the engine ran remove-suite" "$(jq -c 'select(.event == "start") | .argv' "$work/removal.jsonl" 2>/dev/null)" '["remove-suite"]'
for path in "$lib" /usr/bin/kestrelon "$entry" /usr/share/icons/hicolor/256x256/apps/com.kestrelon.desktop.png; do
  check "gone: $path" "$(exists "$path")" no
done
check "the trigger forgot the handler" "$(grep -c 'kestrelon' /usr/share/applications/mimeinfo.cache)" 0
check "the user's data stays" "$(exists "$user_home/.local/share/com.kestrelon.desktop/logs/engine.log")" yes
dpkg -P kestrelon >"$work/purge.out" 2>&1
check "dpkg purges it" "$?" 0
check "dpkg knows nothing of it" "$(dpkg-query -W -f '${db:Status-Abbrev}' kestrelon 2>/dev/null)" ""

finish_checks
