#!/usr/bin/env bash
# The page bridge and the navigation rules of the GTK window, through the probe, whose
# permission check is the shell's rule: window "main", plain http, host 127.0.0.1.
source "$(dirname "$0")/gtk_display.sh"

nine='["event.listen","window.close","window.minimize","window.toggle_maximize","window.internal_toggle_maximize","window.is_maximized","window.start_dragging","window.set_background_color","window.set_theme"]'
forbidden='["event.unlisten","event.emit","dialog.message","opener.open_url","window.show","webview.print"]'

start_server
start_window_manager

# The console's address: the nine operations run, everything else is refused.
start_probe --url "http://127.0.0.1:$PORT/bridge.html?tab=1#top" --veto-close
wait_for '"title":"reported"' 40
server_report > "$WORK/allowed.json"
node - "$WORK/allowed.json" "$nine" "$forbidden" <<'NODE' || die "console page: $(cat "$WORK/allowed.json")"
const fs = require("fs");
const r = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
const nine = JSON.parse(process.argv[3]), forbidden = JSON.parse(process.argv[4]);
const problems = [];
const expect = (ok, what) => { if (!ok) problems.push(what); };
for (const command of nine) expect(r[command] && r[command].ok, `${command} allowed`);
for (const command of forbidden) {
  expect(r[command] && !r[command].ok && r[command].error === `command not allowed: ${command}`, `${command} refused`);
}
expect(Number.isInteger(r["event.listen"].value) && r["event.listen"].value > 0, "listener id");
expect(r.is_maximized_before.value === false, "not maximized at first");
expect(r.is_maximized_after_toggle.value === true, "maximized after the toggle");
expect(r["window.is_maximized"].value === false, "restored by the second toggle");
expect(r.events.length === 2 && r.events[0].payload.maximized === true && r.events[1].payload.maximized === false,
       "maximized-changed events");
expect(r.events.every((e) => e.event === "window.maximized-changed" && e.id === r["event.listen"].value), "event shape");
// Maximising on the 1400x1000 screen grew the window, and restoring shrank it again.
expect(r.resizes.some((s) => s.width > 1150) && r.resizes.length >= 2 && r.resizes.at(-1).width === 1150,
       "resized events: " + JSON.stringify(r.resizes));
// The sub-frame has no bridge, and posting to the handler itself gets nowhere.
expect(r.frame.bridge === "undefined", "no bridge in the sub-frame");
expect(r.frame.handler !== "object" || (r.frame.direct && !r.frame.direct.ok), "sub-frame message refused");
console.log("sub-frame saw:", JSON.stringify(r.frame));
if (problems.length) { console.error(problems.join("\n")); process.exit(1); }
NODE
# Every check saw the full address of the page, query and fragment included.
grep -q "\"url\":\"http://127.0.0.1:$PORT/bridge.html?tab=1#top\"" "$WORK/probe.out" || die "permission check address"
# window.close raised the ordinary close request, which the probe vetoed.
grep -q '"event":"close-requested","label":"main","vetoed":true' "$WORK/probe.out" || die "close request from the page"
send state
wait_for '"event":"state"' 5
grep -q '"event":"state".*"visible":true,"window":true' "$WORK/probe.out" || die "window gone after a vetoed close"
stop_probe

# The same page by the name localhost: nothing is allowed, not even listening.
start_probe --url "http://localhost:$PORT/bridge.html"
wait_for '"title":"reported"' 40
server_report > "$WORK/localhost.json"
node - "$WORK/localhost.json" "$nine" <<'NODE' || die "localhost page: $(cat "$WORK/localhost.json")"
const r = JSON.parse(require("fs").readFileSync(process.argv[2], "utf8"));
const bad = JSON.parse(process.argv[3]).filter((c) => !(r[c] && !r[c].ok && r[c].error === `command not allowed: ${c}`));
if (bad.length) { console.error("allowed on localhost:", bad); process.exit(1); }
NODE
grep -q '"event":"close-requested"' "$WORK/probe.out" && die "a refused window.close still closed"
stop_probe

# The shell's own scheme: served with its policy (the inline script never runs, the
# same-origin one does) and refused every call.
start_probe --url "kestrelon-shell://app/"
wait_for '"title":"results:' 30
page_results > "$WORK/shell.json"
grep -q '"title":"inline-script-ran"' "$WORK/probe.out" && die "the policy let an inline script run"
node -e '
const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
if (r.bridge !== "object") process.exit(1);
for (const [c, v] of Object.entries(r.results)) if (v.ok || v.error !== `command not allowed: ${c}`) process.exit(1);
' "$WORK/shell.json" || die "shell page: $(cat "$WORK/shell.json")"
stop_probe

