"""Capture and paste-back in applications we did not write, each running as
a native Wayland client on headless sway: a Qt 5 editor (featherpad),
Firefox ESR and Chromium (a textarea from a local page). Each row selects
text by keys, runs the command the user binds in sway
(`quillo --open-prompt --prompt "Fix grammar"`), checks the text the request
carried, pastes the answer with Shift+Enter and reads the application's
text back. Rows whose application is not installed are skipped.

Not here: gvim is an X11 client (this sway runs without XWayland), and the
test's key tool (wtype) types text into GTK 3 editors but neither its named
keys nor its modifiers act there, so it cannot select in mousepad; the GTK 3
text road is the fixture application's (test_sway_road.py)."""

import json
import os
import shutil
import subprocess
import time
import unittest

import wayland_road  # noqa: F401  (first: it puts the e2e harness on the path)

from app_harness import BINARY, raw_call  # noqa: E402
from responses_server import delta_events  # noqa: E402
from test_real_apps import (ANSWER, FIELDS, PAGE, SELECTED, Browser, Chromium, Firefox,  # noqa: E402
                            ProgramWithThePromptTest, stop, wait_until)

ARTEFACTS = os.path.join(os.environ.get("QUILLO_ARTEFACTS", "wayland-artefacts"), "sway-real-apps")


def wtype(*args):
    subprocess.run(["wtype", *args], check=True, timeout=10)


def chord(modifier, key):
    """A key with a modifier held, as wtype sends it (letters as text)."""
    if len(key) == 1:
        wtype("-M", modifier, key, "-m", modifier)
    else:
        wtype("-M", modifier, "-k", key, "-m", modifier)


def sway_windows():
    tree = json.loads(subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True,
                                     check=True, timeout=10).stdout)
    found, todo = [], [tree]
    while todo:
        node = todo.pop()
        if node.get("pid") and node.get("type") == "con":
            found.append(node)
        todo.extend(node.get("nodes", []) + node.get("floating_nodes", []))
    return found


def descendants(pid):
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid="], capture_output=True, text=True).stdout
    children = {}
    pairs = [tuple(int(v) for v in line.split()) for line in out.strip().splitlines()]
    for child, parent in pairs:
        children.setdefault(parent, []).append(child)
    family, todo = {pid}, [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            family.add(child)
            todo.append(child)
    return family


class WaylandApplication:
    """One application under test, as a Wayland client of sway."""

    name = binary = ""
    env_extra = {}

    def __init__(self, env, work):
        self.env = {**env, **self.env_extra}
        self.work = work
        self.process = None

    @classmethod
    def available(cls):
        return shutil.which(cls.binary) is not None

    def spawn(self, argv):
        self.process = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def window(self, timeout=60):
        family = lambda: descendants(self.process.pid)  # noqa: E731  (browsers start helpers)
        return wait_until(lambda: next((w for w in sway_windows() if w["pid"] in family()), None),
                          timeout, f"{self.name}'s window")

    def focus(self):
        node = self.window()
        subprocess.run(["swaymsg", f"[con_id={node['id']}]", "focus"], check=True,
                       capture_output=True, timeout=10)
        wait_until(lambda: self.window()["focused"], 10, f"{self.name} focused")

    def close(self):
        stop(self.process)


class FeatherPad(WaylandApplication):
    """featherpad on a text file: Home, Shift+End select the line; Control+S
    saves and the file is read back."""

    name = binary = "featherpad"
    env_extra = {"QT_QPA_PLATFORM": "wayland"}

    def start(self):
        self.path = os.path.join(self.work, f"{self.name}.txt")
        with open(self.path, "w") as f:
            f.write(SELECTED + "\n")
        self.spawn(["featherpad", "--standalone", self.path])
        self.focus()
        time.sleep(0.5)  # the editor's view takes the focus after mapping

    def select(self):
        chord("ctrl", "Home")
        chord("shift", "End")

    def read_back(self):
        chord("ctrl", "s")

        def saved():
            with open(self.path) as f:
                text = f.read().rstrip("\n")
            return text if text != SELECTED else None
        return wait_until(saved, 10, "the saved file")


class WaylandBrowser(WaylandApplication):
    """A local page with a textarea; Control+A selects its text; every input
    writes the field's text into the page's title, read from sway's tree."""

    x11 = None  # the X11 row's class, for its command line

    def start(self):
        self.title = f"Q{self.name}"
        page = os.path.join(self.work, f"{self.name}.html")
        with open(page, "w") as f:
            f.write(PAGE.format(title=self.title, slow_ms=0, field=FIELDS["textarea"].format(text=SELECTED)))
        self.spawn(self.argv(page))
        wait_until(lambda: (self.window(90).get("name") or "").startswith(f"{self.title}|{SELECTED}"),
                   90, f"{self.name}'s page")
        self.focus()

    def argv(self, page):
        return self.x11(self.env, self.work).argv(page)

    def select(self):
        chord("ctrl", "a")
        # The browser offers its selection on its own time; no client but
        # the focused one may look, so the test gives it a moment.
        time.sleep(0.5)

    def window_name(self):
        return self.window().get("name") or ""

    read_back = Browser.read_back


class WaylandFirefox(WaylandBrowser):
    name, binary, x11 = "firefox", "firefox-esr", Firefox
    env_extra = {"MOZ_ENABLE_WAYLAND": "1"}


class WaylandChromium(WaylandBrowser):
    name, binary, x11 = "chromium", "chromium", Chromium

    def argv(self, page):
        return [*super().argv(page), "--ozone-platform=wayland"]


class SwayRealApplicationsTest(ProgramWithThePromptTest):
    @classmethod
    def setUpClass(cls):
        assert os.environ.get("QUILLO_WAYLAND_COMPOSITOR") == "sway", "run under scripts/with-wayland.sh sway"
        super().setUpClass()
        assert raw_call(cls.app.page("main"), "window.hide")["ok"]  # out of sway's tiling

    def road(self, kind):
        if not kind.available():
            self.skipTest(f"{kind.binary} is not installed")
        application = kind(self.app.env, self.work)
        self.addCleanup(application.close)
        application.start()
        application.select()
        requests = len(self.server.requests)
        self.server.stream([(delta_events([ANSWER]), 0.0)])
        done = subprocess.run([BINARY, "--open-prompt", "--prompt", "Fix grammar"], env=self.app.env,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.prompt.wait_for(
            "document.querySelector('[data-testid=status]')?.textContent === 'Ready to copy'", 30)
        self.assertEqual(len(self.server.requests), requests + 1)
        self.assertIn(SELECTED, self.server.requests[-1]["body"]["input"], f"{kind.name}: the captured text")

        os.makedirs(ARTEFACTS, exist_ok=True)
        subprocess.run(["grim", os.path.join(ARTEFACTS, f"{kind.name}-answer.png")], check=True, timeout=30)
        wtype("-M", "shift", "-k", "Return", "-m", "shift")
        self.prompt.wait_for("document.visibilityState === 'hidden'", 15)
        self.assertEqual(application.read_back(), ANSWER, f"{kind.name}: the text after the paste")

    def test_featherpad(self):
        self.road(FeatherPad)

    def test_firefox(self):
        self.road(WaylandFirefox)

    def test_chromium(self):
        self.road(WaylandChromium)


if __name__ == "__main__":
    unittest.main()
