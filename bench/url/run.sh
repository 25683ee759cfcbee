#!/usr/bin/env bash
# URLs per second for our parser (url-bench) and Node's URL on the same mixed corpus, then
# the time of one parse of long inputs (50k to 400k characters: a domain beyond ASCII of
# many labels, paths, a query, a fragment) by both, in the same run.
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
long="$(mktemp)"
ours_long="$(mktemp)"
node_long="$(mktemp)"
trap 'rm -f "$corpus" "$long" "$ours_long" "$node_long"' EXIT
node "$here/corpus.mjs" > "$corpus"
ours=$("$bench" "$corpus" "$seconds" 2>/dev/null)
node_rate=$(node "$here/node_bench.mjs" "$corpus" "$seconds" 2>/dev/null)
echo "corpus: $(wc -l < "$corpus") URLs"
echo "ours:  $ours URLs/s"
echo "node:  $node_rate URLs/s"
awk -v a="$ours" -v b="$node_rate" 'BEGIN { printf "ratio: %.2fx (ours / node)\n", a / b }'

node "$here/long_inputs.mjs" > "$long"
"$bench" --each "$long" > "$ours_long"
node "$here/node_bench.mjs" --each "$long" > "$node_long"
echo
echo "long inputs, median time of one parse:"
printf '%-22s %10s %12s %12s %8s\n' input characters "ours, us" "node, us" "ours/node"
paste "$ours_long" "$node_long" | awk -F'\t' '{
  note = ($4 == "ok" && $8 == "ok") ? "" : "  (ours " $4 ", node " $8 ")"
  printf "%-22s %10s %12.1f %12.1f %8.2f%s\n", $1, $2, $3, $7, $3 / $7, note
}'
