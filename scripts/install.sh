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

# What a failure part-way leaves to undo; the EXIT trap sees these, so they are not local.
staging=""      # the new folder being put together
swapped_out=""  # the earlier install's folder, moved aside until the new one is in place
finish() {
    local status=$?
    [[ -z $staging ]] || rm -rf -- "$staging"
    if [[ -n $swapped_out ]]; then
        # The new folder never took its place: the earlier install comes back.
        if [[ -e $lib_dir ]]; then rm -rf -- "$swapped_out"; else mv -- "$swapped_out" "$lib_dir"; fi
    fi
    ((status == 0)) || echo "install: the $mode did not complete" >&2
}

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

# One install or uninstall at a time: each holds a lock on the folder above the
# installation folder for as long as it runs, and one that finds it held stops at once.
take_lock() {
    local folder
    folder=$(dirname "$lib_dir")
    mkdir -p "$folder"
    exec {lock_fd}<"$folder"
    flock -n "$lock_fd" ||
        die "another install or uninstall of Kestrelon is running (it holds a lock on $folder); try again once it has finished"
}

# A path the desktop entry can name: UTF-8, as entries are, with no control character
# (a line feed would end the key; the Exec rules have no escape for any of them).
has_control_character() ( LC_ALL=C; [[ $1 == *[[:cntrl:]]* ]] )
check_nameable() {
    if ! iconv -f UTF-8 -t UTF-8 <<<"$1" >/dev/null 2>&1 || has_control_character "$1"; then
        die "$(printf %q "$1") cannot be written in a desktop entry (it is not UTF-8, or holds a line feed, tab or other control character); install into a home whose path has none"
    fi
}

