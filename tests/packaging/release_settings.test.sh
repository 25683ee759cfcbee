#!/usr/bin/env bash
# What configure says about the five release settings (cmake/ReleaseCheck.cmake): a
# release build refuses any that still holds its placeholder and names exactly those, a
# test build says it is one without a warning, any other build warns, and a release build
# with all five of its own configures; the packaging scripts read the list it leaves.
# Configures only (no build), each case in a folder of its own.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/tests/packaging/lib/release_builds.sh"  # pubkey_setting
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 checks=0
check() {
  checks=$((checks + 1))
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; failures=$((failures + 1)); fi
}

minisign -G -W -p "$work/update.pub" -s "$work/update.key" >/dev/null || exit 1
openssl genpkey -algorithm ed25519 -out "$work/catalog.key" 2>/dev/null &&
  openssl pkey -in "$work/catalog.key" -pubout -out "$work/catalog.pub" 2>/dev/null || exit 1
release=https://github.com/example/kestrelon/releases/latest/download
own=(
  -DKESTRELON_UPDATE_ENDPOINT_RELEASE="$release/latest.json"
  -DKESTRELON_UPDATE_ENDPOINT_PROXY="https://proxy.example/$release/latest-cn.json"
  -DKESTRELON_UPDATER_PUBKEY="$(pubkey_setting "$work/update.pub")"
  -DKESTRELON_ENGINE_CATALOG_URL="$release/catalog.json"
  -DKESTRELON_ENGINE_PUBLIC_KEY_PEM="$(sed 's/$/\\n/' "$work/catalog.pub" | tr -d '\n')"
)
case_number=0
# configure <options…>: configures a folder of its own; sets $status and $said (what
# configure printed, on one line).
configure() {
  case_number=$((case_number + 1))
  cmake -S "$source_dir" -B "$work/build-$case_number" -G Ninja -DKESTRELON_BUILD_TESTS=OFF "$@" \
    >"$work/out-$case_number" 2>&1
  status=$?
  said=$(tr '\n' ' ' <"$work/out-$case_number" | tr -s ' ')
}
placeholders() { cat "$work/build-$case_number/generated/placeholder-settings.txt" 2>/dev/null | paste -sd ' '; }

configure -DKESTRELON_REQUIRE_RELEASE_SETTINGS=ON
check "a release build with the placeholders does not configure" "$status" 1
check "and names all five" \
  "$(echo "$said" | grep -c 'must set its own KESTRELON_UPDATE_ENDPOINT_RELEASE, KESTRELON_UPDATE_ENDPOINT_PROXY, KESTRELON_UPDATER_PUBKEY, KESTRELON_ENGINE_CATALOG_URL, KESTRELON_ENGINE_PUBLIC_KEY_PEM')" 1

# One left at its placeholder (the catalog key, with its line feeds written as \n).
configure -DKESTRELON_REQUIRE_RELEASE_SETTINGS=ON "${own[@]:0:4}"
check "one placeholder left: refused" "$status" 1
check "naming that one alone" "$(echo "$said" | grep -o 'must set its own [A-Z_, ]*:' | tr -s ' ')" \
  "must set its own KESTRELON_ENGINE_PUBLIC_KEY_PEM:"

configure -DKESTRELON_REQUIRE_RELEASE_SETTINGS=ON "${own[@]}"
check "all five of its own: it configures, quietly" "$status|$(echo "$said" | grep -c -i 'placeholder')" "0|0"
check "and leaves no placeholder for the packaging" "$(placeholders)" ""

configure -DKESTRELON_TEST_BUILD=ON
check "a test build says so, without a warning" \
  "$status|$(echo "$said" | grep -c 'Test build: placeholder release settings')|$(echo "$said" | grep -c 'CMake Warning')" "0|1|0"

configure
check "any other build warns" "$status|$(echo "$said" | grep -c 'CMake Warning')" "0|1"
check "and the packaging learns which" "$(placeholders)" \
  "KESTRELON_UPDATE_ENDPOINT_RELEASE KESTRELON_UPDATE_ENDPOINT_PROXY KESTRELON_UPDATER_PUBKEY KESTRELON_ENGINE_CATALOG_URL KESTRELON_ENGINE_PUBLIC_KEY_PEM"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
