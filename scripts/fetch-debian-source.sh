#!/usr/bin/env bash
# Fetches a Debian source package's upstream tarball into a folder and unpacks it, with
# a private apt state so the machine's own apt configuration is left alone.
# Usage: scripts/fetch-debian-source.sh PACKAGE DEST
set -euo pipefail
package="$1"; dest="$2"
[ -f "$dest/.fetched-$package" ] && exit 0
state="$(mktemp -d)"; trap 'rm -rf "$state"' EXIT
suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" > "$state/sources.list"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$dest"
apt_() { apt-get -qq -o APT::Sandbox::User=root -o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts=/dev/null \
  -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" "$@"; }
apt_ update
(cd "$state" && apt_ source --download-only "$package" 2>/dev/null)
tar -xzf "$state"/"${package}"_*.orig.tar.gz -C "$dest"
touch "$dest/.fetched-$package"
