#!/usr/bin/env bash
# Builds the reader benchmark in the release preset and runs it.
#   bench/engine_reader/run.sh [lines] [payload-bytes]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir"
[[ -f build/linux/build.ninja ]] || cmake --preset linux >/dev/null
cmake --build --preset linux -j4 --target kestrelon_bench_engine_reader >/dev/null
exec build/linux/bench/engine-reader "$@"
