#!/usr/bin/env bash
# The Windows Installer package under Wine's msiexec, from install to removal, and the
# update from one installed version to the next through the shell's own updater:
#   1. version N installs per user: its files, the Start menu shortcut, the kestrelon
#      scheme under HKCU; the shell runs from the installed folder (on the stand-in
#      WebView2 runtime, a test double) on the packaged engine, and a link opened through
#      the registered scheme reaches that engine;
#   2. a shell that cannot be closed (the lock held for good) stops an upgrade after the
#      35 s with the package's own message, and N stays;
#   3. N+1 installs over N while the shell runs: the shell quits in order first;
#   4. removal: the engine runs remove-suite (not when the removal is part of an
#      upgrade), the files, the shortcut and the scheme go, the user's data stays;
#   5. N again, running; a signed manifest on a loopback host offers N+1 as a package
#      that cannot be installed: after the question, the download and the engine's
#      stop, msiexec fails and N is still installed and starts;
#   6. the same with the real N+1 package: msiexec installs it and starts N+1 with the
#      shell's own arguments (--check-update), on its engine.
#
# N and N+1 are release builds of these sources with the test's endpoints and key (a
# build of their own, build/package-e2e-windows). Needs WINEPREFIX (scripts/test.sh
# makes one) and build/windows with its test helpers; runs under its own Xvfb.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$source_dir/build/windows           # the test helpers: window_probe, the stand-in
fake_engine=$source_dir/tests/fakes/fake_engine.mjs
package_build=${PACKAGE_E2E_WINDOWS_BUILD:-$source_dir/build/package-e2e-windows}
port=$((${KESTRELON_TEST_PORTS:-47893} + 1)) version_n=0.2.3 version_n1=0.2.4
. "$source_dir/tests/packaging/lib/release_builds.sh"

if [ -z "${KESTRELON_UNDER_XVFB:-}" ]; then
  [ -f "$build/engine/node.exe" ] || { echo "skip: no node.exe (run scripts/setup.sh windows)"; exit 0; }
  PACKAGE_E2E_WORK=$(mktemp -d)
  export PACKAGE_E2E_WORK
  release_packages windows "$package_build" $port "$PACKAGE_E2E_WORK" $version_n $version_n1 ||
    { rm -rf "$PACKAGE_E2E_WORK"; exit 1; }
fi
. "$source_dir/tests/win32/standin_session.sh"
packages=$PACKAGE_E2E_WORK
package_n=$packages/$version_n/kestrelon-$version_n-x64.msi
package_n1=$packages/$version_n1/kestrelon-$version_n1-x64.msi
site=$work/site
server_pid="" holder_pid=""
scheme_mirror='HKCR\kestrelon'
cleanup_all() {
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null
  cleanup_session
  # Whatever is still installed goes, so the prefix is left as it was.
  for package in "$package_n1" "$package_n"; do timeout 60 wine msiexec /x "$(winepath -w "$package")" /qn >/dev/null 2>&1; done
  wine reg delete "$scheme_mirror" /f >/dev/null 2>&1
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$packages"
}
trap cleanup_all EXIT

