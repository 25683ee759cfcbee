#!/usr/bin/env bash
# The lock file tests as a user who may not write the installation folder, as on a
# per-machine install. Root writes anything, so run as root the tests are run again as
# `nobody`, in a prefix of its own; folders Wine cannot write are then real.
set -euo pipefail
tests_exe="$1"
home="$(mktemp -d /tmp/kestrelon-lock-user.XXXXXX)"
unwritable="$(mktemp -d /tmp/kestrelon-lock-unwritable.XXXXXX)"
trap 'rm -rf "$home" "$unwritable"' EXIT
chmod 0755 "$unwritable"
# `Z:` is the root of the Unix file system in every prefix.
export KESTRELON_TEST_UNWRITABLE_FOLDER="Z:${unwritable//\//\\}"
if [[ $(id -u) != 0 ]]; then
  wine "$tests_exe" --gtest_filter='Win32LockFile.*'
  exit
fi
id nobody >/dev/null
cp "$tests_exe" "$home/tests.exe"
chown -R nobody "$home"
runuser -u nobody -- env HOME="$home" WINEPREFIX="$home/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  KESTRELON_TEST_UNWRITABLE_FOLDER="$KESTRELON_TEST_UNWRITABLE_FOLDER" \
  bash -c 'wine "$HOME/tests.exe" --gtest_filter="Win32LockFile.*"; code=$?; wineserver -k 2>/dev/null; exit $code'
