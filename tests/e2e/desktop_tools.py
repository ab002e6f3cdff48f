"""Real input and real pixels for the end-to-end tests: clicks and keys with
xdotool on the program's own X windows, the window's pixels through xwd, the
keyring through secret-tool and the tray menu over D-Bus (dbusmenu)."""

import json
import os
import re
import struct
import subprocess
import time
import unittest
import zlib

import numpy  # Debian's python3-numpy

from app_harness import xdotool


def window_id(title_regex, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = xdotool("search", "--onlyvisible", "--name", title_regex, check=False).split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise TimeoutError(f"no visible window named {title_regex}")


def activate(wid):
    xdotool("windowactivate", "--sync", wid, check=False)
    xdotool("windowfocus", "--sync", wid, check=False)


def element_centre(page, selector):
    rect = page.wait_for(
        f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
        " if (!e) return null; e.scrollIntoView({block: 'center'});"
        " const r = e.getBoundingClientRect(); return r.width ? [r.x + r.width / 2, r.y + r.height / 2] : null; })()")
    return int(rect[0]), int(rect[1])


_offsets = {}


def page_offset(page, wid):
    """Where the page's viewport starts inside the X window (title bar, borders):
    measured once by moving the pointer and reading where the page saw it."""
    # Keyed by the page too: a restarted program may get the same window id.
    if (wid, id(page)) not in _offsets:
        page.evaluate("addEventListener('mousemove',"
                      " e => window.__pointer = [e.clientX, e.clientY], {capture: true}); 0")
        for x, y in ((400, 300), (410, 310)):
            # Each move is awaited on its own: read after both, the page may
            # still have seen only the first.
            page.evaluate("window.__pointer = null; 0")
            xdotool("mousemove", "--window", wid, str(x), str(y))
            cx, cy = page.wait_for("window.__pointer")
        _offsets[(wid, id(page))] = (410 - int(cx), 310 - int(cy))
    return _offsets[(wid, id(page))]


def click(page, wid, selector, timeout=10):
    """A real pointer click in the middle of the element. A page still
    settling (a card above the element filling in once its data arrives)
    moves the element between the measure and the click: the click waits
    until the element is under the pointer where it was measured (bounded)."""
    activate(wid)
    dx, dy = page_offset(page, wid)
    deadline = time.monotonic() + timeout
    while True:
        x, y = element_centre(page, selector)
        xdotool("mousemove", "--window", wid, str(x + dx), str(y + dy))
        time.sleep(0.05)
        if page.evaluate(
                f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
                f" const hit = document.elementFromPoint({x}, {y}); return !!e && !!hit && e.contains(hit); }})()"):
            break
        if time.monotonic() > deadline:
            raise AssertionError(f"{selector} did not hold still under the pointer for a click")
        time.sleep(0.1)
    xdotool("click", "1")


def button(text):
    """A selector for the button with exactly this text (tagged on the fly)."""
    return f"button[data-e2e-text={json.dumps(text)}]"


def tag_buttons(page):
    page.evaluate(
        "document.querySelectorAll('button').forEach(b => b.setAttribute('data-e2e-text', b.textContent.trim())); 0")


def click_button(page, wid, text):
    page.wait_for(
        "(() => { let hit = false; document.querySelectorAll('button').forEach(b => {"
        " b.setAttribute('data-e2e-text', b.textContent.trim());"
        f" if (b.textContent.trim() === {json.dumps(text)} && !b.disabled) hit = true; }}); return hit; }})()")
    click(page, wid, button(text))


def type_text(text):
    xdotool("type", "--delay", "15", text)


def keys(*names):
    xdotool("key", "--delay", "30", *names)


def secret(service, account):
    out = subprocess.run(["secret-tool", "lookup", "service", service, "account", account],
                         capture_output=True, text=True, timeout=30)
    return out.stdout if out.returncode == 0 else None


class XwdImage:
    """An image in the X Window Dump format: what xwd writes, and what Xvfb
    keeps its framebuffer in (-fbdir). `rgb` is a height × width × 3 array."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, bpp, bytes_per_line = fields[0], fields[11], fields[12]
        self.width, self.height = fields[4], fields[5]
        if bpp not in (24, 32):
            raise AssertionError(f"unexpected xwd depth {bpp}")
        # xwd writes 24 bits a pixel where it composed the image from windows
        # of several visuals itself.
        size = bpp // 8
        start = header_size + fields[19] * 12
        raw = numpy.frombuffer(data, numpy.uint8, self.height * bytes_per_line, start)
        raw = raw.reshape(self.height, bytes_per_line)[:, :self.width * size]
        raw = raw.reshape(self.height, self.width, size).astype(numpy.uint32)
        order = range(size) if fields[7] == 0 else range(size - 1, -1, -1)  # LSBFirst
        value = sum(raw[:, :, i] << (8 * shift) for shift, i in enumerate(order))
        channels = [(value & m) >> ((m & -m).bit_length() - 1) for m in fields[14:17]]
        self.rgb = numpy.stack(channels, axis=2).astype(numpy.uint8)

    def pixel(self, x, y):
        return tuple(int(c) for c in self.rgb[y, x])

    def rows(self, x, y, width, height):
        """A copy of a rectangle, clipped to the image."""
        x0, y0 = max(x, 0), max(y, 0)
        return self.rgb[y0:max(y + height, 0), x0:max(x + width, 0)].copy()

    def save_png(self, path, rect=None):
        x, y, width, height = rect or (0, 0, self.width, self.height)
        save_png(path, self.rows(x, y, width, height))


class WindowImage(XwdImage):
    """The window's pixels as the X server hands them to the window's owner
    (xwd -id): the window's own image, which can be right while the screen
    shows something else."""

    def __init__(self, wid):
        super().__init__(subprocess.run(["xwd", "-id", wid, "-silent"], capture_output=True,
                                        check=True, timeout=30).stdout)


class RootImage(XwdImage):
    """The root window as screen readers read it (xwd -root)."""

    def __init__(self):
        super().__init__(subprocess.run(["xwd", "-root", "-silent"], capture_output=True,
                                        check=True, timeout=30).stdout)


class FramebufferImage(XwdImage):
    """What the monitor shows: the Xvfb framebuffer that scripts/with-desktop.sh
    maps to a file. Includes the pointer, which the X requests leave out."""

    def __init__(self):
        path = os.environ.get("QUILLO_SCREEN_FRAMEBUFFER")
        if not path or not os.path.exists(path):
            raise unittest.SkipTest("no framebuffer file (run under scripts/with-desktop.sh)")
        with open(path, "rb") as f:
            super().__init__(f.read())


def save_png(path, rgb):
    height, width = rgb.shape[:2]
    data = b"".join(b"\0" + rgb[row].tobytes() for row in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b""))


def window_geometry(wid):
    """(x, y, width, height) of the window's client area on the root window."""
    out = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, check=True,
                         timeout=30).stdout
    value = {k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1))
             for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"],
            value["Height"])


