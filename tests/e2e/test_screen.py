"""The windows as the screen shows them, with the program run as users run it
(no inspector): the root window's pixels and the server's framebuffer over
each window, against the window's own image, without and with a compositing
manager. A window can hold the right image while the screen shows it black
or shows what lies beneath it."""

import json
import os
import subprocess
import threading
import time
import unittest

from app_harness import RunningApp, TextApp, xdotool
from desktop_tools import (FramebufferImage, RootImage, WindowImage, differing_pixels,
                           window_geometry)
from responses_server import ResponsesServer, sse

ARTEFACTS = os.path.join(os.environ.get("QUILLO_ARTEFACTS", "e2e-artefacts"), "screen")
BUNDLE_ID = "app.quillo.desktop"

PROMPT = {
    "id": "p-fix", "name": "Fix grammar", "prompt": "Fix the grammar.", "order": 0,
    "shortcut": "Alt+Shift+G", "provider": "openai", "model": "gpt-5-nano", "showDiff": False,
    "useSelectedText": True, "createdAt": 1, "updatedAt": 1,
}
ANSWER = "They're going to the park tomorrow, and the answer fills a few lines of the window. " * 6

# Pixels that may differ between two reads of a settled window: the text
# caret blinks. Everything else must match.
ALLOWED_DIFFERENCE = 400


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def visible_window(name):
    found = xdotool("search", "--onlyvisible", "--name", f"^{name}$", check=False).split()
    return found[0] if found else None


def settled(wid, timeout=10):
    """The window's own image once two reads 300 ms apart agree (bounded)."""
    deadline = time.monotonic() + timeout
    last = WindowImage(wid)
    while time.monotonic() < deadline:
        time.sleep(0.3)
        now = WindowImage(wid)
        if now.rgb.shape == last.rgb.shape and \
                differing_pixels(now.rgb, last.rgb) <= ALLOWED_DIFFERENCE:
            return now
        last = now
    return last


class ScreenTest(unittest.TestCase):
    def setUp(self):
        self.server = ResponsesServer()
        self.addCleanup(self.server.close)
        self.app = RunningApp(extra_env={"QUILLO_OPENAI_BASE_URL": self.server.url}, inspector=False)
        self.addCleanup(self.app.cleanup)
        data = os.path.join(self.app.data_home, BUNDLE_ID)
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "prompts.json"), "w") as f:
            json.dump({"prompts": [PROMPT]}, f)
        subprocess.run(["secret-tool", "store", "--label=Quillo test key", "xdg:schema",
                        f"{BUNDLE_ID}.Password", "service", "openai", "account", "quillo"],
                       input="sk-screen", text=True, check=True, timeout=30,
                       env=self.app.env)
        # The session's keyring is shared by the suites that follow.
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "openai", "account",
                                         "quillo"], timeout=30, env=self.app.env)
        os.makedirs(ARTEFACTS, exist_ok=True)

    def start_compositor(self):
        compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)

        def stop():
            compositor.terminate()
            compositor.wait(10)
        self.addCleanup(stop)
        # xcompmgr owns the compositing selection once it runs.
        wait_until(lambda: subprocess.run(["xprop", "-root", "_NET_WM_CM_S0"], capture_output=True)
                   .returncode == 0 or compositor.poll() is not None, 10, "the compositor")
        time.sleep(0.5)

    def check_window_on_screen(self, wid, name, mask=None):
        """The root window's pixels and the framebuffer over the window equal
        its own image, but for `mask` (a root rectangle another window covers)."""
        settled(wid)
        x, y, width, height = window_geometry(wid)
        # Read the window and the screen until they agree (the compositor
        # paints after the window did); bounded, and the last reads are what
        # the assertion sees.
        deadline = time.monotonic() + 10
        while True:
            image = WindowImage(wid)
            own = image.rows(0, 0, width, height)
            root = RootImage().rows(x, y, width, height)
            frame = FramebufferImage().rows(x, y, width, height)
            if mask:
                mx, my, mw, mh = mask
                for rows in (own, root, frame):
                    rows[max(my - y, 0):max(my + mh - y, 0), max(mx - x, 0):max(mx + mw - x, 0)] = 0
            root_off = differing_pixels(root, own)
            frame_off = differing_pixels(frame, own)
            if (root_off <= ALLOWED_DIFFERENCE and frame_off <= ALLOWED_DIFFERENCE) or \
                    time.monotonic() > deadline:
                break
            time.sleep(0.3)
        RootImage().save_png(os.path.join(ARTEFACTS, f"{name}-root.png"))
        image.save_png(os.path.join(ARTEFACTS, f"{name}-window.png"))
        self.assertLessEqual(root_off, ALLOWED_DIFFERENCE,
                             f"{name}: the root window differs from the window's image")
        self.assertLessEqual(frame_off, ALLOWED_DIFFERENCE,
                             f"{name}: the screen differs from the window's image")
        # Not a blank box: the page has drawn something besides its background.
        colours = {tuple(px) for row in own[::7] for px in row[::7]}
        self.assertGreater(len(colours), 8, f"{name}: the window shows a flat colour")
        return (x, y, width, height)

    def run_road(self, label):
        release = threading.Event()
        sent = threading.Event()

        def answer():
            # The head and a comment line (an empty piece would end the body).
            yield b": waiting\n\n", 0
            release.wait(60)
            for word in ANSWER.split(" "):
                yield sse({"type": "response.output_text.delta", "delta": word + " "}), 0.002
            yield sse({"type": "response.completed", "response": {"usage": {
                "total_tokens": 30, "input_tokens": 20, "output_tokens": 10}}}), 0
            yield b"data: [DONE]\n\n", 0
            sent.set()

        self.server.stream(answer())
        self.app.start()
        main = wait_until(lambda: visible_window("Quillo"), 30, "the main window")
        text_app = TextApp(self.app.env)
        self.addCleanup(text_app.close)
        self.assertTrue(text_app.ask("set 1 Their going to the park").startswith("ok"))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "alt+shift+g")
        prompt = wait_until(lambda: visible_window("Prompt"), 15, "the prompt window")
        wait_until(lambda: self.server.requests, 15, "the request")
        # The pointer stays out of the way: the framebuffer holds it, X reads do not.
        xdotool("mousemove", "0", "0")

        rect = self.check_window_on_screen(prompt, f"{label}-prompt-opened")
        self.check_window_on_screen(main, f"{label}-main-under-prompt", mask=rect)
        release.set()
        self.assertTrue(sent.wait(30), "the answer was not sent")
        self.check_window_on_screen(prompt, f"{label}-prompt-answered")
        self.check_window_on_screen(main, f"{label}-main-under-answer", mask=rect)

    def test_windows_on_the_screen_without_a_compositor(self):
        self.run_road("plain")

    def test_windows_on_the_screen_with_a_compositor(self):
        self.start_compositor()
        self.run_road("composited")


if __name__ == "__main__":
    unittest.main()
