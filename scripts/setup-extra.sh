#!/usr/bin/env bash
# Preset-specific preparation run by scripts/setup.sh before configuring.
set -euo pipefail
cd "$(dirname "$0")/.."
case "$1" in
  windows)
    # Debian ships no mingw build of these; their sources come from Debian's archive.
    scripts/fetch-debian-source.sh brotli build/windows-deps
    ;;
esac
