#!/usr/bin/env bash
# Makes the per-user installer that the updater runs on Linux (the "installer script"
# kind of docs/update-manifest.md) from a release build folder:
#   packaging/linux/make-setup.sh BUILD_DIR OUT_DIR    prints the installer's path
# It is setup-stub.sh followed by a gzipped tar of what scripts/install.sh needs: the
# script itself, the desktop entry and icon, and the build's files.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
version=$(cat "$build/generated/version.txt")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
payload=$work/payload
mkdir -p "$payload/scripts" "$payload/icons" "$payload/packaging" "$payload/build/engine"
cp "$source_dir/scripts/install.sh" "$payload/scripts/"
cp "$source_dir/icons/icon.ico" "$payload/icons/"
cp -r "$source_dir/packaging/linux" "$payload/packaging/linux"
cp "$build/kestrelon" "$build/kestrelon-desktop.so" "$build/kestrelon-gtk.so" "$payload/build/"
strip --strip-unneeded --remove-section=.comment \
    "$payload/build/kestrelon" "$payload/build/kestrelon-desktop.so" "$payload/build/kestrelon-gtk.so"
cp -r "$build/engine/desktop" "$payload/build/engine/desktop"
# The system's Node.js, as install.sh lays out a build.
ln -s "$(command -v node)" "$payload/build/engine/node"

mkdir -p "$out"
setup=$out/kestrelon-$version-setup
sed "s/@VERSION@/$version/g" "$source_dir/packaging/linux/setup-stub.sh" >"$work/setup"
tar -czf - --owner=0 --group=0 -C "$payload" . >>"$work/setup"
install -m 755 "$work/setup" "$setup"
echo "$setup"
