#!/usr/bin/python3
"""Clicks one dbusmenu check item a number of times, each click once the one before has
been acted on.

  dbusmenu_click.py <bus name> <menu path> <item id> <count>

The shell takes clicks on an entry that reach it before it has acted on the last one as
that same click, so each click here waits for the sign that the one before was handled:
the item's check mark announced again (ItemsPropertiesUpdated naming it), which the tray
sends after every toggle, failed or not. Each wait is bounded (10 s).
"""
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

name, path, item, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                      GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
announced = 0


def on_signal(connection, sender, object_path, interface, member, parameters):
    global announced
    updated, _ = parameters.unpack()
    if any(entry == item for entry, _ in updated):
        announced += 1


bus.signal_subscribe(owner, "com.canonical.dbusmenu", "ItemsPropertiesUpdated", path, None,
                     Gio.DBusSignalFlags.NONE, on_signal)
context = GLib.MainContext.default()
GLib.timeout_add(100, lambda: True)  # wakes the waits below to look at their deadline
for click in range(count):
    bus.call_sync(name, path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0)),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
    deadline = time.monotonic() + 10
    while announced <= click:
        if time.monotonic() > deadline:
            sys.exit(f"click {click + 1}: the shell did not announce the mark within 10 s")
        context.iteration(True)
