#!/usr/bin/python3
"""Clicks one dbusmenu item a number of times, one call after the other.

  dbusmenu_click.py <bus name> <menu path> <item id> <count>
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

name, path, item, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
for _ in range(count):
    bus.call_sync(name, path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (item, "clicked", GLib.Variant("i", 0), 0)),
                  None, Gio.DBusCallFlags.NONE, 10000, None)
