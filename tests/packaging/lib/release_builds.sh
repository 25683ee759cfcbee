# Release builds of the tests' own: the endpoints and the updater's key are build
# settings, so a test that publishes releases builds the versions it installs, from these
# sources, with a key it made and a loopback release host. Sourced by the package tests.
#
#   make_update_key DIR               a fresh minisign key pair, DIR/update.{pub,key}
#   configure_release BUILD PLATFORM VERSION PORT PUB [cmake options…]
#                                     configures (or reconfigures) BUILD for linux or
#                                     windows; a later version in the same folder
#                                     rebuilds little more than the configuration
#   package_release PLATFORM BUILD OUT   builds BUILD and packages it into OUT
#   release_packages PLATFORM BUILD PORT WORK VERSION…
#                                     a key in WORK/key, then each version built in BUILD
#                                     and packaged into WORK/<version>

release_source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)

make_update_key() {
    mkdir -p "$1"
    minisign -G -W -p "$1/update.pub" -s "$1/update.key" >/dev/null
}

# The public key as the build setting takes it: Base64 of the key text with the key id
# written in all its 16 digits (Debian's minisign drops the id's leading zeros).
pubkey_setting() {
    local id key
    id=$(sed -n 1p "$1" | awk '{print $NF}')
    key=$(sed -n 2p "$1")
    printf 'untrusted comment: minisign public key: %s\n%s\n' "$(printf '%16s' "$id" | tr ' ' 0)" "$key" | base64 -w0
}

configure_release() {
    local build=$1 platform=$2 version=$3 port=$4 pub=$5
    shift 5
    local toolchain=()
    [[ $platform == windows ]] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$release_source_dir/cmake/toolchain-mingw.cmake")
    cmake -S "$release_source_dir" -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DKESTRELON_BUILD_TESTS=OFF -DKESTRELON_TEST_BUILD=ON -DKESTRELON_WERROR=OFF -DKESTRELON_VERSION="$version" \
        -DKESTRELON_UPDATE_ENDPOINT_RELEASE="http://127.0.0.1:$port/releases/latest/download/latest.json" \
        -DKESTRELON_UPDATE_ENDPOINT_PROXY="http://127.0.0.1:$port/proxy/releases/latest/download/latest-cn.json" \
        -DKESTRELON_UPDATER_PUBKEY="$(pubkey_setting "$pub")" "$@" >/dev/null
}

package_release() {
    "$release_source_dir/scripts/package.sh" "$1" --build "$2" --out "$3" 2>/dev/null
}

release_packages() {
    local platform=$1 build=$2 port=$3 work=$4 version
    shift 4
    make_update_key "$work/key" || return 1
    for version in "$@"; do
        configure_release "$build" "$platform" "$version" "$port" "$work/key/update.pub" &&
            package_release "$platform" "$build" "$work/$version" >/dev/null ||
            { echo "FAIL: no $platform package for $version"; return 1; }
    done
}

# sign_release FILE VERSION KEY: the .minisig beside FILE, its trusted comment naming the
# version, as docs/update-manifest.md publishes a release.
sign_release() {
    minisign -S -s "$3" -m "$1" \
        -t "$(printf 'timestamp:%s\tfile:%s\tversion:%s' "$(date +%s)" "$(basename "$1")" "$2")" >/dev/null
}

# write_manifest SITE PLATFORM_KEY VERSION URL SIGNED_FILE: latest.json and latest-cn.json.
write_manifest() {
    local folder=$1/releases/latest/download
    mkdir -p "$folder" "$1/proxy/releases/latest/download"
    printf '{"version":"%s","notes":"package test","platforms":{"%s":{"url":"%s","signature":"%s"}}}' \
        "$3" "$2" "$4" "$(base64 -w0 "$5.minisig")" >"$folder/latest.json"
    cp "$folder/latest.json" "$1/proxy/releases/latest/download/latest-cn.json"
}