install="$(local_app_data)/Programs/Kestrelon"
# The engine's log, from where it stood at the last mark_engine_log: the prefix's earlier
# tests wrote to it too.
engine_log() { tail -n +$((log_mark + 1)) "$(local_app_data)/com.kestrelon.desktop/logs/engine.log" 2>/dev/null; }
log_mark=0
mark_engine_log() { log_mark=$(cat "$(local_app_data)/com.kestrelon.desktop/logs/engine.log" 2>/dev/null | wc -l); }
# msiexec <options…>: Wine's msiexec, no questions, a log of its own; prints its code.
msiexec() {
  timeout 120 wine msiexec "$@" /qn /l*v "$(winepath -w "$work/msiexec.log")" >/dev/null 2>&1
  echo $?
}
installed_version() {
  wrestool -x --raw --type=16 "$install/kestrelon.exe" 2>/dev/null | iconv -f UTF-16LE -t UTF-8 2>/dev/null |
    tr '\0' '\n' | tr -c '[:print:]\n' '\n' | grep -A1 -x ProductVersion | sed -n 2p
}
scheme_command() {
  wine reg query 'HKCU\Software\Classes\kestrelon\shell\open\command' /ve 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *(Default) *REG_SZ *//p'
}
shortcut="$(roaming_app_data)/Microsoft/Windows/Start Menu/Programs/Kestrelon.lnk"
exists() { [ -e "$1" ] && echo yes || echo no; }
# The shell whose lock the installed folder holds quits; waits until it has.
close_installed() { (cd "$install" && timeout 60 wine kestrelon.exe --close-for-installer >/dev/null 2>&1); }
engine_ready() { wait_log 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' "${1:-60}"; }
navigations() { log_lines 'select(.event == "navigated" and (.uri | startswith("http://127.0.0.1:")))' | wc -l; }

# 1. Version N, per user.
check "N installs" "$(msiexec /i "$(winepath -w "$package_n")")" 0
for file in kestrelon.exe kestrelon-after-update.exe engine/node.exe engine/desktop/engine.mjs engine/desktop/lib/channel.mjs; do
  check "installed: $file" "$(exists "$install/$file")" yes
done
check "the lock file is not shipped" "$(exists "$install/.kestrelon-console.lock")" no
check "the installed version is N" "$(installed_version)" $version_n
check "the Start menu shortcut" "$(exists "$shortcut")" yes
check "the scheme starts the installed shell with the link" "$(scheme_command)" \
  "\"$(winepath -w "$install")\\kestrelon.exe\" \"%1\""
check "the scheme is a URL protocol" \
  "$(wine reg query 'HKCU\Software\Classes\kestrelon' /v 'URL Protocol' >/dev/null 2>&1 && echo yes || echo no)" yes

register_runtime
use_virtual_desktop
mark_engine_log
start_shell
engine_ready
check "the shell runs from the installed folder on the packaged engine" "$(engine_log | grep -c 'dev engine: serving the console')" 1
# Windows merges the user's classes into HKEY_CLASSES_ROOT; Wine's shows the machine's
# alone, so the registered key is mirrored there for the browser's way in: ShellExecute.
wine reg add "$scheme_mirror" /ve /d "URL:Kestrelon" /f >/dev/null 2>&1
wine reg add "$scheme_mirror" /v "URL Protocol" /d "" /f >/dev/null 2>&1
wine reg add "$scheme_mirror\\shell\\open\\command" /ve /d "$(scheme_command)" /f >/dev/null 2>&1
timeout 60 wine start kestrelon://install/sync-agent >/dev/null 2>&1
for _ in $(seq 100); do engine_log | grep -q 'installation request for sync-agent' && break; sleep 0.3; done
check "a link through the registered scheme reaches the engine" "$(engine_log | grep -c 'installation request for sync-agent')" 1
wine reg delete "$scheme_mirror" /f >/dev/null 2>&1

# 2. A shell that never lets go (the lock held by another program) stops the upgrade.
quit_shell
check "the shell quits" "$exit_code" 0
wine "$tests_bin/hold_lock.exe" "$(winepath -w "$install/.kestrelon-console.lock")" 120000 >"$work/held" 2>/dev/null &
holder_pid=$!
for _ in $(seq 100); do grep -q held "$work/held" 2>/dev/null && break; sleep 0.1; done
started=$SECONDS
code=$(msiexec /i "$(winepath -w "$package_n1")")
waited=$((SECONDS - started))
# Wine's msiexec ends with 1627 (function failed; 91 as an exit status) where Windows
# gives 1603, and shows no message under /qn, so the package's text for it is read
# from the package.
check "a console that cannot be closed fails the upgrade" "$([ "$code" != 0 ] && echo yes || echo "no ($code)")" yes
check "after the close's 35 s" "$((waited >= 35 && waited < 90))" 1
check "the package's message for it" \
  "$(msiinfo export "$package_n1" Error | grep -c '^1722	The running Kestrelon console could not be closed')" 1
check "N stays" "$(installed_version)" $version_n
kill "$holder_pid" 2>/dev/null; wait "$holder_pid" 2>/dev/null; holder_pid=""

# 3. N+1 over N while the shell runs.
start_shell
engine_ready
check "N+1 installs over the running N" "$(msiexec /i "$(winepath -w "$package_n1")")" 0
wait_exit 10
check "the running shell quit in order first" "$exit_code" 0
check "the installed version is N+1" "$(installed_version)" $version_n1
products() {  # Wine lists per-user products with the machine's
  for hive in HKCU HKLM; do
    wine reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s 2>/dev/null
  done | tr -d '\r' | grep -c 'DisplayName *REG_SZ *Kestrelon Desktop$'
}
check "one product: N was replaced" "$(products)" 1

# The old version's removal within an upgrade must leave the suite alone. Windows marks
# that removal with UPGRADINGPRODUCTCODE; Wine's own upgrade does not (it runs
# "msiexec /i {product} REMOVE=ALL" and nothing more), so it is run here as Windows runs
# it, with the fake engine (a test double) in the engine's place recording what it is
# asked; then N+1 goes back.
cp "$fake_engine" "$install/engine/desktop/engine.mjs"
KESTRELON_FAKE_RECORD="$(winepath -w "$work/upgrade.jsonl")" \
  msiexec /x "$(winepath -w "$package_n1")" UPGRADINGPRODUCTCODE="{00000000-0000-0000-0000-000000000001}" >"$work/upgrade.code"
check "a removal within an upgrade does not run remove-suite" "$(cat "$work/upgrade.code")|$(cat "$work/upgrade.jsonl" 2>/dev/null)" "0|"
check "N+1 installs again" "$(msiexec /i "$(winepath -w "$package_n1")")" 0

# 4. Removal, with the fake engine in the engine's place to record that it ran
# remove-suite.
data_log="$(local_app_data)/com.kestrelon.desktop/logs/engine.log"
cp "$fake_engine" "$install/engine/desktop/engine.mjs"
KESTRELON_FAKE_RECORD="$(winepath -w "$work/removal.jsonl")" msiexec /x "$(winepath -w "$package_n1")" >"$work/removal.code"
check "N+1 is removed" "$(cat "$work/removal.code")" 0
check "the engine ran remove-suite" "$(jq -c 'select(.event == "start") | .argv' "$work/removal.jsonl" 2>/dev/null)" '["remove-suite"]'
check "the installed folder is gone" "$(exists "$install")" no
check "the Start menu shortcut is gone" "$(exists "$shortcut")" no
check "the scheme is gone" "$(wine reg query 'HKCU\Software\Classes\kestrelon' >/dev/null 2>&1 && echo yes || echo no)" no
check "the user's data stays" "$(exists "$data_log")" yes

# 5. N again, and an update to a package that cannot be installed.
node "$source_dir/tests/updates/release_server.mjs" "$site" "$port" >"$work/server.out" 2>&1 &
server_pid=$!
for _ in $(seq 50); do grep -q listening "$work/server.out" && break; sleep 0.1; done
publish() {  # publish <package file>: as N+1 on the loopback host
  mkdir -p "$site/download"
  cp "$1" "$site/download/kestrelon-$version_n1-x64.msi"
  sign_release "$site/download/kestrelon-$version_n1-x64.msi" $version_n1 "$packages/key/update.key"
  write_manifest "$site" windows-x86_64 $version_n1 "http://127.0.0.1:$port/download/kestrelon-$version_n1-x64.msi" \
    "$site/download/kestrelon-$version_n1-x64.msi"
}
# update_to forwarded|started: the running shell is asked to check by a later launch, or
# the shell is started with --check-update (so that is its own argument, which the
# installer passes on); answers the question with OK and waits for the shell to end.
update_to() {
  if [ "$1" = started ]; then start_shell --check-update
  else (cd "$install" && timeout 60 wine kestrelon.exe --check-update >/dev/null 2>&1); fi
  wait_box 60 || return 1
  question=$box
  navigated_before=$(navigations)
  message_boxes dismiss >/dev/null
  wait_exit 90
}
# msiexec of this prefix (other Wine prefixes may run their own meanwhile).
msiexec_running() {
  local pid
  for pid in $(pgrep -f 'msiexec'); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo yes; return; }
  done
  echo no
}
wait_msiexec_gone() {
  local deadline=$((SECONDS + 120))
  while [ "$(msiexec_running)" = yes ] && [ $SECONDS -lt $deadline ]; do
    message_boxes dismiss >/dev/null; sleep 0.5
  done
}

