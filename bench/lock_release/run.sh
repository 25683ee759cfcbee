#!/usr/bin/env bash
# Engine exit → installation lock free during a quit, beside engine exit → shell exit.
#   bench/lock_release/run.sh [--against BUILD_DIR] [--rounds N] [--warmup N] [--out PATH]
# Builds the shell (release preset) and the stand-in engine (build/bench/), then runs
# lock_release.py under a private X server and session bus. Writes
# bench/results/lock_release.{json,md} unless --out says else.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${KESTRELON_BENCH_JOBS:-4}"
[ -f build/linux/build.ninja ] || timeout 900 cmake --preset linux >/dev/null
timeout 1800 cmake --build --preset linux -j"$jobs" >/dev/null
[ -f build/bench/build.ninja ] || timeout 600 cmake -S bench -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
timeout 600 cmake --build build/bench -j"$jobs" --target bench-engine >/dev/null
exec timeout 1800 scripts/with_display.sh -s '-screen 0 1400x1000x24' dbus-run-session -- \
  /usr/bin/python3 bench/lock_release/lock_release.py "$@"
