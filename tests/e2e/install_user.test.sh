#!/usr/bin/env bash
# scripts/install.sh into a throw-away HOME, then kestrelon:// links opened the way browsers
# open them (xdg-open, gio open): with no shell running the link starts one, which sends
# it to the engine; with one running the new launch hands it over. Reinstalling makes a
# running shell quit first; --uninstall takes everything away again. The build folder
# installed is the suite's own with the fake engine in place of the real one.
E2E_LIMIT_SECONDS=200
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
e2e_finish
