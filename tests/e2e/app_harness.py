"""Starts the real program for end-to-end tests and reaches its pages.

Runs inside scripts/with-desktop.sh (Xvfb, openbox, session bus, keyring).
Every RunningApp gets its own data and configuration directories.
"""

import ctypes
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from inspector import Page, list_targets

BINARY = os.environ.get("QUILLO_BIN", "build/quillo")
TEXT_APP = os.environ.get("QUILLO_TEXT_APP", "build/tests/fixtures/quillo_text_app")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RunningApp:
    def __init__(self, extra_env=None, home=None, binary=None, inspector=True):
        """inspector=False runs the program as users run it: no remote
        inspector, so start() only waits for both windows to exist."""
        self.binary = binary or BINARY
        self.inspector = inspector
        self.home = home or tempfile.mkdtemp(prefix="quillo-e2e-")
        self.data_home = os.path.join(self.home, "data")
        self.config_home = os.path.join(self.home, "config")
        os.makedirs(self.data_home, exist_ok=True)
        os.makedirs(self.config_home, exist_ok=True)
        self.port = free_port()
        self.env = dict(os.environ)
        self.env.update({"XDG_DATA_HOME": self.data_home, "XDG_CONFIG_HOME": self.config_home})
        self.env.pop("WEBKIT_INSPECTOR_HTTP_SERVER", None)
        if inspector:
            self.env["WEBKIT_INSPECTOR_HTTP_SERVER"] = f"127.0.0.1:{self.port}"
        self.env.update(extra_env or {})
        self.stdout_path = os.path.join(self.home, "stdout.txt")
        self.stderr_path = os.path.join(self.home, "stderr.txt")
        self.proc = None
        self.pages = {}

    def start(self):
        with open(self.stdout_path, "w") as out, open(self.stderr_path, "w") as err:
            self.proc = subprocess.Popen([self.binary], env=self.env, stdout=out, stderr=err,
                                         start_new_session=True)
        if not self.inspector:
            deadline = time.monotonic() + 30
            while "Prompt window created successfully" not in self.stdout():
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"the program did not start: {self.stderr()}")
                time.sleep(0.1)
            return self
        return self.connect()

    def connect(self, timeout=30):
        """Waits for both documents to load and attaches to them (again, after
        the process has replaced itself with a restart)."""
        for page in self.pages.values():
            try:
                page.close()
            except OSError:
                pass
        self.pages = {}
        wanted = {"quillo://app/index.html": "main", "quillo://app/prompt.html": "prompt"}
        deadline = time.monotonic() + timeout
        while True:
            try:
                targets = list_targets(self.port, timeout=timeout)
            except OSError:
                targets = []  # the inspector is not listening (yet, or again)
            found = {wanted[url]: path for _, url, path in targets if url in wanted}
            if len(found) == len(wanted):
                break
            if time.monotonic() > deadline:
                raise TimeoutError(f"pages did not load: {targets}")
            time.sleep(0.2)
        for label, path in found.items():
            self.pages[label] = Page(self.port, path)
        for page in self.pages.values():
            page.wait_for("document.readyState === 'complete' && !!window.__QUILLO__")
        return self

    def page(self, label):
        return self.pages[label]

    def reconnect(self, label, timeout=30):
        """A new inspector connection to a window's page once its document has
        loaded again (after its web process was replaced)."""
        url = {"main": "quillo://app/index.html", "prompt": "quillo://app/prompt.html"}[label]
        try:
            self.pages[label].close()
        except OSError:
            pass
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                paths = [p for _, u, p in list_targets(self.port, timeout=5) if u == url]
                if paths:
                    # Short bounds: a connection made while the document is
                    # being replaced may follow a target that goes away.
                    page = Page(self.port, paths[0], timeout=3)
                    try:
                        page.wait_for("document.readyState === 'complete' && !!window.__QUILLO__", 3)
                    except BaseException:
                        page.close()
                        raise
                    page.call_timeout = 20
                    page.ws.sock.settimeout(10)
                    self.pages[label] = page
                    return page
            except (OSError, TimeoutError, RuntimeError, ConnectionError) as error:
                last_error = error
            time.sleep(0.3)
        raise TimeoutError(f"the {label} page did not come back: {last_error}")

    def web_processes(self):
        """Process ids of the program's WebKit web processes (its children)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    program = f.read().split(b"\0", 1)[0]
            except (OSError, IndexError, ValueError):
                continue
            if parent == self.proc.pid and os.path.basename(program) == b"WebKitWebProcess":
                found.append(int(entry))
        return found

    def stdout(self):
        with open(self.stdout_path) as f:
            return f.read()

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def stop(self):
        for page in self.pages.values():
            try:
                page.close()
            except OSError:
                pass
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        # The web processes are children in the same session.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError, AttributeError, TypeError):
            pass

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.home, ignore_errors=True)


def raw_call(page, cmd, args=None, timeout=20):
    """One call through the native message handler, without the page's bridge
    module: the message's JSON text as the bridge writes it, and the reply
    exactly as the native side sends it (its JSON text), parsed with its keys
    in order."""
    message = {"cmd": cmd} if args is None else {"cmd": cmd, "args": args}
    return post_raw(page, json.dumps(json.dumps(message)), timeout)


def post_raw(page, message_js, timeout=20):
    """Posts the value of a JavaScript expression as it is; the parsed reply."""
    outcome = page.run_async(f"window.webkit.messageHandlers.quillo.postMessage({message_js})",
                             timeout)
    if not outcome["ok"]:
        raise AssertionError(f"postMessage itself failed: {outcome}")
    if not isinstance(outcome["value"], str):
        raise AssertionError(f"the reply is not JSON text: {outcome['value']!r}")
    return json.loads(outcome["value"])


def xdotool(*args, check=True):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, check=check).stdout


def visible_windows(name):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                         capture_output=True, text=True).stdout
    return [w for w in out.split() if w]


class TextApp:
    """The fixture text application (tests/fixtures/text_app.cpp): the other
    application whose selection is captured and into which answers are pasted."""

    def __init__(self, env):
        self.proc = subprocess.Popen([TEXT_APP, "Other"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, env=env)
        ready = self.proc.stdout.readline()
        if not ready.startswith("ready"):
            raise RuntimeError(f"text app did not start: {ready!r}")

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().rstrip("\n")

    def close(self):
        try:
            self.ask("quit")
        except (BrokenPipeError, OSError):
            pass
        self.proc.wait(10)
        self.proc.stdin.close()
        self.proc.stdout.close()


class XTestKeys:
    """Key events sent from this process through XTest, so a release leaves
    when this code says and not after an xdotool process has started."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

    def codes(self, names):
        return [self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(n.encode()))
                for n in names]

    def press(self, names):
        for code in self.codes(names):
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.x11.XSync(self.display, 0)

    def release(self, names):
        """Releases in reverse order; returns the wall-clock milliseconds at
        which the events left for the server."""
        codes = self.codes(names)[::-1]
        at = time.time() * 1000
        for code in codes:
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return at

    def close(self):
        if self.display:
            self.x11.XCloseDisplay(self.display)
            self.display = None
