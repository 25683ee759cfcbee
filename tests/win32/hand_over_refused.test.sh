#!/usr/bin/env bash
# A later launch of the real kestrelon.exe under Wine that finds the shell's pipe served
# by a process whose user it cannot read (a helper whose process object admits nobody, as
# another user's process would): it sends nothing, ends with 1 at once and says why.
# (Wine has one user, so a server that reads as another user cannot be made here; the
# comparison itself is pipe_server_user_test.cpp's.) Needs WINEPREFIX.
set -uo pipefail
build="$1"; server="$2"
install="$(mktemp -d)"; trap 'rm -rf "$install"' EXIT
cp "$build/kestrelon.exe" "$install/"
failures=0; checks=0
check() { checks=$((checks + 1)); if [ "$2" != "$3" ]; then echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); else echo "ok: $1"; fi; }

wine "$server" 12 >"$install/server.out" 2>/dev/null &
server_pid=$!
for _ in $(seq 100); do grep -q serving "$install/server.out" 2>/dev/null && break; sleep 0.1; done
check "the helper serves the shell's pipe" "$(grep -c serving "$install/server.out")" 1

started=$SECONDS
(cd "$install" && timeout 60 wine kestrelon.exe "kestrelon://install/abc" </dev/null >/dev/null 2>"$install/stderr")
code=$?
took=$((SECONDS - started))
message=$(tr -d '\r' <"$install/stderr")
check "the launch ends with 1" "$code" 1
check "at once, not at the hand-over's deadline" "$([ "$took" -lt 10 ] && echo yes || echo "no, $took s")" yes
said=no
[[ $message == "the user of the pipe \\\\.\\pipe\\com.kestrelon.desktop-S-"*" could not be checked: "*" (os error 5)" ]] && said=yes
check "it says the pipe's user could not be checked" "$said" yes
wait "$server_pid"
check "the pipe's server got nothing of the launch" "$(tr -d '\r' <"$install/server.out" | grep '^received')" "received 0"
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
