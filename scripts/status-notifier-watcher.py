#!/usr/bin/python3
"""The StatusNotifierWatcher of the private test desktop: what a panel's tray
runs on a real desktop. Tray icons register with it, and it says a host is
there to show them, so a program's tray is set up as on a desktop with a
panel. Each registration is also written as a line "<unix time> <item>" to
the file named by the first argument, so tests and benches can see when it
happened.

    status-notifier-watcher.py LOG_FILE
"""

import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"
INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, log_path):
        self.log_path = log_path
        self.items = {}  # item -> name watch id
        self.connection = None

    def emit(self, signal, args):
        self.connection.emit_signal(None, PATH, NAME, signal, args)

    def register(self, sender, service):
        # An item names its bus name, or only its object path (then the
        # sender's unique name is the bus name).
        item = service if not service.startswith("/") else sender + service
        bus_name = item.split("/", 1)[0]
        if item in self.items:
            return
        self.items[item] = Gio.bus_watch_name_on_connection(
            self.connection, bus_name, Gio.BusNameWatcherFlags.NONE, None,
            lambda _c, _n: self.unregister(item))
        with open(self.log_path, "a") as log:
            log.write(f"{time.time():.6f} {item}\n")
        self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (item,)))

    def unregister(self, item):
        watch = self.items.pop(item, None)
        if watch is not None:
            Gio.bus_unwatch_name(watch)
            self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (item,)))

    def on_call(self, _connection, sender, _path, _interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            self.register(sender, params.unpack()[0])
        elif method == "RegisterStatusNotifierHost":
            self.emit("StatusNotifierHostRegistered", None)
        invocation.return_value(None)

    def on_get(self, _connection, _sender, _path, _interface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(self.items))
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if prop == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    def on_bus(self, connection, _name):
        self.connection = connection
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        connection.register_object(PATH, info, self.on_call, self.on_get, None)


def main():
    watcher = Watcher(sys.argv[1])
    loop = GLib.MainLoop()
    # A test with a watcher of its own takes the name over; this one waits
    # in the bus's queue and takes the name back when that test is done.
    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.ALLOW_REPLACEMENT,
                     watcher.on_bus, None, None)
    loop.run()


if __name__ == "__main__":
    main()
