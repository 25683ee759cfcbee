#!/usr/bin/python3
"""Reads a StatusNotifierItem for the tray tests.

  status_notifier_read.py pixmaps <bus name> <item path>
      one line per IconPixmap entry: <width>x<height> <bytes> <corner> <side>, the pixels
      at (0, 0) and (width / 8, height / 2), each as four decimal bytes in the order
      they came (ARGB32 is A, R, G, B)
  status_notifier_read.py signals <bus name>
      runs until killed, one line per signal that name sends: <member> <arguments>
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

mode, name = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def pixel(data, width, x, y):
    at = (y * width + x) * 4
    return ",".join(str(b) for b in data[at:at + 4])


if mode == "pixmaps":
    reply = bus.call_sync(name, sys.argv[3], "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "IconPixmap")),
                          None, Gio.DBusCallFlags.NONE, 10000, None)
    (pixmaps,) = reply.unpack()
    for width, height, data in pixmaps:
        data = bytes(data)
        print(f"{width}x{height} {len(data)} {pixel(data, width, 0, 0)} {pixel(data, width, width // 8, height // 2)}")
elif mode == "signals":
    def on_signal(connection, sender, path, interface, member, parameters):
        print(member, parameters.print_(False), flush=True)

    # Matched by the name's owner, which is what a signal's sender is.
    owner = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                          GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
    bus.signal_subscribe(owner, None, None, None, None, Gio.DBusSignalFlags.NONE, on_signal)
    print("watching", flush=True)
    GLib.MainLoop().run()
