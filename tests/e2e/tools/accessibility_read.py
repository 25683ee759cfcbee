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


def labels(node, depth=0):
    if node is None or depth > 12:
        return []
    found = []
    if node.get_role() == Atspi.Role.LABEL and node.get_name():
        found.append(node.get_name())
    for i in range(node.get_child_count()):
        found += labels(node.get_child_at_index(i), depth + 1)
    return found


def pages(node, depth=0):
    if node is None or depth > 12:
        return []
    if node.get_role() == Atspi.Role.DOCUMENT_WEB:
        return [Atspi.Document.get_document_attribute_value(node, "URI")]
    found = []
    for i in range(node.get_child_count()):
        found += pages(node.get_child_at_index(i), depth + 1)
    return found


MENU_ITEMS = (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM, Atspi.Role.SEPARATOR)


def menu_items(node, depth=0):
    if node is None or depth > 12:
        return []
    states = node.get_state_set()
    if node.get_role() in MENU_ITEMS and states.contains(Atspi.StateType.SHOWING):
        box = node.get_extents(Atspi.CoordType.SCREEN)
        return ["|".join([node.get_name() or "", str(states.contains(Atspi.StateType.CHECKED)).lower(),
                          str(states.contains(Atspi.StateType.SENSITIVE)).lower(),
                          str(box.x + box.width // 2), str(box.y + box.height // 2)])]
    found = []
    for i in range(node.get_child_count()):
        found += menu_items(node.get_child_at_index(i), depth + 1)
    return found


def texts(node, depth=0):
    if node is None or depth > 24:
        return []
    found = []
    if node.get_child_count() == 0:
        text = node.get_text_iface()
        if text is not None:
            found.append(Atspi.Text.get_text(text, 0, -1))
    for i in range(node.get_child_count()):
        found += texts(node.get_child_at_index(i), depth + 1)
    return found


def documents(node, depth=0):
    if node is None or depth > 12:
        return []
    if node.get_role() == Atspi.Role.DOCUMENT_WEB:
        return [node]
    found = []
    for i in range(node.get_child_count()):
        found += documents(node.get_child_at_index(i), depth + 1)
    return found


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
            print(" ".join(labels(window)).replace("\n", "\\n"))
        elif mode == "menu" and window.get_state_set().contains(Atspi.StateType.SHOWING):
            for item in menu_items(window):
                print(item)
        elif mode == "address":
            for address in pages(window):
                print(address)
        elif mode == "text":
            for document in documents(window):
                for piece in texts(document):
                    print(piece.replace("\n", "\\n"))
