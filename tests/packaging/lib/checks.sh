# The Linux package tests' checks and the one wait they share. Source after
# tests/e2e/lib/x_windows.sh.

failures=0 checks=0
# check <description> <got> <want>: says ok or FAIL; false on a failure.
check() {
  checks=$((checks + 1))
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); return 1; fi
}

# The closing line the test command reads, and the test's exit status.
finish_checks() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}

# Waits up to 60 s for the shell's main window.
wait_window() {
  local deadline=$((SECONDS + 60))
  until x_search --onlyvisible --name '^Kestrelon Desktop$' >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}
