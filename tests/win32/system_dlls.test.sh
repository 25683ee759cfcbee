#!/usr/bin/env bash
# The shell is linked statically: every DLL it imports must be part of Windows itself.
set -euo pipefail
exe="$1"
allowed='^(advapi32|comctl32|dwmapi|gdi32|kernel32|msvcrt|normaliz|ole32|oleaut32|shell32|shlwapi|user32|version|winhttp|ws2_32|uxtheme|bcrypt|crypt32)\.dll$'
bad=0
while read -r dll; do
  if ! echo "$dll" | tr 'A-Z' 'a-z' | grep -Eq "$allowed"; then echo "not a system DLL: $dll"; bad=1; fi
done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
[ "$bad" -eq 0 ] && echo "only system DLLs"
exit "$bad"
