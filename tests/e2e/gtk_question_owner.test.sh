#!/usr/bin/env bash
# The update's question stays above the main window under a window manager: it is
# transient for the window, so bringing the window forward (what a tray click or a link
# does) leaves the question on top, and raising the questions brings it back over
# anything else (what a refused Quit or a second update check does).
source "$(dirname "$0")/gtk_display.sh"

start_server
start_window_manager
start_probe --url "http://127.0.0.1:$PORT/slow.html"
main="$(main_window_id)"

# The shell's windows from the top of the stack down, in decimal: xwininfo lists the
# window manager's frames top first, each holding one client. (fluxbox keeps
# _NET_CLIENT_LIST_STACKING in mapping order, not the stacking order.)
stacking() {
  xwininfo -root -children | awk '/^ +0x/ {print $1}' | while read -r frame; do
    xwininfo -id "$frame" -tree 2>/dev/null | grep -oE '0x[0-9a-f]+ "Kestrelon[^"]*"' | head -1 | awk '{print $1}'
  done | while read -r id; do printf '%d\n' "$id"; done
}
# above A B: true when A is above B.
above() {
  local order; order="$(stacking)"
  local a b; a=$(grep -nx "$1" <<<"$order" | cut -d: -f1); b=$(grep -nx "$2" <<<"$order" | cut -d: -f1)
  [[ -n "$a" && -n "$b" && "$a" -lt "$b" ]]
}
wait_above() { for _ in $(seq 50); do above "$1" "$2" && return 0; sleep 0.1; done; return 1; }

send "ask-owned Install Kestrelon 0.2.3?"
question="$(x_search --sync --onlyvisible --name '^Kestrelon$' | head -1)"
[[ -n "$question" ]] || die "no question"
transient="$(xprop -id "$question" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*' || true)"
[[ -n "$transient" && $((transient)) -eq $((main)) ]] || die "the question is transient for '$transient', not the main window $main"
wait_above "$question" "$main" || die "the question is not above the main window: $(stacking | paste -sd ' ')"

# What show_main_window asks of the window.
send show
send unminimize
send focus
for _ in $(seq 30); do [[ "$(xdotool getactivewindow 2>/dev/null || true)" == "$main" ]] && break; sleep 0.1; done
sleep 0.5
above "$question" "$main" || die "the main window went over the question: $(stacking | paste -sd ' ')"
import -window root "$WORK/question-over-window.png"  # kept with KESTRELON_KEEP_SCREENSHOTS

# Another box over it, then the questions are raised.
send "show something else failed"
for _ in $(seq 50); do
  other="$( (x_search --onlyvisible --name '^Kestrelon$' 2>/dev/null || true) | grep -vx "$question" | head -1 || true)"
  [[ -n "$other" ]] && break
  sleep 0.1
done
[[ -n "$other" ]] || die "no second box"
wait_above "$other" "$question" || die "the new box did not open on top: $(stacking | paste -sd ' ')"
send raise-questions
wait_above "$question" "$other" || die "the question was not raised: $(stacking | paste -sd ' ')"

xdotool windowactivate --sync "$question" key Escape
wait_for '"event":"answer","ok":false' 10
xdotool windowactivate --sync "$other" key Return
stop_probe
echo "gtk question owner: ok"
