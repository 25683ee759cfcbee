#!/usr/bin/env bash
# The installer modes of the real kestrelon.exe under Wine: the lock hand-over and the
# suite removal through the engine's node.exe. Needs WINEPREFIX (scripts/test.sh sets one).
set -uo pipefail
build="$1"; hold_lock="$2"; fake_engine="$3"
install="$(mktemp -d)"; trap 'rm -rf "$install"' EXIT
cp "$build/kestrelon.exe" "$install/"
mkdir -p "$install/engine/desktop"
cp "$fake_engine" "$install/engine/desktop/engine.mjs"
[ -f "$build/engine/node.exe" ] && cp "$build/engine/node.exe" "$install/engine/"
failures=0; checks=0
check() { checks=$((checks + 1)); if [ "$2" != "$3" ]; then echo "FAIL: $1: got $2, want $3"; failures=$((failures + 1)); else echo "ok: $1"; fi; }
run() { (cd "$install" && wine kestrelon.exe "$@" </dev/null >/dev/null 2>&1); echo $?; }

check "no lock file: --close-for-installer" "$(run --close-for-installer)" 0
check "the lock file is created" "$([ -f "$install/.kestrelon-console.lock" ] && echo yes)" yes

wine "$hold_lock" "$install/.kestrelon-console.lock" 1500 >"$install/held" 2>/dev/null &
holder=$!
for _ in $(seq 100); do grep -q held "$install/held" 2>/dev/null && break; sleep 0.05; done
start=$(date +%s%N)
check "a lock released within the deadline" "$(run --close-for-installer)" 0
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
check "waited for the release (>= 1000 ms)" "$([ "$elapsed" -ge 1000 ] && echo yes || echo "no, $elapsed ms")" yes
wait "$holder"

if [ -f "$install/engine/node.exe" ]; then
  check "--remove-suite, engine exits 0" "$(KESTRELON_FAKE_EXIT_CODE=0 run --remove-suite)" 0
  check "--remove-suite, engine exits 3" "$(KESTRELON_FAKE_EXIT_CODE=3 run --remove-suite)" 1
else
  echo "skip: no node.exe in $build/engine (run scripts/setup.sh windows)"
fi
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
