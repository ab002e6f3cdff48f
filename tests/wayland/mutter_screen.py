"""What headless mutter shows, as a PNG: one frame of its monitor through
mutter's screen-cast interface and PipeWire (scripts/with-wayland.sh starts
PipeWire for mutter). mutter has no other way to hand its pixels out.

  /usr/bin/python3 mutter_screen.py <file.png>"""

import subprocess
import sys

from gi.repository import Gio, GLib

MUTTER = "org.gnome.Mutter.ScreenCast"
MUTTER_PATH = "/org/gnome/Mutter/ScreenCast"
SESSION = "org.gnome.Mutter.ScreenCast.Session"
STREAM = "org.gnome.Mutter.ScreenCast.Stream"
TIMEOUT_MS = 10000


def grab(path):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def call(obj, interface, method, args, reply):
        return bus.call_sync(MUTTER, obj, interface, method, args, GLib.VariantType(reply) if reply else None,
                             Gio.DBusCallFlags.NONE, TIMEOUT_MS, None).unpack()

    session = call(MUTTER_PATH, MUTTER, "CreateSession", GLib.Variant("(a{sv})", ({},)), "(o)")[0]
    # The primary monitor ("" names it), the pointer left out of the picture.
    stream = call(session, SESSION, "RecordMonitor",
                  GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})), "(o)")[0]
    node = []
    loop = GLib.MainLoop()

    def added(_bus, _sender, _path, _interface, _signal, params):
        node.append(params.unpack()[0])
        loop.quit()

    bus.signal_subscribe(MUTTER, STREAM, "PipeWireStreamAdded", stream, None, Gio.DBusSignalFlags.NONE, added)
    call(session, SESSION, "Start", None, None)
    GLib.timeout_add(TIMEOUT_MS, loop.quit)
    loop.run()
    try:
        if not node:
            raise RuntimeError("mutter never offered the screen's stream")
        subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={node[0]}", "num-buffers=1", "!",
                        "videoconvert", "!", "pngenc", "!", "filesink", f"location={path}"],
                       check=True, timeout=TIMEOUT_MS / 1000, capture_output=True)
    finally:
        call(session, SESSION, "Stop", None, None)


if __name__ == "__main__":
    grab(sys.argv[1])