def differing_pixels(a, b, tolerance=8):
    """How many pixels of two equally sized images differ by more than the
    tolerance in any channel."""
    if a.shape != b.shape:
        raise AssertionError(f"images of different sizes: {a.shape} and {b.shape}")
    gap = numpy.abs(a.astype(numpy.int16) - b.astype(numpy.int16)).max(axis=2)
    return int((gap > tolerance).sum())


def window_pixel(wid, x, y):
    """(r, g, b) of one pixel of the window as the X server shows it."""
    return WindowImage(wid).pixel(x, y)


def _gdbus(*args):
    return subprocess.run(["gdbus", *args], capture_output=True, text=True, timeout=20).stdout


def tray_labels(pid):
    """The labels of the tray menu the program with this pid exports, in order."""
    names = re.findall(r"':(\d+\.\d+)'", _gdbus(
        "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
        "--method", "org.freedesktop.DBus.ListNames"))
    for name in (f":{n}" for n in names):
        owner = _gdbus("call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", name)
        if f"(uint32 {pid},)" not in owner:
            continue
        tree = _gdbus("introspect", "--session", "--dest", name, "--object-path", "/", "--recurse")
        path = None
        for line in tree.splitlines():
            node = re.match(r"\s*node (\S+) \{", line)
            if node:
                path = node.group(1)
            if "interface com.canonical.dbusmenu" in line and path:
                layout = _gdbus("call", "--session", "--dest", name, "--object-path", path, "--method",
                                "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []")
                return re.findall(r"'label': <'((?:[^'\\]|\\.)*)'>", layout)
    return None
