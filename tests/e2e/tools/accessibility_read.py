#!/usr/bin/python3
"""Reads what a process shows through the accessibility bus.

  accessibility_read.py dialogs <pid>   the text of each message box, one box a line,
                                        line feeds inside a text written as \\n
  accessibility_read.py address <pid>   the address of each web page shown
  accessibility_read.py menu <pid>      each item of a menu on screen, one a line:
                                        label|checked|enabled|centre x|centre y
  accessibility_read.py text <pid>      the text of each web page shown, one piece a line
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

mode, pid = sys.argv[1], int(sys.argv[2])


def collect(node, pick, deeper=False, limit=12, depth=0):
    """What `pick` makes of the nodes below `node` (itself included), in tree order.

    `pick` returns a value or None; below a node it picked, the walk goes on only when
    `deeper` is true.
    """
    if node is None or depth > limit:
        return []
    value = pick(node)
    found = [] if value is None else [value]
    if value is None or deeper:
        for i in range(node.get_child_count()):
            found += collect(node.get_child_at_index(i), pick, deeper, limit, depth + 1)
    return found


def label(node):
    return node.get_name() if node.get_role() == Atspi.Role.LABEL and node.get_name() else None


def document(node):
    return node if node.get_role() == Atspi.Role.DOCUMENT_WEB else None


MENU_ITEMS = (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.SEPARATOR)


def menu_item(node):
    states = node.get_state_set()
    if node.get_role() not in MENU_ITEMS or not states.contains(Atspi.StateType.SHOWING):
        return None
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return "|".join([node.get_name() or "", str(states.contains(Atspi.StateType.CHECKED)).lower(),
                     str(states.contains(Atspi.StateType.SENSITIVE)).lower(),
                     str(box.x + box.width // 2), str(box.y + box.height // 2)])


def leaf_text(node):
    text = node.get_text_iface() if node.get_child_count() == 0 else None
    return None if text is None else Atspi.Text.get_text(text, 0, -1)


desktop = Atspi.get_desktop(0)
for a in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(a)
    if app is None or app.get_process_id() != pid:
        continue
    for w in range(app.get_child_count()):
        window = app.get_child_at_index(w)
        if window is None:
            continue
        if mode == "dialogs" and window.get_role() in (Atspi.Role.ALERT, Atspi.Role.DIALOG):
            print(" ".join(collect(window, label, deeper=True)).replace("\n", "\\n"))
        elif mode == "menu" and window.get_state_set().contains(Atspi.StateType.SHOWING):
            for item in collect(window, menu_item):
                print(item)
        elif mode == "address":
            for page in collect(window, document):
                print(Atspi.Document.get_document_attribute_value(page, "URI"))
        elif mode == "text":
            for page in collect(window, document):
                for piece in collect(page, leaf_text, limit=24):
                    print(piece.replace("\n", "\\n"))
