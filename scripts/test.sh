#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: packages, a sanitizer build and its
# tests on Linux, a short run of every fuzz target, the update from end to end, then the
# Windows build and its tests under Wine, and the packages' own tests.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh linux-asan
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# As many tests at once as the cores allow, two a core and eight at most: an end-to-end
# test counts as two (tests/CMakeLists.txt), so a 2-core machine runs two of those at once.
jobs=$(($(nproc) * 2))
((jobs > 8)) && jobs=8
ctest --preset linux-asan -j "$jobs" "$@"

# The fuzz targets, 10000 inputs each (clang, libFuzzer): a finding fails the run.
tests/fuzz/run.sh --smoke

# The whole update with the real executable, in a release build of its own: its
# endpoints and key are build settings.
bash tests/updates/update_end_to_end.sh

scripts/setup.sh windows
# A private Wine prefix per run; one wineserver kept alive for all tests.
export WINEPREFIX="$(mktemp -d /tmp/kestrelon-wine.XXXXXX)" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -p                       # a persistent server, started before anything uses it
wine wineboot -u >/dev/null 2>&1
wine winecfg /v win10 >/dev/null 2>&1  # node.exe refuses the default Windows 7
ctest --preset windows "$@"

# ---- The packages, from their own release builds (tests/packaging/): what configure
# says of the release settings, the Windows Installer package under Wine (in this
# prefix, after the suite above), then the Debian package in a throwaway root and the
# per-user installer through a whole update.
packaging_failures=0
for package_test in release_settings windows_package linux_package linux_update; do
  echo "== tests/packaging/$package_test.test.sh"
  bash "tests/packaging/$package_test.test.sh" || packaging_failures=$((packaging_failures + 1))
done
[ "$packaging_failures" -eq 0 ]
