#!/usr/bin/env bash
# scripts/install.sh into a throw-away HOME, then kestrelon:// links opened the way browsers
# open them (xdg-open, gio open): with no shell running the link starts one, which sends
# it to the engine; with one running the new launch hands it over. Reinstalling makes a
# running shell quit first; --uninstall takes everything away again. The build folder
# installed is the suite's own with the fake engine in place of the real one.
E2E_LIMIT_SECONDS=260
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"

lib=$HOME/.local/lib/kestrelon
apps=$XDG_DATA_HOME/applications
entry=$apps/com.kestrelon.desktop.desktop
# GIO and xdg-open look only here and in the system's folders.
export XDG_DATA_DIRS=/usr/local/share:/usr/share

installed_shells() { processes_of "$lib/kestrelon"; }
no_shell() { [[ -z $(installed_shells) ]]; }
stop_installed_shells() {
    local pid
    for pid in $(installed_shells); do kill "$pid" 2>/dev/null || true; done
    e2e_wait_until 10 no_shell || true
}
E2E_CLEANUPS+=(stop_installed_shells)

build=$E2E_ROOT/build
mkdir -p "$build/engine/desktop"
cp "$KESTRELON_BUILD_DIR/kestrelon" "$KESTRELON_BUILD_DIR/kestrelon-desktop.so" "$KESTRELON_BUILD_DIR/kestrelon-gtk.so" "$build/"
ln -s "$(command -v node)" "$build/engine/node"
cp "$KESTRELON_FAKE_ENGINE" "$build/engine/desktop/engine.mjs"

install_script() { "$KESTRELON_SOURCE_DIR/scripts/install.sh" "$@" >"$E2E_ROOT/install.out" 2>&1; }
sent() { e2e_requests | grep -c "\"link\":\"kestrelon://install/$1\"" || true; }
was_sent() { (($(sent "$1") >= 1)); }
engine_starts() { grep -c '"event":"start"' "$E2E_RECORD" 2>/dev/null || echo 0; }

echo "# install"
install_script --from "$build" || e2e_fail "install.sh failed: $(cat "$E2E_ROOT/install.out")"
cat "$E2E_ROOT/install.out"
e2e_check "the executable, module and engine are in ~/.local/lib/kestrelon" yes \
    "$([[ -x $lib/kestrelon && -f $lib/kestrelon-desktop.so && -f $lib/kestrelon-gtk.so && -f $lib/engine/desktop/engine.mjs && -x $lib/engine/node ]] && echo yes || echo no)"
e2e_check "~/.local/bin/kestrelon links to it" "$lib/kestrelon" "$(readlink "$HOME/.local/bin/kestrelon")"
e2e_check "the entry starts it by its absolute path" "Exec=$lib/kestrelon %u" "$(grep '^Exec=' "$entry")"
e2e_check "the entry is valid" "" "$(desktop-file-validate "$entry" 2>&1)"
e2e_check "it is the kestrelon scheme's handler" com.kestrelon.desktop.desktop \
    "$(xdg-mime query default x-scheme-handler/kestrelon)"
e2e_check "the desktop database knows the scheme" yes \
    "$(grep -q '^x-scheme-handler/kestrelon=.*com.kestrelon.desktop.desktop' "$apps/mimeinfo.cache" && echo yes || echo no)"
icons=""
for side in 16 24 32 48 64 128 256; do
    icons+="$(identify -format '%m %wx%h ' "$XDG_DATA_HOME/icons/hicolor/${side}x${side}/apps/com.kestrelon.desktop.png" 2>&1)"
done
e2e_check "the icon is in the hicolor theme at every size of icon.ico" \
    "PNG 16x16 PNG 24x24 PNG 32x32 PNG 48x48 PNG 64x64 PNG 128x128 PNG 256x256 " "$icons"

echo "# xdg-open with no shell running, then gio open while it runs"
# This xdg-open runs the handler in the foreground, which is now the running shell.
xdg-open kestrelon://install/abc >"$E2E_ROOT/xdg-open.out" 2>&1 &
E2E_PIDS+=($!)
e2e_wait_until 40 was_sent abc || true
e2e_check "the link started a shell, which sent it to the engine" 1 "$(sent abc)"
gio open kestrelon://install/def
e2e_wait_until 15 was_sent def || true
e2e_check "with the shell running gio open hands the link over" 1 "$(sent def)"
e2e_check "one shell and one engine" "1 1" "$(installed_shells | wc -l) $(engine_starts)"
timeout 10 "$HOME/.local/bin/kestrelon" --quit || e2e_fail "the --quit launch ended with $?"
e2e_wait_until 20 no_shell || e2e_fail "the shell did not quit"

