#!/usr/bin/env bash
# URLs per second for our parser (url-bench) and Node's URL on the same mixed corpus, then
# the time of one parse of long inputs (50k to 400k characters: a domain beyond ASCII of
# many labels, paths, a query, a fragment) by both, in the same run.
# Usage: bench/url/run.sh [--before REV] [BUILD_DIR] [SECONDS]
#   BUILD_DIR defaults to build/linux, a release build. With --before, the same benchmark
#   is also built against the parser of revision REV (in a scratch folder) and shown beside.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
before=
if [[ "${1:-}" == --before ]]; then
  before=$2
  shift 2
fi
build_dir="${1:-$root/build/linux}"
seconds="${2:-3}"
bench="$build_dir/tools/url-bench"
if [[ ! -x "$bench" ]]; then
  echo "run.sh: $bench is missing; build it: cmake --preset linux && cmake --build --preset linux --target url-bench" >&2
  exit 2
fi
scratch="$(mktemp -d /tmp/kestrelon-url-bench.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
old_bench=
if [[ -n "$before" ]]; then
  mkdir "$scratch/tree"
  git -C "$root" archive "$before" | tar -x -C "$scratch/tree"
  cp "$here/url_bench.cpp" "$scratch/tree/bench/url/"
  cmake -S "$scratch/tree" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRELON_BUILD_TESTS=OFF >/dev/null
  cmake --build "$scratch/build" -j4 --target url-bench >/dev/null
  old_bench="$scratch/build/tools/url-bench"
fi

node "$here/corpus.mjs" > "$scratch/corpus"
echo "corpus: $(wc -l < "$scratch/corpus") URLs"
if [[ -n "$old_bench" ]]; then
  old_rate=$("$old_bench" "$scratch/corpus" "$seconds" 2>/dev/null)
  echo "ours before ($(git -C "$root" rev-parse --short "$before")):  $old_rate URLs/s"
fi
ours=$("$bench" "$scratch/corpus" "$seconds" 2>/dev/null)
node_rate=$(node "$here/node_bench.mjs" "$scratch/corpus" "$seconds" 2>/dev/null)
echo "ours:  $ours URLs/s"
echo "node:  $node_rate URLs/s"
awk -v a="$ours" -v b="$node_rate" 'BEGIN { printf "ratio: %.2fx (ours / node)\n", a / b }'

node "$here/long_inputs.mjs" > "$scratch/long"
"$bench" --each "$scratch/long" > "$scratch/ours"
node "$here/node_bench.mjs" --each "$scratch/long" > "$scratch/node"
if [[ -n "$old_bench" ]]; then
  "$old_bench" --each "$scratch/long" > "$scratch/old"
else
  cut -f1,2 "$scratch/ours" | sed 's/$/\t0\tok/' > "$scratch/old"
fi
echo
echo "long inputs, median time of one parse:"
printf '%-22s %10s %12s %12s %12s %8s\n' input characters "before, us" "ours, us" "node, us" "ours/node"
paste "$scratch/ours" "$scratch/node" "$scratch/old" | awk -F'\t' '{
  note = ($4 == "ok" && $8 == "ok") ? "" : "  (ours " $4 ", node " $8 ")"
  old = $11 > 0 ? sprintf("%12.1f", $11) : sprintf("%12s", "-")
  printf "%-22s %10s %s %12.1f %12.1f %8.2f%s\n", $1, $2, old, $3, $7, $3 / $7, note
}'
