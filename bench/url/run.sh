#!/usr/bin/env bash
# URLs per second for our parser (url-bench) and Node's URL on the same mixed corpus.
# Usage: bench/url/run.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR defaults to build/linux, a release build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build_dir="${1:-$here/../../build/linux}"
seconds="${2:-3}"
bench="$build_dir/tools/url-bench"
if [[ ! -x "$bench" ]]; then
  echo "run.sh: $bench is missing; build it: cmake --preset linux && cmake --build --preset linux --target url-bench" >&2
  exit 2
fi
corpus="$(mktemp)"
trap 'rm -f "$corpus"' EXIT
node "$here/corpus.mjs" > "$corpus"
ours=$("$bench" "$corpus" "$seconds" 2>/dev/null)
node_rate=$(node "$here/node_bench.mjs" "$corpus" "$seconds" 2>/dev/null)
echo "corpus: $(wc -l < "$corpus") URLs"
echo "ours:  $ours URLs/s"
echo "node:  $node_rate URLs/s"
awk -v a="$ours" -v b="$node_rate" 'BEGIN { printf "ratio: %.2fx (ours / node)\n", a / b }'
