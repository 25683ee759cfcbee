#!/usr/bin/python3
"""A stand-in for a desktop's org.kde.StatusNotifierWatcher on a private session bus.

Owns the watcher name, accepts RegisterStatusNotifierItem and prints each registered
item as "registered <bus name> <object path>" so a test can find the tray item. With
--refuse it answers every registration with an error and then prints "refused <service>";
with --refuse --again N it also gives its name up after each of the first N refusals and
takes it again, so that items see a new watcher and register again, N more times.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

items = []
arguments = sys.argv[1:]
refuse = "--refuse" in arguments
again = int(arguments[arguments.index("--again") + 1]) if "--again" in arguments else 0
owner = None
ready = False


def take_name_again():
    global owner
    Gio.bus_unown_name(owner)
    owner = Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                           on_name, on_lost)
    return False


def on_call(connection, sender, path, interface, method, parameters, invocation):
    global again
    if method == "RegisterStatusNotifierItem" and refuse:
        (service,) = parameters.unpack()
        invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed", "refused for the test")
        connection.flush_sync(None)
        print("refused", service, flush=True)
        if again > 0:
            again -= 1
            GLib.idle_add(take_name_again)
        return
    if method == "RegisterStatusNotifierItem":
        (service,) = parameters.unpack()
        # Items may register with a bare object path; the sender is then the bus name.
        if service.startswith("/"):
            name, item_path = sender, service
        else:
            name, item_path = service, "/StatusNotifierItem"
        items.append(name + item_path)
        print("registered", name, item_path, flush=True)
        connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                               GLib.Variant("(s)", (name + item_path,)))
    invocation.return_value(None)


def on_get(connection, sender, path, interface, prop):
    if prop == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", items)
    if prop == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_name(connection, name):
    global ready
    if not ready:
        ready = True
        print("watcher ready", flush=True)


def on_lost(connection, name):
    print("watcher name lost", flush=True)
    sys.exit(1)


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/StatusNotifierWatcher", Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0], on_call,
                    on_get, None)
owner = Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                                       on_name, on_lost)
GLib.MainLoop().run()
