#!/usr/bin/env bash
# Installs what the build needs on a Debian machine, then configures and builds one
# preset. Usage: scripts/setup.sh PRESET   (linux, linux-asan, windows)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-linux}"

sudo_() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

want=(); lists=(scripts/packages-linux.txt)
[ "$preset" = windows ] && lists+=(scripts/packages-windows.txt)
for list in "${lists[@]}"; do
  while read -r package; do
    [ -n "$package" ] || continue
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || want+=("$package")
  done < "$list"
done
command -v node >/dev/null || want+=(nodejs)
if [ ${#want[@]} -gt 0 ]; then
  echo "setup: installing ${want[*]}"
  sudo_ apt-get update -qq
  sudo_ env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
fi
[ -x scripts/setup-extra.sh ] && scripts/setup-extra.sh "$preset"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
