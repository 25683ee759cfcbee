#!/bin/sh
# Kestrelon @VERSION@ for the current user: installs it as scripts/install.sh does, from
# the files this script carries after its last line.
#
#   kestrelon-@VERSION@-setup [--mode=MODE] [--update] [-- ARGUMENTS...]
#
# The updater runs it as "--mode=passive --update -- <the shell's own arguments>": a
# running shell is asked to quit (--close-for-installer), the new files are swapped in,
# and with --update the new version is started with the arguments after "--". Nothing
# here asks a question, so every mode behaves alike.
set -eu

update=no
while [ $# -gt 0 ]; do
    case "$1" in
        --mode=*) shift ;;
        --update) update=yes; shift ;;
        --) shift; break ;;
        *) echo "kestrelon-setup: unknown argument: $1" >&2; exit 2 ;;
    esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrelon-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
payload=$(awk '/^__KESTRELON_PAYLOAD_BELOW__$/ { print NR + 1; exit }' "$0")
tail -n +"$payload" "$0" | tar -xzf - -C "$work"
bash "$work/scripts/install.sh" --from "$work/build"
if [ "$update" = yes ]; then
    # In a session of its own, so it outlives this script and whoever started it, and
    # without descriptor 3, the updater's hold on its staging folder, so that the folder
    # can go once this script has ended.
    setsid -f "$HOME/.local/lib/kestrelon/kestrelon" "$@" </dev/null >/dev/null 2>&1 3>&-
fi
exit 0
__KESTRELON_PAYLOAD_BELOW__
