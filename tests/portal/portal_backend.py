"""A desktop portal backend for the tests: it serves the shortcut and
remote-control interfaces that the real portal frontend forwards to, answers
as a desktop would without showing anything, and records what it was asked.
The tests steer it through its control interface (app.quillo.PortalBackend
on /app/quillo/PortalBackend): what it recorded, signals to emit, and
requests to refuse.

Run by tests/portal/with-portal.sh before the frontend starts."""

import json
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.quillotest"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL_PATH = "/app/quillo/PortalBackend"

RESPONSE_OK, RESPONSE_CANCELLED = 0, 1
KEYBOARD = 1
RESTORE_VENDOR = "quillotest"

XML = """
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.RemoteDesktop">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectDevices">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="NotifyKeyboardKeysym">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="i" name="keysym" direction="in"/>
      <arg type="u" name="state" direction="in"/>
    </method>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

SESSION_XML = """
<node>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

CONTROL_XML = """
<node>
  <interface name="app.quillo.PortalBackend">
    <!-- Everything recorded so far, as JSON. -->
    <method name="Calls"><arg type="s" direction="out"/></method>
    <method name="Reset"/>
    <!-- "shortcuts" or "keyboard": refuse the user's consent from now on. -->
    <method name="Refuse">
      <arg type="s" name="what" direction="in"/>
      <arg type="b" name="refuse" direction="in"/>
    </method>
    <!-- Activated or Deactivated for a shortcut of the latest bound session. -->
    <method name="Emit">
      <arg type="s" name="signal" direction="in"/>
      <arg type="s" name="shortcut_id" direction="in"/>
    </method>
    <!-- The user gave a bound shortcut another key in the desktop's settings. -->
    <method name="ChangeTrigger">
      <arg type="s" name="shortcut_id" direction="in"/>
      <arg type="s" name="trigger" direction="in"/>
    </method>
    <!-- The desktop ends the latest session of the interface ("shortcuts", "keyboard"). -->
    <method name="CloseSession"><arg type="s" name="what" direction="in"/></method>
  </interface>
</node>
"""


def plain(value):
    """A GVariant unpacked into JSON-able values."""
    if isinstance(value, GLib.Variant):
        value = value.unpack()
    if isinstance(value, dict):
        return {k: plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    return value


class Backend:
    def __init__(self, bus):
        self.bus = bus
        self.sessions = {}  # handle -> registration id
        self.reset()

    def reset(self):
        self.refuse = {"shortcuts": False, "keyboard": False}
        self.calls = {
            "shortcut_sessions": [],  # CreateSession options
            "binds": [],  # {"session", "shortcuts": [[id, details]]}
            "keyboard_sessions": 0,
            "selects": [],  # SelectDevices options
            "starts": [],  # {"restored": bool}
            "keys": [],  # [keysym, state]
            "closed": [],  # sessions closed by the client
        }
        self.bound = {}  # session -> {id: trigger}
        self.latest = {"shortcuts": None, "keyboard": None}
        self.granted = set()  # sessions allowed a keyboard

    log = sys.stderr

    def export_session(self, handle, what):
        info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]

        def call(conn, sender, path, iface, method, params, invocation):
            self.log.write(f"{iface}.{method} {path}\n")
            self.calls["closed"].append(path)
            self.drop_session(path)
            invocation.return_value(None)

        def get_property(*args):
            return GLib.Variant("u", 1)

        self.sessions[handle] = self.bus.register_object(handle, info, call, get_property, None)
        self.latest[what] = handle

    def drop_session(self, handle):
        registration = self.sessions.pop(handle, None)
        if registration is not None:
            self.bus.unregister_object(registration)
        self.bound.pop(handle, None)
        self.granted.discard(handle)

    # org.freedesktop.impl.portal.GlobalShortcuts
    def shortcuts_call(self, method, params):
        if method == "CreateSession":
            _handle, session, _app, options = params
            self.calls["shortcut_sessions"].append(plain(options))
            self.export_session(session, "shortcuts")
            # The frontend reads the session's shortcuts from this answer too.
            return RESPONSE_OK, {"session_handle": GLib.Variant("s", session),
                                 "shortcuts": self.shortcut_list(session)}
        if method == "BindShortcuts":
            _handle, session, shortcuts, _parent, _options = params
            self.calls["binds"].append({"session": session, "shortcuts": plain(shortcuts)})
            if self.refuse["shortcuts"]:
                return RESPONSE_CANCELLED, {}
            self.bound[session] = {
                sid: "Keys " + details.get("preferred_trigger", "") for sid, details in shortcuts
            }
            return RESPONSE_OK, {"shortcuts": self.shortcut_list(session)}
        if method == "ListShortcuts":
            return RESPONSE_OK, {"shortcuts": self.shortcut_list(params[1])}
        raise ValueError(method)

    def shortcut_items(self, session):
        return [(sid, {"description": GLib.Variant("s", sid),
                       "trigger_description": GLib.Variant("s", trigger)})
                for sid, trigger in sorted(self.bound.get(session, {}).items())]

    def shortcut_list(self, session):
        return GLib.Variant("a(sa{sv})", self.shortcut_items(session))

    # org.freedesktop.impl.portal.RemoteDesktop
    def keyboard_call(self, method, params):
        if method == "CreateSession":
            self.calls["keyboard_sessions"] += 1
            self.export_session(params[1], "keyboard")
            return RESPONSE_OK, {"session_handle": GLib.Variant("s", params[1])}
        if method == "SelectDevices":
            options = plain(params[3])
            self.calls["selects"].append(options)
            self.select_options = options
            return RESPONSE_OK, {}
        if method == "Start":
            session = params[1]
            options = getattr(self, "select_options", {})
            restore = options.get("restore_data")
            restored = bool(restore) and restore[0] == RESTORE_VENDOR and restore[2] == "granted"
            self.calls["starts"].append({"restored": restored, "parent": params[3]})
            if self.refuse["keyboard"] and not restored:
                return RESPONSE_CANCELLED, {}
            self.granted.add(session)
            results = {"devices": GLib.Variant("u", KEYBOARD)}
            if options.get("persist_mode", 0):
                results["persist_mode"] = GLib.Variant("u", options["persist_mode"])
                results["restore_data"] = GLib.Variant(
                    "(suv)", (RESTORE_VENDOR, 1, GLib.Variant("s", "granted")))
            return RESPONSE_OK, results
        raise ValueError(method)

    def notify_call(self, method, params):
        if method == "NotifyKeyboardKeysym" and params[0] in self.granted:
            self.calls["keys"].append([params[2], params[3]])

    def control_call(self, method, params):
        if method == "Calls":
            return GLib.Variant("(s)", (json.dumps(self.calls),))
        if method == "Reset":
            for handle in list(self.sessions):
                self.drop_session(handle)
            self.reset()
        elif method == "Refuse":
            self.refuse[params[0]] = params[1]
        elif method in ("Emit", "ChangeTrigger"):
            session = self.latest["shortcuts"]
            if session is None:
                raise ValueError("no shortcut session")
            if method == "Emit":
                self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.impl.portal.GlobalShortcuts",
                                     params[0], GLib.Variant("(osta{sv})", (session, params[1], 0, {})))
            else:
                self.bound.setdefault(session, {})[params[0]] = params[1]
                self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.impl.portal.GlobalShortcuts",
                                     "ShortcutsChanged",
                                     GLib.Variant("(oa(sa{sv}))", (session, self.shortcut_items(session))))
        elif method == "CloseSession":
            session = self.latest[params[0]]
            if session is not None:
                self.bus.emit_signal(None, session, "org.freedesktop.impl.portal.Session", "Closed", None)
                self.drop_session(session)
        return None


