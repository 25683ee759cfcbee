#!/usr/bin/env bash
# The GTK main window: frameless at its size with the shell's background before the
# page paints, the close request path, message boxes and the opener.
source "$(dirname "$0")/gtk_display.sh"

start_server

# Before any window manager: the window sits at 0,0 exactly as the shell made it.
start_probe --url "http://127.0.0.1:$PORT/slow.html"
id="$(main_window_id)"
sleep 1.5
geometry="$(xdotool getwindowgeometry "$id")"
grep -q 'Geometry: 1150x790' <<<"$geometry" || die "window geometry: $geometry"
# No decorations asked of the window manager, and GTK draws none of its own.
xprop -id "$id" _MOTIF_WM_HINTS | grep -q '= 0x2, 0x0, 0x0' || die "decorations: $(xprop -id "$id" _MOTIF_WM_HINTS)"
xprop -id "$id" WM_NORMAL_HINTS | grep -q 'minimum size: 480 by 500' || die "minimum size: $(xprop -id "$id" WM_NORMAL_HINTS)"
# The page is still loading: what shows is the window's and the view's own colour.
grep -q '"event":"loaded"' "$WORK/probe.out" && die "the slow page loaded too early for the check"
import -window root "$WORK/before-load.png"
for point in 10,10 575,395 1140,780; do
  pixel="$(convert "$WORK/before-load.png" -format "%[pixel:p{$point}]" info:)"
  [[ "$pixel" == "srgb(11,16,23)" ]] || die "pixel $point before load is $pixel"
done
# Outside the window the screen stays black, so the colour really is the window's.
pixel="$(convert "$WORK/before-load.png" -format '%[pixel:p{1200,900}]' info:)"
[[ "$pixel" == "srgb(0,0,0)" ]] || die "outside the window: $pixel"

# A close request with nobody vetoing destroys the window, but the loop (the tray's
# home) goes on until an exit is asked for.
send close
wait_for '"event":"close-done"' 10
grep -q '"event":"close-requested","label":"main","vetoed":false' "$WORK/probe.out" || die "close not requested"
grep -q '"event":"close-done","ok":true,"window":false' "$WORK/probe.out" || die "window still there after close"
send state
wait_for '"event":"state"' 5
grep -q '"event":"state".*"window":false' "$WORK/probe.out" || die "state after close"
stop_probe

# With a window manager: two error boxes at once, and a question answered from a worker.
start_window_manager
start_probe --url "http://127.0.0.1:$PORT/slow.html" --hidden
# Created hidden; then the requests the shell's show_main_window posts bring it back.
sleep 1
[[ -z "$(x_search --onlyvisible --name '^Kestrelon Desktop$' 2>/dev/null || true)" ]] || die "hidden window is shown"
send show
id="$(main_window_id)"
send minimize
for _ in $(seq 30); do xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && break; sleep 0.1; done
xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN || die "not minimised: $(xprop -id "$id" _NET_WM_STATE)"
send unminimize
send focus
for _ in $(seq 30); do xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN || break; sleep 0.1; done
xprop -id "$id" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && die "still minimised"
for _ in $(seq 30); do [[ "$(xdotool getactivewindow 2>/dev/null || true)" == "$id" ]] && break; sleep 0.1; done
[[ "$(xdotool getactivewindow 2>/dev/null || true)" == "$id" ]] || die "window not focused"
send "title 控制台 Kestrelon"
x_search --sync --onlyvisible --name '^控制台 Kestrelon$' > /dev/null || die "title not set"
send hide
for _ in $(seq 30); do [[ -z "$(x_search --onlyvisible --name 'Kestrelon$' 2>/dev/null || true)" ]] && break; sleep 0.1; done
[[ -z "$(x_search --onlyvisible --name 'Kestrelon$' 2>/dev/null || true)" ]] || die "window not hidden"

send "show first failure"
send "show second failure"
for _ in $(seq 50); do
  count="$( (x_search --onlyvisible --name '^Kestrelon$' 2>/dev/null || true) | wc -l)"
  [[ "$count" -ge 2 ]] && break
  sleep 0.2
done
[[ "$count" -eq 2 ]] || die "expected two message boxes, saw $count"
for box in $(x_search --onlyvisible --name '^Kestrelon$'); do
  xdotool windowactivate --sync "$box" key Return
done
no_box() { [[ -z "$(x_search --onlyvisible --name '^Kestrelon$' 2>/dev/null || true)" ]]; }
for _ in $(seq 50); do no_box && break; sleep 0.1; done
no_box || die "boxes not closed by OK"

send "ask install the update?"
box="$(x_search --sync --onlyvisible --name '^Kestrelon$' | head -1)"
xdotool windowactivate --sync "$box" key Return
wait_for '"event":"answer"' 10
grep -q '"event":"answer","ok":true' "$WORK/probe.out" || die "OK did not answer true"
send "ask install the update?"
sleep 0.5
box="$(x_search --sync --onlyvisible --name '^Kestrelon$' | head -1)"
xdotool windowactivate --sync "$box" key Escape
wait_for '"event":"answer","ok":false' 10

# The opener hands web addresses to the desktop's default handler.
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\necho "$1" >> "%s/opened.txt"\n' "$WORK" > "$WORK/fake-browser"
chmod +x "$WORK/fake-browser"
cat > "$XDG_DATA_HOME/applications/fake-browser.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Fake browser
Exec=$WORK/fake-browser %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;
DESKTOP
printf '[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/http=fake-browser.desktop\n' \
  > "$XDG_CONFIG_HOME/mimeapps.list"
send "open https://example.com/path?q=1"
wait_for '"event":"opened"' 10
grep -q '"error":"","event":"opened","ok":true' "$WORK/probe.out" || die "opener failed: $(grep opened "$WORK/probe.out")"
for _ in $(seq 50); do [[ -s "$WORK/opened.txt" ]] && break; sleep 0.1; done
[[ "$(cat "$WORK/opened.txt" 2>/dev/null)" == "https://example.com/path?q=1" ]] || die "browser got: $(cat "$WORK/opened.txt" 2>/dev/null)"
stop_probe
echo "gtk window: ok"