check "N installs again" "$(msiexec /i "$(winepath -w "$package_n")")" 0
start_shell
engine_ready
head -c 100000 "$package_n1" >"$work/broken.msi"
publish "$work/broken.msi"
update_to forwarded
check "the question names N+1" "$(jq -r '.text' <<<"$question" | grep -q "Kestrelon $version_n1" && echo yes)" yes
check "the shell hands over to the installer with 0" "$exit_code" 0
wait_msiexec_gone
check "the failed installation leaves N installed" "$(installed_version)" $version_n
start_shell
engine_ready
check "and N starts on its engine" "$?" 0

# The Windows command lines of this prefix's running shells, one a line.
shell_command_lines() {
  local pid
  for pid in $(pgrep -f 'kestrelon\.exe'); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | sed 's/ *$//'; echo
  done
}

# 6. The real N+1, from a shell started with --check-update.
publish "$package_n1"
quit_shell
update_to started
before=$navigated_before
check "the shell hands over to msiexec with 0" "$exit_code" 0
for _ in $(seq 200); do (($(navigations) > before)) && break; sleep 0.3; done
# Wine gives what the installer starts the installer's desktop, not the test's, so the
# new shell's own answer to --check-update is out of the probe's sight.
check "N+1 is started with the passed-on --check-update, on its engine" \
  "$(shell_command_lines | grep -c -F "$(winepath -w "$install")\kestrelon.exe --check-update")|$(($(navigations) > before))" "1|1"
check "the installed version is N+1" "$(installed_version)" $version_n1
close_installed
check "N+1 quits for the installer" "$?" 0
check "N+1 is removed" "$(msiexec /x "$(winepath -w "$package_n1")")" 0
finish