echo "# gio open with no shell running, then xdg-open while it runs"
: >"$E2E_RECORD"
gio open kestrelon://install/ghi
e2e_wait_until 40 was_sent ghi || true
e2e_check "the link started a shell, which sent it to the engine" 1 "$(sent ghi)"
timeout 15 xdg-open kestrelon://install/jkl || e2e_fail "xdg-open ended with $? with a shell running"
e2e_wait_until 15 was_sent jkl || true
e2e_check "with the shell running xdg-open hands the link over" 1 "$(sent jkl)"

echo "# installing again while the shell runs"
install_script --from "$build" || e2e_fail "the second install failed: $(cat "$E2E_ROOT/install.out")"
e2e_check "the running shell was asked to quit first" yes "$(no_shell && echo yes || echo no)"
e2e_check "and stopped its engine" '"op":"shutdown"' "$(e2e_requests | tail -n 1 | grep -o '"op":"shutdown"')"

echo "# uninstall"
mkdir -p "$XDG_CONFIG_HOME/autostart"
printf '[Desktop Entry]\nType=Application\nExec=%s --startup\n' "$lib/kestrelon" \
    >"$XDG_CONFIG_HOME/autostart/com.kestrelon.desktop.desktop"
install_script --uninstall || e2e_fail "--uninstall failed: $(cat "$E2E_ROOT/install.out")"
left=$(find "$HOME/.local/lib" "$HOME/.local/bin" "$apps" "$XDG_DATA_HOME/icons" "$XDG_CONFIG_HOME/autostart" \
    -name '*kestrelon*' 2>/dev/null)
e2e_check "nothing of the install is left" "" "$left"
e2e_check "no handler for the scheme remains" "" "$(xdg-mime query default x-scheme-handler/kestrelon)"
e2e_check "the user's logs stay" yes "$([[ -f $E2E_LOG_DIR/engine.log ]] && echo yes || echo no)"

# The rows below install into homes of their own: each sets HOME and the XDG folders.
use_home() {
    export HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CONFIG_HOME=$1/.config
    lib=$HOME/.local/lib/kestrelon apps=$XDG_DATA_HOME/applications entry=$XDG_DATA_HOME/applications/com.kestrelon.desktop.desktop
    mkdir -p "$HOME"
}
install_ok() { install_script --from "$build" || { echo "install.sh failed: $(cat "$E2E_ROOT/install.out")"; return 1; }; }
ours_left() {  # what of the install is still there, one path a line
    find "$HOME/.local/lib" "$HOME/.local/bin" "$apps" "$XDG_DATA_HOME/icons" -name '*kestrelon*' 2>/dev/null || true
}

echo "# homes whose paths need the Exec key's quoting and escaping"
# GIO opens the link through the entry: a recorder in place of the installed executable
# shows the arguments it was started with.
opened=$E2E_ROOT/opened
was_opened() { [[ -s $opened ]]; }
for name in 'with "quotes"' 'with $HOME and ${x}' 'with `tick`' 'with 100%' 'with %u' 'with \ and \\' \
    "with 'single' & <more>" 'with ~ | ; * ? # ( )'; do
    use_home "$E2E_ROOT/hostile/$name"
    if ! install_ok; then e2e_check "$name: installs" ok failed; continue; fi
    e2e_check "$name: the entry is valid" "" "$(desktop-file-validate "$entry" 2>&1)"
    printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" > "%s.tmp"\nmv "%s.tmp" "%s"\n' "$opened" "$opened" "$opened" >"$lib/kestrelon"
    rm -f "$opened"
    timeout 20 gio open kestrelon://install/odd-home >"$E2E_ROOT/gio.out" 2>&1 || true
    e2e_wait_until 10 was_opened || true
    e2e_check "$name: gio open starts the executable with the link" "$lib/kestrelon
kestrelon://install/odd-home" "$(cat "$opened" 2>/dev/null || cat "$E2E_ROOT/gio.out")"
    install_script --uninstall || e2e_check "$name: uninstalls" ok "$(cat "$E2E_ROOT/install.out")"
    e2e_check "$name: nothing is left" "" "$(ours_left)"
done

echo "# homes that no Exec key can name: refused, and nothing is installed"
for name in $'with a\nnewline' $'with a\ttab' $'not UTF-8 \xff'; do
    use_home "$E2E_ROOT/refused/$name"
    e2e_check "$(printf %q "$name"): refused" 1 "$(install_script --from "$build"; echo $?)"
    e2e_check "$(printf %q "$name"): says why" yes \
        "$(grep -q 'cannot be written in a desktop entry' "$E2E_ROOT/install.out" && echo yes || echo no)"
    e2e_check "$(printf %q "$name"): nothing is installed" "" "$(ours_left)"
done

