#!/usr/bin/env bash
# Makes the Windows Installer package from a Windows release build folder:
#   packaging/windows/make-msi.sh BUILD_DIR OUT_DIR    prints the package's path
# Called by scripts/package.sh windows. Only Debian's msitools: wixl-heat lists the
# engine's files, wixl builds kestrelon.wxs, msibuild adds the rows wixl cannot write.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
out=$2
version=$(cat "$build/generated/version.txt")

for file in kestrelon.exe kestrelon-after-update.exe engine/node.exe engine/desktop/engine.mjs; do
    [[ -e $build/$file ]] || { echo "make-msi: $build has no $file (scripts/setup.sh windows builds it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The installation as it will be laid out; wixl takes paths relative to it.
stage=$work/stage
mkdir -p "$stage/engine"
cp "$build/kestrelon.exe" "$build/kestrelon-after-update.exe" "$stage/"
cp "$build/engine/node.exe" "$stage/engine/"
# The development engine stands in for the product's engine (docs/shipping.md).
cp -r "$build/engine/desktop" "$stage/engine/desktop"

(cd "$stage" && find engine/desktop -type f | LC_ALL=C sort |
    wixl-heat --var var.EngineDir --directory-ref ENGINEDIR --component-group EngineScript -p engine/) \
    >"$work/engine.wxs"
mkdir -p "$out"
package=$out/kestrelon-$version-x64.msi
(cd "$stage" && wixl -a x64 -D Version="$version" -D SourceDir=. -D EngineDir=engine \
    -o "$work/package.msi" "$source_dir/packaging/windows/kestrelon.wxs" "$work/engine.wxs")
# A check custom action that fails is reported with message 1722. Only the close of a
# running console is such an action here, so the message says what happened.
msibuild "$work/package.msi" -q "INSERT INTO \`Error\` (\`Error\`, \`Message\`) VALUES (1722, \
'The running Kestrelon console could not be closed, so nothing was changed. Quit Kestrelon and run the installation again.')"
# The lock file is never shipped: a shell makes it. It goes on removal, which only runs
# once the close has succeeded, so never while a shell holds it (wixl has no RemoveFile).
msibuild "$work/package.msi" -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) \
VALUES ('LockFile', 'Shell', 'KESTRE~1.LOC|.kestrelon-console.lock', 'INSTALLDIR', 2)"
mv "$work/package.msi" "$package"
echo "$package"