# Everything this install would replace must be a file of an earlier install (or not be
# there): checked before anything changes, so a refusal leaves all as it was.
check_nothing_in_the_way() {
    local path in_the_way=()
    for path in "$entry" "$icons_dir"/*/apps/"$app_id.png"; do
        if [[ -L $path || (-e $path && ! -f $path) ]]; then in_the_way+=("$path"); fi
    done
    if [[ -L $bin_link ]]; then
        [[ $(readlink -- "$bin_link") == "$lib_dir/kestrelon" ]] || in_the_way+=("$bin_link")
    elif [[ -e $bin_link ]]; then
        in_the_way+=("$bin_link")
    fi
    ((${#in_the_way[@]} == 0)) ||
        die "not this install's, and in the way: ${in_the_way[*]}; move it away and run again"
}

# An earlier install's shell must let go of its folder before the files change.
close_running_shell() {
    [[ -x $lib_dir/kestrelon ]] || return 0
    "$lib_dir/kestrelon" --close-for-installer ||
        die "the running Kestrelon did not quit; close it and try again"
}

# The Exec key's rules: quoted only when the path needs it (some launchers do not
# unquote), with `"`, `` ` ``, `$` and `\` escaped inside the quotes and "%" doubled;
# then the value's own escaping doubles every backslash. GLib takes an entry only when
# the program it names exists, and looks for it before "%%" becomes "%": a path with a
# "%" is therefore handed to `env`, which GLib finds, and run by it.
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
    [[ $path != *%* ]] || quoted="env ${quoted//%/%%}"
    printf '%s' "${quoted//\\/\\\\}"
}

# Writes each PNG image of the icon file to hicolor/NxN/apps/; prints the sizes.
install_icons() {
    python3 "$source_dir/packaging/linux/ico_to_hicolor.py" "$source_dir/icons/icon.ico" "$icons_dir" "$app_id"
}

# Makes the entry the scheme's default in mimeapps.list. xdg-mime writes a new file in the
# list's place, so a list that is a link (to a dotfiles folder, say) gets its new text
# made on a copy and written to the file the link leads to, and stays a link.
set_scheme_handler() {
    local list=$config_home/mimeapps.list
    if [[ ! -L $list ]]; then
        xdg-mime default "$app_id.desktop" x-scheme-handler/kestrelon
        return
    fi
    local real scratch written
    real=$(readlink -f -- "$list")
    scratch=$(mktemp -d)
    if [[ -f $real ]]; then cp -- "$real" "$scratch/mimeapps.list"; fi
    XDG_CONFIG_HOME=$scratch xdg-mime default "$app_id.desktop" x-scheme-handler/kestrelon
    written=$(mktemp "$real.XXXXXX")
    cat -- "$scratch/mimeapps.list" >"$written"
    chmod --reference="$real" "$written" 2>/dev/null || chmod 644 "$written"
    mv -f -- "$written" "$real"
    rm -rf -- "$scratch"
}

# Removes our line from the [Default Applications] group of mimeapps.list (through a
# link, when it is one).
forget_scheme_handler() {
    local list=$config_home/mimeapps.list
    [[ -f $list ]] || return 0
    sed -i --follow-symlinks "/^x-scheme-handler\/kestrelon=$app_id\.desktop;\{0,1\}\$/d" "$list"
}

do_install() {
    need python3 xdg-mime update-desktop-database flock iconv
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
    check_nameable "$lib_dir/kestrelon"
    take_lock
    check_nothing_in_the_way

    # Everything is put together beside the old folder first, then swapped in.
    staging=$(mktemp -d "$lib_dir.new.XXXXXX")
    cp "$from/kestrelon" "$from/kestrelon-desktop.so" "$from/kestrelon-gtk.so" "$staging/"
    # engine/node stays a link when the build made one (the system's runtime).
    cp -a "$from/engine" "$staging/engine"
    rm -f "$staging/engine/.stamp"
    chmod 755 "$staging" "$staging/kestrelon"
    chmod 644 "$staging/kestrelon-desktop.so" "$staging/kestrelon-gtk.so"

    close_running_shell
    if [[ -e $lib_dir ]]; then
        swapped_out="$lib_dir.old.$$"
        mv "$lib_dir" "$swapped_out"
    fi
    mv "$staging" "$lib_dir"
    staging=""
    if [[ -n $swapped_out ]]; then
        rm -rf -- "$swapped_out"
        swapped_out=""
    fi

    mkdir -p "$(dirname "$bin_link")"
    ln -sfn "$lib_dir/kestrelon" "$bin_link"

    local sizes
    sizes=$(install_icons)

    mkdir -p "$apps_dir"
    # Only the Exec line differs from the packaged entry. awk reads the value from its
    # environment: -v would undo the backslashes.
    EXEC_VALUE="$(exec_value "$lib_dir/kestrelon") %u" \
        awk '/^Exec=/ { print "Exec=" ENVIRON["EXEC_VALUE"]; next } { print }' \
        "$source_dir/packaging/linux/$app_id.desktop" >"$entry.tmp"
    mv "$entry.tmp" "$entry"
    update-desktop-database "$apps_dir"
    set_scheme_handler
    say "installed $lib_dir, linked from $bin_link"
    say "icon at ${sizes// /, } pixels in $icons_dir"
    say "kestrelon:// links open $entry"
    case ":$PATH:" in
        *":$(dirname "$bin_link"):"*) ;;
        *) say "note: $(dirname "$bin_link") is not on PATH" ;;
    esac
}

# Removes a file or link of the install; anything else at its place is left, and named.
remove_ours() {
    if [[ -e $1 && ! -L $1 && ! -f $1 ]]; then
        left+=("$1")
    else
        rm -f -- "$1"
    fi
}

do_uninstall() {
    need flock
    take_lock
    close_running_shell
    local left=() icon
    rm -rf -- "$lib_dir"
    if [[ -L $bin_link && $(readlink "$bin_link") == "$lib_dir/kestrelon" ]]; then
        rm -f -- "$bin_link"
    elif [[ -e $bin_link || -L $bin_link ]]; then
        left+=("$bin_link")
    fi
    remove_ours "$entry"
    for icon in "$icons_dir"/*/apps/"$app_id.png"; do remove_ours "$icon"; done
    # Sign-in start would otherwise run an executable that is gone.
    remove_ours "$config_home/autostart/$app_id.desktop"
    forget_scheme_handler
    if command -v update-desktop-database >/dev/null && [[ -d $apps_dir ]]; then update-desktop-database "$apps_dir"; fi
    local path
    for path in "${left[@]}"; do say "left $path: not this install's"; done
    say "removed; the user's data in $data_home/$app_id and $config_home/$app_id stay"
}

trap finish EXIT
if [[ $mode == install ]]; then do_install; else do_uninstall; fi