def silent_portal(log):
    """A portal that owns its name and never answers: every method call is
    recorded and dropped, so the caller's bound is all that ends its wait."""
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def swallow(conn, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL \
                and message.get_destination() == "org.freedesktop.portal.Desktop":
            log.write(f"unanswered {message.get_interface()}.{message.get_member()}\n")
            return None
        return message

    bus.add_filter(swallow)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                                   Gio.BusNameOwnerFlags.NONE, None, lambda *a: loop.quit())
    loop.run()


def main():
    if len(sys.argv) > 2 and sys.argv[2] == "--silent":
        silent_portal(open(sys.argv[1], "a", buffering=1))
        return
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    backend = Backend(bus)
    log = open(sys.argv[1], "a", buffering=1) if len(sys.argv) > 1 else sys.stderr
    backend.log = log

    def dispatch(handler):
        def call(conn, sender, path, iface, method, params, invocation):
            log.write(f"{iface}.{method} {params}\n")
            try:
                reply = handler(method, params.unpack())
            except Exception as error:  # the caller gets the reason
                invocation.return_dbus_error("app.quillo.PortalBackend.Error", str(error))
                return
            if isinstance(reply, tuple):
                response, results = reply
                reply = GLib.Variant("(ua{sv})", (response, results))
            invocation.return_value(reply)
        return call

    def portal_call(conn, sender, path, iface, method, params, invocation):
        if iface.endswith("GlobalShortcuts"):
            handler = backend.shortcuts_call
        elif method.startswith("Notify"):
            handler = lambda m, p: backend.notify_call(m, p)  # noqa: E731
        else:
            handler = backend.keyboard_call
        dispatch(handler)(conn, sender, path, iface, method, params, invocation)

    def portal_property(conn, sender, path, iface, name):
        if name == "AvailableDeviceTypes":
            return GLib.Variant("u", KEYBOARD)
        return GLib.Variant("u", 2 if iface.endswith("RemoteDesktop") else 1)

    for iface in Gio.DBusNodeInfo.new_for_xml(XML).interfaces:
        bus.register_object(PORTAL_PATH, iface, portal_call, portal_property, None)
    control = Gio.DBusNodeInfo.new_for_xml(CONTROL_XML).interfaces[0]
    bus.register_object(CONTROL_PATH, control, dispatch(backend.control_call), None, None)

    Gio.bus_own_name_on_connection(bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE,
                                   None, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
