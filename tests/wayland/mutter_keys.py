"""Keys typed on headless mutter as a user's keyboard would type them:
through mutter's own remote-desktop interface, which the seat's keyboard
comes from (a headless mutter has none until the first key is sent).

The session lives as long as the connection that made it, so one object
holds both; close() ends it."""

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop"
SESSION = "org.gnome.Mutter.RemoteDesktop.Session"

# X keysyms of the keys the tests press.
KEYSYMS = {
    "Shift_L": 0xFFE1,
    "Control_L": 0xFFE3,
    "Alt_L": 0xFFE9,
    "Return": 0xFF0D,
    "Tab": 0xFF09,
    "space": 0x20,
    "Escape": 0xFF1B,
}


class MutterKeys:
    def __init__(self):
        # A connection of its own: mutter ends the session when it closes.
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        made = self.bus.call_sync(MUTTER, MUTTER_PATH, MUTTER, "CreateSession", None,
                                  GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, 10000, None)
        self.session = made.unpack()[0]
        self._call("Start", None)

    def _call(self, method, args):
        self.bus.call_sync(MUTTER, self.session, SESSION, method, args, None,
                           Gio.DBusCallFlags.NONE, 10000, None)

    def keysym(self, name, pressed):
        self._call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (KEYSYMS[name], pressed)))

    def press(self, *names):
        """Holds the keys in order, then lets them go in reverse: a chord."""
        for name in names:
            self.keysym(name, True)
        for name in reversed(names):
            self.keysym(name, False)

    def close(self):
        try:
            self._call("Stop", None)
        except GLib.Error:
            pass  # mutter already ended it
        self.bus.close_sync(None)
