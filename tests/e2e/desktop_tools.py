"""Real input and real pixels for the end-to-end tests: clicks and keys with
xdotool on the program's own X windows, the window's pixels through xwd, the
keyring through secret-tool and the tray menu over D-Bus (dbusmenu)."""

import json
import re
import struct
import subprocess
import time
import zlib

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


def click(page, wid, selector):
    """A real pointer click in the middle of the element."""
    activate(wid)
    dx, dy = page_offset(page, wid)
    x, y = element_centre(page, selector)
    xdotool("mousemove", "--window", wid, str(x + dx), str(y + dy))
    time.sleep(0.05)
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


class WindowImage:
    """The window's pixels as the X server shows them (xwd)."""

    def __init__(self, wid):
        data = subprocess.run(["xwd", "-id", wid, "-silent"], capture_output=True, check=True,
                              timeout=30).stdout
        fields = struct.unpack(">25I", data[:100])
        header_size, bpp, self.bytes_per_line = fields[0], fields[11], fields[12]
        self.width, self.height = fields[4], fields[5]
        self.little = fields[7] == 0
        self.masks = fields[14:17]
        if bpp != 32:
            raise AssertionError(f"unexpected xwd depth {bpp}")
        self.pixels = data[header_size + fields[19] * 12:]

    def pixel(self, x, y):
        offset = y * self.bytes_per_line + x * 4
        value = struct.unpack("<I" if self.little else ">I", self.pixels[offset:offset + 4])[0]
        return tuple((value & m) >> ((m & -m).bit_length() - 1) for m in self.masks)

    def save_png(self, path):
        rows = b"".join(b"\0" + bytes(c for x in range(self.width) for c in self.pixel(x, y))
                        for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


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
