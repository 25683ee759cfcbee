#!/usr/bin/env bash
# Builds the shell and runs it on the development engine. Without a display it runs
# under Xvfb. Options:
#   --screenshot FILE   save a screenshot after a few seconds, then quit the shell
#   --seconds N         how long to wait before the screenshot (default 6)
set -euo pipefail
cd "$(dirname "$0")/.."
screenshot=""; seconds=6; args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --screenshot) screenshot="$(realpath -m "$2")"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
scripts/setup.sh linux
exe="$PWD/build/linux/kestrelon"

if [ -z "${DISPLAY:-}" ] || [ -n "$screenshot" ] && [ -z "${KESTRELON_UNDER_XVFB:-}" ]; then
  # A private display and session bus, so nothing outside is touched.
  export KESTRELON_UNDER_XVFB=1
  xargs=(); [ -n "$screenshot" ] && xargs=(--screenshot "$screenshot" --seconds "$seconds")
  exec scripts/with_display.sh -s '-screen 0 1400x1000x24' dbus-run-session -- "$0" "${xargs[@]}" "${args[@]}"
fi

if [ -z "$screenshot" ]; then
  exec "$exe" "${args[@]}"
fi
"$exe" "${args[@]}" &
pid=$!
sleep "$seconds"
import -window root "$screenshot"
echo "run: screenshot saved to $screenshot"
"$exe" --quit || true   # hands over to the running shell, which stops its engine and exits
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid" || true
