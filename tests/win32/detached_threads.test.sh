#!/usr/bin/env bash
# Four probes at once, each starting two detached threads in a row many times while it
# keeps every core busy: the threads the shell starts its workers on lose none. Given
# "std-thread" as a second argument, the same run shows what this guards against: it
# fails, since winpthreads' detached threads are lost under this load. Needs WINEPREFIX.
set -uo pipefail
probe="$1"; kind="${2:-native}"
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
pids=()
for i in 1 2 3 4; do
  timeout 150 wine "$probe" "$kind" 200 > "$work/$i.txt" 2>&1 &
  pids+=($!)
done
failures=0
for i in 1 2 3 4; do
  wait "${pids[$((i - 1))]}"; status=$?
  result="$(tr -d '\r' < "$work/$i.txt")"
  if [ "$status" -eq 0 ] && [ "$result" = "lost 0 of 200" ]; then
    echo "ok: probe $i: $result"
  else
    echo "FAIL: probe $i (exit $status): $result"; failures=$((failures + 1))
  fi
done
exit "$failures"
