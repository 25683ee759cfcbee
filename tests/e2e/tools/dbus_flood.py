#!/usr/bin/python3
"""Sends one D-Bus call many times at once on the session bus, the way a hostile client
would, and waits for every answer.

  dbus_flood.py <count> <bus name> <path> <interface.method> <parameters as GVariant text>

Prints "answered <count> failed <how many> <first error>" once every call has its answer
(a reply or an error), or "timed out" after 120 s.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

count, name, path, member, text = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
interface, method = member.rsplit(".", 1)
parameters = GLib.Variant.parse(None, text, None, None)
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
answered, failed = 0, []
loop = GLib.MainLoop()


def done(connection, result, _):
    global answered
    try:
        connection.call_finish(result)
    except GLib.Error as error:
        failed.append(Gio.dbus_error_get_remote_error(error) or error.message)
    answered += 1
    if answered == count:
        loop.quit()


for _ in range(count):
    bus.call(name, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE, 120000, None, done, None)
GLib.timeout_add_seconds(120, loop.quit)
loop.run()
if answered < count:
    print("timed out")
else:
    print("answered", answered, "failed", len(failed), *(failed[:1]))
