#!/usr/bin/env bash
# The executable is a launcher linked with the C library alone: the installer modes, a
# first instance's --quit and a later launch that hands over end there without opening
# the desktop module (and so the C++ runtime, GLib, GTK or WebKit), what the quick way
# cannot carry goes through the module's full facility, and a missing module is
# reported. The desktop module names no toolkit library: a desktop start opens GTK and
# WebKit from the GTK module only.
E2E_LIMIT_SECONDS=120
source "${KESTRELON_SOURCE_DIR:?}/tests/e2e/lib/session.sh"
e2e_session "$@"
e2e_make_install

# The sanitizer build adds its runtimes; nothing else may be there.
needed=$(readelf -d "$E2E_EXE" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | grep -vE '^lib(asan|ubsan)\.so' | tr '\n' ' ')
e2e_check "the launcher needs only the C library" "libc.so.6 " "$needed"
toolkit='lib(gtk-3|gdk-3|webkit2gtk-4\.1|javascriptcoregtk-4\.1|soup-3\.0)\.so'
e2e_check "the desktop module needs no toolkit library" "" \
    "$(readelf -d "$E2E_INSTALL/kestrelon-desktop.so" | grep -oE "$toolkit" | tr '\n' ' ')"

# alone [-u VARIABLE]... ARGS...: a launch with no shell running (without the variables
# named), not following its children (an installer mode's engine is not the launch);
# sets code, err and opened.
alone() {
    local unset=()
    while [[ ${1:-} == -u ]]; do unset+=(-u "$2"); shift 2; done
    code=0
    env "${unset[@]}" strace -qq -e trace=openat -o "$E2E_ROOT/strace-alone.txt" "$E2E_EXE" "$@" \
        >"$E2E_ROOT/alone.out" 2>&1 || code=$?
    err=$(cat "$E2E_ROOT/alone.out")
    opened=$(grep -oE '"[^"]*\.so[^"]*"' "$E2E_ROOT/strace-alone.txt" | tr '\n' ' ')
}
opens_toolkit() { grep -qE "$toolkit|kestrelon-gtk\.so" <<<"$opened" && echo yes || echo no; }
# The libraries opened beyond the C library (and the sanitizer build's runtimes).
beyond_libc() { grep -vE '/libc\.so|/lib(asan|ubsan|stdc\+\+|gcc_s|m)\.so|ld\.so\.cache' <<<"${opened// /$'\n'}" | tr -d '\n'; }

alone --close-for-installer
e2e_check "--close-for-installer with no shell running ends with 0" 0 "$code"
e2e_check "it opens no library beyond the C library" "" "$(beyond_libc)"
alone -u DISPLAY -u WAYLAND_DISPLAY --quit
e2e_check "a first instance's --quit without a display ends with 0" 0 "$code"
e2e_check "and prints nothing" "" "$err"
e2e_check "and opens no library beyond the C library" "" "$(beyond_libc)"
[[ ! -e "$E2E_LOG_DIR/engine.log" ]] || e2e_fail "a launch that shows nothing started the engine"

has_requests() { (($(e2e_requests | wc -l) >= $1)); }

e2e_start_shell
e2e_wait_until 60 test -S "$XDG_RUNTIME_DIR/$E2E_IDENTIFIER.sock" || e2e_fail "the shell never listened"

# traced ARGS...: a later launch under strace; sets code and opened (the files it opened).
traced() {
    code=0
    strace -f -qq -e trace=openat -o "$E2E_ROOT/strace.txt" "$E2E_EXE" "$@" >"$E2E_ROOT/second.out" 2>&1 || code=$?
    opened=$(grep -oE '"[^"]*\.so[^"]*"' "$E2E_ROOT/strace.txt" | tr '\n' ' ')
}

traced kestrelon://install/quick.1
e2e_check "a later launch with a link ends with 0" 0 "$code"
e2e_check "it opens no library beyond the C library" "" "$(beyond_libc)"
e2e_wait_until 30 has_requests 1 || true
e2e_check "the engine gets the link" '{"id":1,"link":"kestrelon://install/quick.1","op":"deep-link"}' "$(e2e_requests | head -n 1)"

# Not UTF-8: only the full facility knows how to carry it (with the bad byte replaced).
traced "$(printf 'not-utf8-\xff')"
e2e_check "a launch the quick way cannot carry still ends with 0" 0 "$code"
e2e_check "it went through the desktop module" yes "$([[ "$opened" == *kestrelon-desktop.so* ]] && echo yes || echo "no: $opened")"
e2e_check "which hands over without opening GTK or WebKit" no "$(opens_toolkit)"

traced --quit
e2e_check "--quit is handed over" 0 "$code"
e2e_wait_shell_exit 30
e2e_check "the shell ends with 0" 0 "$E2E_SHELL_EXIT"

# A launcher without its modules still runs what shows nothing; anything else says
# that the module is missing and fails.
mkdir -p "$E2E_ROOT/alone"
cp "$E2E_EXE" "$E2E_ROOT/alone/kestrelon"
for arguments in "--close-for-installer" "--quit"; do
    code=0
    "$E2E_ROOT/alone/kestrelon" "$arguments" >"$E2E_ROOT/alone.out" 2>&1 || code=$?
    e2e_check "without its modules $arguments still ends with 0" 0 "$code"
    e2e_check "and prints nothing" "" "$(cat "$E2E_ROOT/alone.out")"
done
for arguments in "" "kestrelon://install/alone.1"; do
    code=0
    # shellcheck disable=SC2086
    "$E2E_ROOT/alone/kestrelon" $arguments >"$E2E_ROOT/alone.out" 2>&1 || code=$?
    e2e_check "without its module (${arguments:-no arguments}) it ends with 1" 1 "$code"
    e2e_check "and says why" "cannot load the desktop module: $E2E_ROOT/alone/kestrelon-desktop.so: cannot open shared object file: No such file or directory" "$(cat "$E2E_ROOT/alone.out")"
done

e2e_finish
echo "launcher: ok"
