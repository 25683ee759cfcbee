#!/usr/bin/env bash
# The shipped executable: linked statically, so every DLL it imports is part of Windows
# itself, and only the two every launch needs are loaded at its start;
# and in a release build stripped (no debug sections, no symbol table) and no
# larger than the limit. Usage: release_executable.test.sh <exe> [<size limit in bytes>]
set -uo pipefail
exe="$1"; limit="${2:-}"
allowed='^(advapi32|comctl32|dwmapi|gdi32|kernel32|msvcrt|normaliz|ole32|oleaut32|shell32|shlwapi|user32|version|winhttp|ws2_32|uxtheme|bcrypt|crypt32)\.dll$'
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
[ -n "$dlls" ] || fail "no import list read"
while read -r dll; do
  [ -n "$dll" ] || continue
  echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed" || fail "not a system DLL: $dll"
done <<< "$dlls"
[ "$failures" -eq 0 ] && echo "ok: only system DLLs"
# The rest are loaded on their first call (cmake/WindowsDelayLoad.cmake): a launch that
# shows nothing loads no more than these.
at_start=$(echo "$dlls" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
[ "$at_start" = "kernel32.dll msvcrt.dll " ] || fail "loaded at start: $at_start"
if [ -n "$limit" ]; then
  debug=$(x86_64-w64-mingw32-objdump -h "$exe" | awk '$2 ~ /^\.debug/ {print $2}' | tr '\n' ' ')
  [ -z "$debug" ] || fail "debug sections left: $debug"
  symbols=$(x86_64-w64-mingw32-objdump -f "$exe" >/dev/null && x86_64-w64-mingw32-nm "$exe" 2>/dev/null | wc -l)
  [ "$symbols" -eq 0 ] || fail "$symbols symbols left"
  size=$(stat -c %s "$exe")
  [ "$size" -le "$limit" ] || fail "$size bytes, more than $limit"
  echo "size: $size bytes (limit $limit)"
fi
echo "$(( failures == 0 ? 1 : 0 )) passed, $(( failures > 0 ? 1 : 0 )) failed"
[ "$failures" -eq 0 ]
