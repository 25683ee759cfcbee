#!/usr/bin/env bash
# Makes the installable packages from a release build.
#
#   scripts/package.sh linux   [--preset NAME | --build DIR] [--out DIR]
#       build/packages/kestrelon_<version>_amd64.deb   the Debian package
#       build/packages/kestrelon-<version>-setup       the per-user update installer
#   scripts/package.sh windows [--preset NAME | --build DIR] [--out DIR]
#       build/packages/kestrelon-<version>-x64.msi     the Windows Installer package
#
# The preset (default linux, windows) is set up and built first with scripts/setup.sh;
# a release uses linux-release or windows-release, configured once with the release
# settings (docs/shipping.md). --build takes a folder configured some other way (the
# tests' own builds) and only builds it. The version is the build's.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
[[ $# -ge 1 ]] || usage
platform=$1; shift
case "$platform" in linux|windows) ;; -h|--help) usage ;; *) echo "package: unknown platform: $platform" >&2; usage ;; esac
preset=$platform build="" out=$source_dir/build/packages
while (($#)); do
    case "$1" in
        --preset) [[ $# -ge 2 ]] || usage; preset=$2; shift 2 ;;
        --build) [[ $# -ge 2 ]] || usage; build=$2; shift 2 ;;
        --out) [[ $# -ge 2 ]] || usage; out=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "package: unknown argument: $1" >&2; usage ;;
    esac
done

if [[ -z $build ]]; then
    "$source_dir/scripts/setup.sh" "$preset"
    build=$source_dir/build/$preset
else
    targets=(kestrelon kestrelon_engine_layout)
    [[ $platform == windows ]] && targets+=(kestrelon_after_update)
    cmake --build "$build" --target "${targets[@]}"
fi
build=$(cd "$build" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A package with the placeholder settings can never be updated by a real release.
if [[ -s $build/generated/placeholder-settings.txt ]]; then
    echo "package: warning: $build keeps the placeholder $(paste -sd ' ' "$build/generated/placeholder-settings.txt"): not for release" >&2
fi

case "$platform" in
    linux)
        "$source_dir/packaging/linux/make-deb.sh" "$build" "$out"
        "$source_dir/packaging/linux/make-setup.sh" "$build" "$out"
        ;;
    windows)
        "$source_dir/packaging/windows/make-msi.sh" "$build" "$out"
        ;;
esac
