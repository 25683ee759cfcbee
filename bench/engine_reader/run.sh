#!/usr/bin/env bash
# Builds the reader benchmark in the release preset and runs it.
#   bench/engine_reader/run.sh                       both of the below, with their defaults
#   bench/engine_reader/run.sh [lines] [payload-bytes]
#   bench/engine_reader/run.sh --paced [seconds] [payload-bytes]
#   bench/engine_reader/run.sh --before REV --paced [seconds] [payload-bytes]
# With --before, the same benchmark is also built against the reader of revision REV
# (in a scratch folder) and both run in turn, so the figures come from one run.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir"
before=
if [[ "${1:-}" == --before ]]; then
  before=$2
  shift 2
fi
[[ -f build/linux/build.ninja ]] || cmake --preset linux >/dev/null
cmake --build --preset linux -j4 --target kestrelon_bench_engine_reader >/dev/null
if [[ -z "$before" ]]; then
  if [[ $# -eq 0 ]]; then
    build/linux/bench/engine-reader
    exec build/linux/bench/engine-reader --paced
  fi
  exec build/linux/bench/engine-reader "$@"
fi

scratch=$(mktemp -d /tmp/kestrelon-reader-before.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
git archive "$before" | tar -x -C "$scratch"
cp bench/engine_reader/engine_reader_bench.cpp "$scratch/bench/engine_reader/"
cmake -S "$scratch" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELON_BUILD_TESTS=OFF >/dev/null
cmake --build "$scratch/build" -j4 --target kestrelon_bench_engine_reader >/dev/null
echo "== before: the reader of $(git rev-parse --short "$before")"
"$scratch/build/bench/engine-reader" "$@"
echo "== after: the reader of $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src || echo ' with uncommitted changes')"
build/linux/bench/engine-reader "$@"
