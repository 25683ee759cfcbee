#!/usr/bin/env bash
# The whole test suite on a fresh Debian machine: packages, a sanitizer build, ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh linux-asan
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --preset linux-asan "$@"