echo "# what is in the way is left alone"
use_home "$E2E_ROOT/in-the-way/folder-entry"
mkdir -p "$entry"
e2e_check "a folder where the entry goes: refused" 1 "$(install_script --from "$build"; echo $?)"
e2e_check "before anything is installed" "$entry" "$(ours_left)"
e2e_check "and the folder stays" yes "$([[ -d $entry ]] && echo yes || echo no)"
rm -rf "$entry"
install_ok || e2e_check "installs once the folder is gone" ok failed
mv "$entry" "$entry.real" && mkdir "$entry"
e2e_check "uninstall with a folder there: goes through" 0 "$(install_script --uninstall; echo $?)"
e2e_check "removes the rest and keeps the folder" "$entry" "$(ours_left | grep -v '\.real$')"
e2e_check "and says so" yes "$(grep -qF "left $entry" "$E2E_ROOT/install.out" && echo yes || echo no)"

use_home "$E2E_ROOT/in-the-way/own-command"
mkdir -p "$HOME/.local/bin" && printf '#!/bin/sh\necho mine\n' >"$HOME/.local/bin/kestrelon"
e2e_check "a command of the user's own at ~/.local/bin/kestrelon: refused" 1 "$(install_script --from "$build"; echo $?)"
e2e_check "and kept" "mine" "$(sh "$HOME/.local/bin/kestrelon")"
e2e_check "nothing else is installed" "$HOME/.local/bin/kestrelon" "$(ours_left)"

use_home "$E2E_ROOT/in-the-way/linked-mimeapps"
mkdir -p "$HOME/dotfiles" "$XDG_CONFIG_HOME"
printf '[Default Applications]\ntext/plain=editor.desktop\n' >"$HOME/dotfiles/mimeapps.list"
ln -s "$HOME/dotfiles/mimeapps.list" "$XDG_CONFIG_HOME/mimeapps.list"
install_ok || e2e_check "installs with a linked mimeapps.list" ok failed
e2e_check "mimeapps.list stays a link" "$HOME/dotfiles/mimeapps.list" "$(readlink "$XDG_CONFIG_HOME/mimeapps.list")"
e2e_check "and the file it leads to holds the handler beside the user's own" "[Default Applications]
text/plain=editor.desktop
x-scheme-handler/kestrelon=com.kestrelon.desktop.desktop" "$(cat "$HOME/dotfiles/mimeapps.list")"
install_script --uninstall || e2e_check "uninstalls" ok failed
e2e_check "after uninstall it is still a link" "$HOME/dotfiles/mimeapps.list" "$(readlink "$XDG_CONFIG_HOME/mimeapps.list")"
e2e_check "to the user's own lines" "[Default Applications]
text/plain=editor.desktop" "$(cat "$HOME/dotfiles/mimeapps.list")"

echo "# failures and installs at once"
staging_left() { find "$HOME/.local/lib" -maxdepth 1 -name 'kestrelon.*' 2>/dev/null; }
use_home "$E2E_ROOT/failing"
# A build folder the copy fails on, after the staging folder was made.
broken=$E2E_ROOT/broken-build
cp -a "$build" "$broken" && rm "$broken/kestrelon-gtk.so" && mkdir "$broken/kestrelon-gtk.so"
e2e_check "an install whose copy fails: fails" 1 "$(install_script --from "$broken"; echo $?)"
e2e_check "leaves no staging folder behind" "" "$(staging_left)"
e2e_check "nor anything else" "" "$(ours_left)"
e2e_check "and does not say it installed" no \
    "$(grep -q '^install: installed' "$E2E_ROOT/install.out" && echo yes || echo no)"
install_ok || e2e_check "installs" ok failed
# An earlier install whose shell will not quit: the new install stops before the swap.
printf '#!/bin/sh\nexit 1\n' >"$lib/kestrelon"
e2e_check "an install that cannot close the running shell fails" 1 "$(install_script --from "$build"; echo $?)"
e2e_check "leaves no staging folder behind" "" "$(staging_left)"
e2e_check "and keeps the earlier install" "exit 1" "$(tail -n 1 "$lib/kestrelon")"
rm -rf "$lib"
install_ok || e2e_check "installs again" ok failed
# Another install holds the lock: this one refuses at once and changes nothing.
lock_held=$E2E_ROOT/lock-held
flock "$HOME/.local/lib" sh -c ": >'$lock_held'; sleep 30" &
holder=$!
E2E_PIDS+=("$holder")
e2e_wait_until 10 test -e "$lock_held" || e2e_fail "the test could not take the lock"
before=$(find "$HOME/.local" -newer "$lock_held" 2>/dev/null | wc -l)
e2e_check "an install while another runs: refused" 1 "$(install_script --from "$build"; echo $?)"
e2e_check "says why" yes "$(grep -q 'another install' "$E2E_ROOT/install.out" && echo yes || echo no)"
e2e_check "and changes nothing" "$before" "$(find "$HOME/.local" -newer "$lock_held" 2>/dev/null | wc -l)"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null || true
e2e_finish
