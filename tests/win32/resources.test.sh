#!/usr/bin/env bash
# The executable carries its version block, icon group 32512 (language 1033) with seven
# images, and the manifest; the version strings read as the configuration says.
set -uo pipefail
exe="$1"; failures=0
list="$(wrestool -l "$exe")"
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi; }
check "icon group 32512 in 1033" "$(grep -c -- '--type=14 --name=32512 --language=1033' <<<"$list")" 1
check "seven icon images" "$(grep -c -- '--type=3 ' <<<"$list")" 7
check "one version block" "$(grep -c -- '--type=16 ' <<<"$list")" 1
check "one manifest" "$(grep -c -- '--type=24 --name=1 ' <<<"$list")" 1
version="$(wrestool -x --raw --type=16 "$exe" | iconv -f UTF-16LE -t UTF-8 2>/dev/null | tr '\0' '\n' | tr -c '[:print:]\n' '\n')"
for entry in "CompanyName" "Kestrelon" "FileDescription" "Kestrelon Desktop" "ProductVersion" "0.2.2"; do
  check "version block holds '$entry'" "$(grep -c -x -F "$entry" <<<"$version" | sed 's/[1-9][0-9]*/1/')" 1
done
manifest="$(wrestool -x --raw --type=24 "$exe")"
check "common controls 6.0.0.0" "$(grep -c 'Microsoft.Windows.Common-Controls' <<<"$manifest")" 1
check "no execution level" "$(grep -c 'requestedExecutionLevel' <<<"$manifest")" 0
[ "$failures" -eq 0 ]
