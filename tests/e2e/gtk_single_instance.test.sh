#!/usr/bin/env bash
# One instance per user across real processes: a later launch hands its arguments over
# and ends with 0, even while the first is still inside its setup hook, and a killed
# first instance leaves nothing that stops the next one from taking over.
source "$(dirname "$0")/gtk_display.sh"

name=com.kestrelon.e2e
rm -f "$WORK/probe.in"; mkfifo "$WORK/probe.in"
"$PROBE" --single-instance "$name" --setup-delay 3000 --url "kestrelon-shell://app/" \
  < "$WORK/probe.in" > "$WORK/probe.out" 2> "$WORK/probe.err" &
PROBE_PID=$!
exec 3> "$WORK/probe.in"
wait_for '"event":"primary"' 20
sleep 0.5

# The first instance is now blocked in its setup hook for three seconds.
code=0
(cd / && "$PROBE" --single-instance "$name" "kestrelon://install/demo-1" "控制台 ✓") > "$WORK/second.out" 2> "$WORK/second.err" || code=$?
[[ $code -eq 0 ]] || die "second launch exited with $code: $(cat "$WORK/second.err")"
grep -q '"event":"handed-over"' "$WORK/second.out" || die "second launch did not hand over: $(cat "$WORK/second.out")"
grep -q '"event":"ready"' "$WORK/second.out" && die "second launch opened a window"
wait_for '"event":"second-launch"' 10
grep -qF "\"arguments\":[\"$PROBE\",\"kestrelon://install/demo-1\",\"控制台 ✓\"],\"cwd\":\"/\"" "$WORK/probe.out" ||
  die "arguments: $(grep second-launch "$WORK/probe.out")"
# Kept until the hook returned, then delivered: never lost, never ahead of the setup.
setup_line="$(grep -n '"event":"setup-done"' "$WORK/probe.out" | cut -d: -f1)"
launch_line="$(grep -n '"event":"second-launch"' "$WORK/probe.out" | cut -d: -f1)"
[[ -n "$setup_line" && "$setup_line" -lt "$launch_line" ]] || die "hand-over delivered before the setup hook returned"

# A first instance killed outright leaves its socket file behind.
kill -KILL "$PROBE_PID"; wait "$PROBE_PID" 2>/dev/null || true; PROBE_PID=""
exec 3>&-
[[ -S "$XDG_RUNTIME_DIR/$name.sock" ]] || die "expected a stale socket"
start_probe --single-instance "$name" --url "kestrelon-shell://app/"
grep -q '"event":"primary"' "$WORK/probe.out" || die "the next launch did not take over"
code=0
"$PROBE" --single-instance "$name" "--check-update" > "$WORK/third.out" 2>&1 || code=$?
[[ $code -eq 0 ]] || die "hand-over to the new instance failed: $(cat "$WORK/third.out")"
wait_for '"arguments":\[[^]]*"--check-update"\]' 10
stop_probe
echo "gtk single instance: ok"
