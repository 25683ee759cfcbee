#!/usr/bin/env bash
# Installs Kestrelon for the current user, or removes it again.
#
#   scripts/install.sh [--from BUILD_DIR]   build the release preset (or take BUILD_DIR,
#                                           laid out as a build folder) and install it
#   scripts/install.sh --uninstall          remove what the install put in place
#
# What goes where (nothing outside the user's home, no root needed):
#   ~/.local/lib/kestrelon/       kestrelon, kestrelon-desktop.so, kestrelon-gtk.so and engine/
#   ~/.local/bin/kestrelon        a link to the executable
#   $XDG_DATA_HOME/applications/com.kestrelon.desktop.desktop
#                                 the desktop entry, which also handles kestrelon:// links
#   $XDG_DATA_HOME/icons/hicolor/NxN/apps/com.kestrelon.desktop.png
#                                 the icon at each size icons/icon.ico holds
# A shell running from an earlier install is asked to quit first (--close-for-installer).
# The user's own data (preferences, logs, the webview's data) stay where they are.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
app_id=com.kestrelon.desktop
lib_dir=$HOME/.local/lib/kestrelon
bin_link=$HOME/.local/bin/kestrelon
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
config_home=${XDG_CONFIG_HOME:-$HOME/.config}
# Relative values are invalid by the base-directory rules.
[[ $data_home == /* ]] || data_home=$HOME/.local/share
[[ $config_home == /* ]] || config_home=$HOME/.config
apps_dir=$data_home/applications
entry=$apps_dir/$app_id.desktop
icons_dir=$data_home/icons/hicolor

say() { echo "install: $*"; }
die() { echo "install: $*" >&2; exit 1; }

usage() {
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

mode=install from=""
while (($#)); do
    case "$1" in
        --uninstall) mode=uninstall; shift ;;
        --from) [[ $# -ge 2 ]] || usage; from=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "install: unknown argument: $1" >&2; usage ;;
    esac
done

need() {
    local missing=() tool
    for tool in "$@"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
    ((${#missing[@]} == 0)) ||
        die "missing ${missing[*]} (Debian: apt install xdg-utils desktop-file-utils python3)"
}

# An earlier install's shell must let go of its folder before the files change.
close_running_shell() {
    [[ -x $lib_dir/kestrelon ]] || return 0
    "$lib_dir/kestrelon" --close-for-installer ||
        die "the running Kestrelon did not quit; close it and try again"
}

# The Exec key's rules: quoted only when the path needs it (some launchers do not
# unquote), with `"`, `` ` ``, `$` and `\` escaped inside the quotes and "%" doubled;
# then the value's own escaping doubles every backslash.
exec_value() {
    local path=$1 quoted
    if [[ $path =~ [[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`] ]]; then
        quoted=${path//\\/\\\\}
        quoted=${quoted//\"/\\\"}
        quoted=${quoted//\`/\\\`}
        quoted=${quoted//\$/\\\$}
        quoted="\"$quoted\""
    else
        quoted=$path
    fi
    quoted=${quoted//%/%%}
    printf '%s' "${quoted//\\/\\\\}"
}

# Writes each PNG image of the icon file to hicolor/NxN/apps/ (every entry of icons/icon.ico
# is stored as PNG); prints the sizes.
install_icons() {
    python3 - "$source_dir/icons/icon.ico" "$icons_dir" "$app_id" <<'PY'
import os, struct, sys
ico, root, name = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(ico, "rb").read()
reserved, kind, count = struct.unpack_from("<HHH", data, 0)
if reserved != 0 or kind != 1:
    sys.exit(f"{ico} is not an icon file")
sizes = []
for index in range(count):
    width, height, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
    image = data[offset:offset + length]
    if not image.startswith(b"\x89PNG\r\n\x1a\n"):
        sys.exit(f"{ico}: image {index} is not stored as PNG")
    side = width or 256
    folder = os.path.join(root, f"{side}x{side}", "apps")
    os.makedirs(folder, exist_ok=True)
    temporary = os.path.join(folder, f".{name}.png.tmp")
    with open(temporary, "wb") as out:
        out.write(image)
    os.replace(temporary, os.path.join(folder, f"{name}.png"))
    sizes.append(str(side))
print(" ".join(sizes))
PY
}

# Removes our line from the [Default Applications] group of mimeapps.list.
forget_scheme_handler() {
    local list=$config_home/mimeapps.list
    [[ -f $list ]] || return 0
    sed -i "/^x-scheme-handler\/kestrelon=$app_id\.desktop;\{0,1\}\$/d" "$list"
}

do_install() {
    need python3 xdg-mime update-desktop-database
    if [[ -z $from ]]; then
        "$source_dir/scripts/setup.sh" linux
        from=$source_dir/build/linux
    fi
    from=$(cd "$from" && pwd)
    local file
    for file in kestrelon kestrelon-desktop.so kestrelon-gtk.so engine/desktop/engine.mjs; do
        [[ -e $from/$file ]] || die "$from has no $file: not a build folder"
    done
    [[ -e $from/engine/node ]] || die "$from has no engine/node"

    # Everything is put together beside the old folder first, then swapped in.
    mkdir -p "$(dirname "$lib_dir")"
    local staging
    staging=$(mktemp -d "$lib_dir.new.XXXXXX")
    trap 'rm -rf "$staging"' EXIT
    cp "$from/kestrelon" "$from/kestrelon-desktop.so" "$from/kestrelon-gtk.so" "$staging/"
    # engine/node stays a link when the build made one (the system's runtime).
    cp -a "$from/engine" "$staging/engine"
    rm -f "$staging/engine/.stamp"
    chmod 755 "$staging" "$staging/kestrelon"
    chmod 644 "$staging/kestrelon-desktop.so" "$staging/kestrelon-gtk.so"

    close_running_shell
    if [[ -e $lib_dir ]]; then
        local old="$lib_dir.old.$$"
        mv "$lib_dir" "$old"
        mv "$staging" "$lib_dir"
        rm -rf "$old"
    else
        mv "$staging" "$lib_dir"
    fi
    trap - EXIT
    say "installed $lib_dir"

    mkdir -p "$(dirname "$bin_link")"
    ln -sfn "$lib_dir/kestrelon" "$bin_link"

    local sizes
    sizes=$(install_icons)
    say "icon at ${sizes// /, } pixels in $icons_dir"

    mkdir -p "$apps_dir"
    local exec
    exec=$(exec_value "$lib_dir/kestrelon")
    # Only the Exec line differs from the packaged entry.
    awk -v exec="$exec" '/^Exec=/ { print "Exec=" exec " %u"; next } { print }' \
        "$source_dir/packaging/linux/$app_id.desktop" >"$entry.tmp"
    mv "$entry.tmp" "$entry"
    update-desktop-database "$apps_dir"
    xdg-mime default "$app_id.desktop" x-scheme-handler/kestrelon
    say "kestrelon:// links open $entry"
    case ":$PATH:" in
        *":$(dirname "$bin_link"):"*) ;;
        *) say "note: $(dirname "$bin_link") is not on PATH" ;;
    esac
}

do_uninstall() {
    close_running_shell
    rm -rf "$lib_dir"
    if [[ -L $bin_link && $(readlink "$bin_link") == "$lib_dir/kestrelon" ]]; then rm -f "$bin_link"; fi
    rm -f "$entry" "$icons_dir"/*/apps/"$app_id.png"
    # Sign-in start would otherwise run an executable that is gone.
    rm -f "$config_home/autostart/$app_id.desktop"
    forget_scheme_handler
    if command -v update-desktop-database >/dev/null && [[ -d $apps_dir ]]; then update-desktop-database "$apps_dir"; fi
    say "removed; the user's data in $data_home/$app_id and $config_home/$app_id stay"
}

if [[ $mode == install ]]; then do_install; else do_uninstall; fi
