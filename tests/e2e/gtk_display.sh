# Shared by the GTK end-to-end tests: a private home, the page server and the probe,
# all inside one virtual display and session bus. Source it; it re-runs the caller
# on a display of its own and under dbus-run-session first.

if [[ -z "${KESTRELON_IN_DISPLAY:-}" ]]; then
  export KESTRELON_IN_DISPLAY=1
  exec timeout 280 "$KESTRELON_SOURCE_DIR/scripts/with_display.sh" -s '-screen 0 1400x1000x24' dbus-run-session -- bash "$0" "$@"
fi

set -euo pipefail
: "${KESTRELON_BUILD_DIR:?}" "${KESTRELON_SOURCE_DIR:?}"
PROBE="$KESTRELON_BUILD_DIR/kestrelon_gtk_probe"
WORK="$(mktemp -d /tmp/kestrelon-gtk-e2e.XXXXXX)"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_CONFIG_HOME="$WORK/home/config"
export XDG_CACHE_HOME="$WORK/home/cache" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export LSAN_OPTIONS="suppressions=$KESTRELON_SOURCE_DIR/tests/lsan.supp:print_suppressions=0"
export NO_AT_BRIDGE=1

SERVER_PID="" PROBE_PID="" WM_PID=""
source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/own_processes.sh"
source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/x_windows.sh"

# Keeps the test's own exit status: nothing here can fail a test whose checks passed.
cleanup() {
  local status=$?
  set +e
  { exec 3>&-; } 2>/dev/null
  # shellcheck disable=SC2086  # the unset ones are left out
  stop_own $PROBE_PID $SERVER_PID $WM_PID
  if [[ $status -ne 0 && -f "$WORK/probe.out" ]]; then
    echo "--- probe output"; cat "$WORK/probe.out"; echo "--- probe errors"; tail -50 "$WORK/probe.err"
  fi
  # KESTRELON_KEEP_SCREENSHOTS=<folder> keeps the screenshots for a look.
  if [[ -n "${KESTRELON_KEEP_SCREENSHOTS:-}" ]]; then
    mkdir -p "$KESTRELON_KEEP_SCREENSHOTS" && cp "$WORK"/*.png "$KESTRELON_KEEP_SCREENSHOTS"/ 2>/dev/null
  fi
  remove_tree "$WORK"
  exit "$status"
}
trap cleanup EXIT

die() { echo "FAIL: $*" >&2; exit 1; }

start_server() {
  node "$KESTRELON_SOURCE_DIR/tests/e2e/gtk_pages.mjs" > "$WORK/server.out" &
  SERVER_PID=$!
  for _ in $(seq 100); do
    PORT="$(head -1 "$WORK/server.out" 2>/dev/null || true)"
    [[ -n "$PORT" ]] && return 0
    sleep 0.1
  done
  die "page server did not start"
}

source "$KESTRELON_SOURCE_DIR/tests/e2e/lib/window_manager.sh"
start_window_manager() {
  test_window_manager "$WORK/fluxbox.log" || exit 1
  WM_PID=$TEST_WM_PID
}

# start_probe ARGS...: the probe reads commands from fd 3 and writes to $WORK/probe.out.
start_probe() {
  rm -f "$WORK/probe.in" "$WORK/probe.out"
  mkfifo "$WORK/probe.in"
  "$PROBE" "$@" < "$WORK/probe.in" > "$WORK/probe.out" 2> "$WORK/probe.err" &
  PROBE_PID=$!
  exec 3> "$WORK/probe.in"
  wait_for '"event":"ready"' 30
}

send() { echo "$*" >&3; }

# wait_for PATTERN SECONDS: until a line of the probe's output matches (grep -E).
wait_for() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS < deadline)); do
    grep -qE "$1" "$WORK/probe.out" 2>/dev/null && return 0
    kill -0 "$PROBE_PID" 2>/dev/null || die "probe ended while waiting for $1"
    sleep 0.2
  done
  die "timed out waiting for $1"
}

stop_probe() {
  send quit
  local code=0
  wait "$PROBE_PID" || code=$?
  PROBE_PID=""
  exec 3>&-
  [[ $code -eq 0 ]] || die "probe exited with $code"
  grep -q '"code":0,"event":"exit"' "$WORK/probe.out" || die "probe did not report its exit"
}

# The JSON results the page put into its title ("results:{...}").
page_results() {
  grep -o '"title":"results:.*"}$' "$WORK/probe.out" | tail -1 |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const t=JSON.parse("{"+s);console.log(t.title.slice(8))})'
}

# The last report the bridge page sent to the server.
server_report() {
  grep '^{"report"' "$WORK/server.out" | tail -1 | node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.stringify(JSON.parse(s).report)))'
}

main_window_id() { x_search --sync --onlyvisible --name '^Kestrelon Desktop$' | head -1; }
