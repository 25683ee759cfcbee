#!/usr/bin/env bash
# Makes the Debian package from a release build folder:
#   packaging/linux/make-deb.sh BUILD_DIR OUT_DIR      prints the package's path
# Called by scripts/package.sh linux. Only Debian's own tools: dpkg-deb, dpkg-shlibdeps.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
version=$(cat "$build/generated/version.txt")
app_id=com.kestrelon.desktop
here=$source_dir/packaging/linux

for file in kestrelon kestrelon-desktop.so kestrelon-gtk.so engine/desktop/engine.mjs; do
    [[ -e $build/$file ]] || { echo "make-deb: $build has no $file: not a build folder" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
lib=$root/usr/lib/kestrelon
mkdir -p "$lib/engine" "$root/usr/bin" "$root/usr/share/applications" "$root/usr/share/doc/kestrelon" "$root/DEBIAN"

install -m 755 "$build/kestrelon" "$lib/kestrelon"
install -m 644 "$build/kestrelon-desktop.so" "$build/kestrelon-gtk.so" "$lib/"
strip --strip-unneeded --remove-section=.comment "$lib/kestrelon" "$lib/kestrelon-desktop.so" "$lib/kestrelon-gtk.so"
# The development engine stands in for the product's engine (docs/shipping.md); its
# runtime is the system's Node.js, which the package depends on.
cp -r "$build/engine/desktop" "$lib/engine/desktop"
find "$lib/engine" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
ln -s ../../../bin/node "$lib/engine/node"
# Shipped empty and read-only for users: every user's shell can hold it, and the
# installer modes find a running shell of any user (packaging/linux/README.md).
install -m 644 /dev/null "$lib/.kestrelon-console.lock"
ln -s ../lib/kestrelon/kestrelon "$root/usr/bin/kestrelon"

awk '/^Exec=/ { print "Exec=/usr/bin/kestrelon %u"; next } { print }' "$here/$app_id.desktop" \
    >"$root/usr/share/applications/$app_id.desktop"
chmod 644 "$root/usr/share/applications/$app_id.desktop"
python3 "$here/ico_to_hicolor.py" "$source_dir/icons/icon.ico" "$root/usr/share/icons/hicolor" "$app_id" >/dev/null
find "$root/usr/share/icons" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +

install -m 644 "$here/debian/copyright" "$root/usr/share/doc/kestrelon/copyright"
printf 'kestrelon (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Kestrelon <release@kestrelon.example>  %s\n' \
    "$version" "$version" "$(date -R -u -d "@${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}")" |
    gzip -9n >"$root/usr/share/doc/kestrelon/changelog.gz"
chmod 644 "$root/usr/share/doc/kestrelon/changelog.gz"

# The libraries the two modules link against, as Debian names their packages.
mkdir -p "$work/shlibs/debian"
printf 'Source: kestrelon\n\nPackage: kestrelon\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
shlibs=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$lib/kestrelon" "$lib/kestrelon-desktop.so" "$lib/kestrelon-gtk.so" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[[ -n $shlibs ]] || { echo "make-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }

installed_size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@INSTALLED_SIZE@/$installed_size/" -e "s/@SHLIBS@/$shlibs/" \
    "$here/debian/control.in" >"$root/DEBIAN/control"
install -m 755 "$here/debian/prerm" "$root/DEBIAN/prerm"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$out"
package=$out/kestrelon_${version}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$package" >/dev/null
echo "$package"
