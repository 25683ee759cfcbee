#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each of them.
#
#   tests/fuzz/run.sh                  every target for 600 s, 4 at a time
#   tests/fuzz/run.sh -t 60 url semver two targets for 60 s each
#   tests/fuzz/run.sh --smoke          10000 inputs per target: a quick check for CI
#
# Options: -t SECONDS per target, -j PARALLEL targets at once (default 4), --smoke,
# --build-only. BUILD_DIR (default build/fuzz) holds the build and, below work/,
# each target's growing corpus, its log and the inputs that broke it; the seed
# corpora in tests/fuzz/corpus/ are only read. The exit status is 1 when any
# target found something, 2 when the build failed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$root/build/fuzz}
seconds=600
parallel=4
smoke=0
build_only=0
targets=()
while (($#)); do
  case $1 in
    -t) seconds=$2; shift 2 ;;
    -j) parallel=$2; shift 2 ;;
    --smoke) smoke=1; shift ;;
    --build-only) build_only=1; shift ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

mkdir -p "$build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >"$build/configure.log" 2>&1 \
  || { cat "$build/configure.log"; exit 2; }
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 2; }
((build_only)) && exit 0

if ((${#targets[@]} == 0)); then
  for file in "$here"/targets/*_fuzz.cpp; do
    name=$(basename "$file" _fuzz.cpp)
    targets+=("$name")
  done
fi

# Per-target options: longer inputs where the reader's 8 KiB buffer must be crossed.
extra_options() {
  case $1 in
    engine_channel) echo "-max_len=20000 -dict=$here/dict/engine_channel.dict" ;;
    url) echo "-max_len=4096 -dict=$here/dict/url.dict" ;;
    url_domain) echo "-max_len=1024 -dict=$here/dict/url.dict" ;;
    single_instance|hand_over_message) echo "-max_len=8192 -dict=$here/dict/hand_over_message.dict" ;;
    bridge_message) echo "-max_len=4096 -dict=$here/dict/bridge_message.dict" ;;
    permission_pattern) echo "-max_len=1024 -dict=$here/dict/permission_pattern.dict" ;;
    *) echo "-max_len=4096" ;;
  esac
}

# Runs one target until its time is used up. libFuzzer stops at the first finding, so
# a finding restarts it on the grown corpus for the time that is left; every finding
# stays in the target's folder.
run_target() {
  local name=$1 work=$build/work/$1
  mkdir -p "$work/corpus" "$work/findings"
  : >"$work/log"
  local options=(-timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/findings/"
                 $(extra_options "$name"))
  local seeds=$here/corpus/$name
  [[ -d $seeds ]] || seeds=
  local started=$SECONDS
  if ((smoke)); then
    "$build/fuzz_$name" "${options[@]}" -runs=10000 -seed=1 "$work/corpus" $seeds >>"$work/log" 2>&1
  else
    local left=$seconds restarts=0
    while ((left > 0 && restarts < 20)); do
      "$build/fuzz_$name" "${options[@]}" -max_total_time="$left" "$work/corpus" $seeds >>"$work/log" 2>&1 && break
      restarts=$((restarts + 1))
      left=$((seconds - (SECONDS - started)))
    done
  fi
  echo $((SECONDS - started)) >"$work/seconds"
}

summary_line() {
  local name=$1 work=$build/work/$1
  local execs cov ft corpus findings
  execs=$(awk -F': ' '/^stat::number_of_executed_units/ {n += $2} END {print n + 0}' "$work/log")
  local last
  last=$(grep -E '^#[0-9]+.*cov: ' "$work/log" | tail -1)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/findings" -type f | wc -l)
  printf '%-20s %6ss %12s %8s %8s %8s %9s\n' "$name" "$(cat "$work/seconds" 2>/dev/null || echo ?)" \
    "$execs" "${cov:-?}" "${ft:-?}" "$corpus" "$findings"
}

running=0
for name in "${targets[@]}"; do
  if [[ ! -x $build/fuzz_$name ]]; then
    echo "no target $name" >&2
    exit 2
  fi
  run_target "$name" &
  running=$((running + 1))
  if ((running >= parallel)); then
    wait -n
    running=$((running - 1))
  fi
done
wait

printf '%-20s %7s %12s %8s %8s %8s %9s\n' target time executions cov ft corpus findings
status=0
for name in "${targets[@]}"; do
  summary_line "$name"
  if [[ -n $(find "$build/work/$name/findings" -type f) ]]; then
    status=1
    for file in "$build/work/$name/findings"/*; do
      # Replayed once to tell the findings apart.
      echo "  $file"
      "$build/fuzz_$name" "$file" 2>&1 | grep -m2 -E 'invariant broken|^  |ERROR: |runtime error' | sed 's/^ */    /' | cut -c1-240
    done
  fi
done
exit $status
