#!/usr/bin/env bash
# The benchmark suite, in one command on a fresh Debian 12 machine (root or sudo):
#   bench/run.sh [--rounds N] [--warmup N] [--idle-seconds S] [--wake-seconds S] [--settle S]
#                [--skip startup,handover,installer,idle,teardown,flash,size] [--out bench/results/NAME]
# Installs what it needs, builds the shell (release preset) and the benchmark's own
# programs (build/bench/), runs the other helpers' micro-benchmarks when they exist, then
# measures the shell beside a bare WebKitGTK window and pywebview under a private X
# server and session bus. Writes bench/results/latest.{json,md} unless --out says else.
# Not part of the test suite: it takes minutes (the idle phase alone --idle-seconds, 600
# by default).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${KESTRELON_BENCH_JOBS:-4}"

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The project's own packages, and the references': pywebview's GTK backend needs its
# typelibs named, or apt resolves it to a Qt web engine.
want=()
while read -r package; do
  [ -n "$package" ] || continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || want+=("$package")
done < <(cat scripts/packages-linux.txt; printf '%s\n' python3-webview gir1.2-gtk-3.0 gir1.2-webkit2-4.0 \
           python3-gi-cairo python3 binutils gdb)
command -v node >/dev/null || want+=(nodejs)
if [ ${#want[@]} -gt 0 ]; then
  echo "bench: installing ${want[*]}" >&2
  sudo_ apt-get update -qq
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
fi

echo "bench: building the shell (release) and the benchmark programs" >&2
[ -f build/linux/build.ninja ] || timeout 900 cmake --preset linux >/dev/null
timeout 1800 cmake --build --preset linux -j"$jobs" >/dev/null
timeout 600 cmake -S bench -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
timeout 600 cmake --build build/bench -j"$jobs" >/dev/null

# The micro-benchmarks that other parts of the tree provide, when present.
others=build/bench/others
rm -rf "$others"; mkdir -p "$others"
if [ -x bench/url/run.sh ]; then
  echo "bench: URL parser benchmark" >&2
  timeout 300 bench/url/run.sh build/linux > "$others/url-parser.txt" 2>&1 || echo "(failed: exit $?)" >> "$others/url-parser.txt"
fi
if [ -x bench/launches/run.sh ]; then
  echo "bench: launches that show nothing against their floors" >&2
  timeout 1800 bench/launches/run.sh > "$others/launches.txt" 2>&1 || echo "(failed: exit $?)" >> "$others/launches.txt"
fi
if [ -x bench/engine_reader/run.sh ]; then
  echo "bench: engine output reader benchmark" >&2
  timeout 600 bench/engine_reader/run.sh > "$others/engine-reader.txt" 2>&1 || echo "(failed: exit $?)" >> "$others/engine-reader.txt"
fi

# A private display and session bus; the runner gives each program its own HOME and XDG
# folders inside its scratch folder.
exec timeout 7200 scripts/with_display.sh -s '-screen 0 1400x1000x24' dbus-run-session -- \
  /usr/bin/python3 bench/bench.py --others "$others" "$@"
