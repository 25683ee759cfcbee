#!/usr/bin/env bash
# Hostile D-Bus clients against the release shell's tray: UI latency and memory of the
# shell while each one runs (see tray_dbus_bench.py). Not part of the test suite.
#
#   bench/tray_dbus/run.sh [--build DIR] [SCENARIO...]   (default: build/linux, all)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$source_dir/build/linux
if [[ ${1:-} == --build ]]; then build=$2; shift 2; fi
[[ -x $build/kestrelon ]] || { echo "no release build in $build (cmake --preset linux && cmake --build --preset linux)" >&2; exit 1; }
exec "$source_dir/scripts/with_display.sh" -s '-screen 0 1400x1000x24' \
    /usr/bin/python3 "$source_dir/bench/tray_dbus/tray_dbus_bench.py" "$build" "$@"
