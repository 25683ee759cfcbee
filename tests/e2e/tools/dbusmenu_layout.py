#!/usr/bin/python3
"""Reads a com.canonical.dbusmenu GetLayout reply as gdbus prints it (standard input)
and prints one line per top-level entry: label|type|enabled|toggle-type|toggle-state.
With a file argument, also writes "label=id" lines there for clicking entries by label.
"""
import sys

from gi.repository import GLib

text = sys.stdin.read().replace("uint32 ", "")
_, (_, _, children) = GLib.Variant.parse(None, text, None, None).unpack()
ids = open(sys.argv[1], "w") if len(sys.argv) > 1 else None
for child_id, props, _ in children:
    label = props.get("label", "")
    if ids:
        ids.write(f"{label or props.get('type', '')}={child_id}\n")
    print("|".join([label, props.get("type", "standard"), str(props.get("enabled", True)).lower(),
                    props.get("toggle-type", ""), str(props.get("toggle-state", ""))]))
