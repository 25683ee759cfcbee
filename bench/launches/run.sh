#!/usr/bin/env bash
# The launches that show nothing against /bin/true and against plain C programs making
# the same system calls (and, under Wine, against a trivial executable):
#   bench/launches/run.sh [--rounds N] [--warmup N] [--wine-rounds N] [--skip-wine] [--out PATH]
# Builds the Linux release preset and the floor programs into build/bench-launches/; the
# Windows rounds run when build/windows/kestrelon.exe exists (scripts/setup.sh windows).
# Writes bench/results/launches.{json,md} unless --out says else. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs="${KESTRELON_BENCH_JOBS:-4}"
out=bench/results/launches
args=()
while (($#)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

[ -f build/linux/build.ninja ] || cmake --preset linux >/dev/null
cmake --build --preset linux -j"$jobs" >/dev/null
tools=build/bench-launches
mkdir -p "$tools"
cc -O2 -Wall -Wextra -o "$tools/floor" bench/launches/floor.c
cc -O2 -Wall -Wextra -o "$tools/ack_server" bench/launches/ack_server.c
windows=()
if [ -f build/windows/kestrelon.exe ] && command -v x86_64-w64-mingw32-gcc >/dev/null; then
  x86_64-w64-mingw32-gcc -O2 -static -mwindows -municode -o "$tools/trivial.exe" bench/launches/trivial.c
  windows=(--windows-build build/windows --trivial "$tools/trivial.exe")
fi
exec python3 bench/launches/launches.py --build build/linux --floor "$tools/floor" --ack-server "$tools/ack_server" \
  "${windows[@]}" --out "$out" "${args[@]}"