# Navigation, as the window puts each request to the shell's decision (the probe prints
# the verdict): a click on a target=_blank link (with no page script here to see it) is a
# link's own new window, refused before any handler; a click to another site goes to the
# browser; a click within the origin stays. A window.open without a user gesture and a
# sub-frame of another origin without one are refused, and the frame is never loaded.
served_before="$(wc -l < "$WORK/server.out")"
start_probe --url "http://127.0.0.1:$PORT/links.html"
wait_for '"title":"links-ready"' 30
id="$(main_window_id)"
import -window root "$WORK/links.png"
xdotool mousemove --window "$id" 150 100 click 1
xdotool mousemove --window "$id" 550 100 click 1
wait_for '"event":"navigation","gesture":true,"url":"https://example.org/elsewhere","verdict":"browser"' 10
xdotool mousemove --window "$id" 950 100 click 1
wait_for "\"event\":\"navigation\",\"gesture\":true,\"url\":\"http://127.0.0.1:$PORT/links.html#same\",\"verdict\":\"allow\"" 10
# The clicks after it have been decided, so it has been too.
grep -q '"url":"https://example.com/new-window"' "$WORK/probe.out" && die "the target=_blank click reached the handler"
grep -q '"event":"new-window","gesture":false,"url":"https://example.net/popup","verdict":"refuse"' "$WORK/probe.out" ||
  die "a window.open without a gesture was not refused"
grep -q '"event":"navigation","gesture":[a-z]*,"url":"https://example.net' "$WORK/probe.out" && die "a window.open came as a navigation"
grep -q '"event":"navigation","gesture":false,"url":"http://localhost:[0-9]*/frame.html","verdict":"refuse"' "$WORK/probe.out" ||
  die "the foreign sub-frame was not refused"
tail -n +"$((served_before + 1))" "$WORK/server.out" | grep -q '"host":"localhost' && die "the foreign sub-frame was loaded"
send state
wait_for '"event":"state"' 5
grep -q "\"event\":\"state\".*\"url\":\"http://127.0.0.1:$PORT/links.html#same\"" "$WORK/probe.out" || die "window left the page"
stop_probe

# Dragging by the page's title bar moves the window with the pointer: after the drag the
# pointer stands at the same point inside the window as at the press, to the pixel (the
# slip users notice is a few pixels). Once in two big steps, once like a hand, in many
# small motions. A double click there still reaches the page (the move starts only once
# the pointer moves).
start_probe --url "http://127.0.0.1:$PORT/drag.html"
wait_for '"title":"drag-ready"' 30
id="$(main_window_id)"
pointer_in_window() {  # prints the pointer's position inside the window as "x,y"
  local X Y WIDTH HEIGHT SCREEN WINDOW wx wy
  eval "$(xdotool getwindowgeometry --shell "$id")"
  wx=$X wy=$Y
  eval "$(xdotool getmouselocation --shell)"
  echo "$((X - wx)),$((Y - wy))"
}
drag() {  # drag DX,DY...: press on the title bar, move by each step, release
  local step
  xdotool mousemove --window "$id" 600 20 mousedown 1
  sleep 0.3
  pressed_at="$(pointer_in_window)"
  for step in "$@"; do
    xdotool mousemove_relative --sync -- "${step%,*}" "${step#*,}"
    sleep 0.05
  done
  sleep 0.25
  xdotool mouseup 1
  sleep 0.5
}
eval "$(xdotool getwindowgeometry --shell "$id")"
x0=$X y0=$Y
drag 100,80 100,70
eval "$(xdotool getwindowgeometry --shell "$id")"
[[ $X -eq $((x0 + 200)) && $Y -eq $((y0 + 150)) ]] || die "dragged from $x0,$y0 to $X,$Y"
[[ "$(pointer_in_window)" == "$pressed_at" ]] || die "pointer pressed at $pressed_at inside the window, now at $(pointer_in_window)"
x0=$X y0=$Y
hand=(3,1 5,2 7,2 8,3 9,4 9,4 8,3 7,3 6,2 5,2 4,1 -3,2 -4,1 -5,0 -6,-1 -4,-1 -2,0 -1,0)
drag "${hand[@]}"
dx=0 dy=0
for step in "${hand[@]}"; do dx=$((dx + ${step%,*})) dy=$((dy + ${step#*,})); done
eval "$(xdotool getwindowgeometry --shell "$id")"
[[ $X -eq $((x0 + dx)) && $Y -eq $((y0 + dy)) ]] || die "a hand-like drag of $dx,$dy moved from $x0,$y0 to $X,$Y"
[[ "$(pointer_in_window)" == "$pressed_at" ]] || die "after a hand-like drag the pointer is at $(pointer_in_window) inside the window, pressed at $pressed_at"
xdotool mousemove --window "$id" 600 20 click --repeat 2 --delay 80 1
sleep 1
send state
wait_for '"event":"state"' 5
grep -q '"event":"state","maximized":true' "$WORK/probe.out" || die "double click on the drag area did not maximise"
stop_probe

# A script sending the page elsewhere with no user gesture: refused without asking.
start_probe --url "http://127.0.0.1:$PORT/redirect.html"
wait_for '"title":"redirect-tried"' 30
grep -q '"event":"navigation","gesture":false,"url":"https://example.org/scripted","verdict":"refuse"' "$WORK/probe.out" ||
  die "a scripted redirect was not refused"
stop_probe
echo "gtk bridge: ok"
