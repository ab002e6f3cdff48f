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

from app_harness import RunningApp, TextApp, raw_call, xdotool
from desktop_tools import (FramebufferImage, RootImage, WindowImage, click_button, differing_pixels,
                           element_centre, page_offset, window_geometry)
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


class ScreenChecks:
    """The compositor and the comparison of the screen with a window's image."""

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



class ScreenTest(ScreenChecks, unittest.TestCase):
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
        # The shortcut reads the selection of the active window: pressed while
        # the main window still has the focus (a compositor maps the new
        # window later), it would open with nothing to run.
        self.assertEqual(text_app.ask("focus 1"), "ok")
        wait_until(lambda: text_app.ask("active") == "active 1", 15, "the text application's focus")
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


class GalleryTest(ScreenChecks, unittest.TestCase):
    """Every screen a user meets, read back from the root window in light and
    dark, without and with a compositor, and kept as artefacts to be looked
    at: the prompt window's input, streaming, result, comparison and error
    states, and each page of the main window. Each must show on the screen
    as the window holds it, and not as a flat box."""

    def setUp(self):
        self.server = ResponsesServer()
        self.addCleanup(self.server.close)
        self.app = RunningApp(extra_env={"QUILLO_OPENAI_BASE_URL": self.server.url})
        self.addCleanup(self.app.cleanup)
        data = os.path.join(self.app.data_home, BUNDLE_ID)
        os.makedirs(data, exist_ok=True)
        for name, content in {"prompts.json": {"prompts": [PROMPT]},
                              "global-shortcut.json": {"shortcut": "Alt+Shift+Q"},
                              "theme.json": {"theme": "light"}}.items():
            with open(os.path.join(data, name), "w") as f:
                json.dump(content, f)
        # No key yet: the main window starts on its onboarding page.
        subprocess.run(["secret-tool", "clear", "service", "openai", "account", "quillo"],
                       timeout=30, env=self.app.env)
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "openai", "account",
                                         "quillo"], timeout=30, env=self.app.env)
        os.makedirs(ARTEFACTS, exist_ok=True)

    def set_theme(self, theme):
        """What the settings page does: store the theme, then tell every window."""
        main = self.app.page("main")
        for cmd, args in (("store.load", {"path": "theme.json"}),
                          ("store.set", {"path": "theme.json", "key": "theme", "value": theme}),
                          ("store.save", {"path": "theme.json"}),
                          ("event.emit", {"event": "theme-changed", "payload": {"theme": theme}})):
            self.assertTrue(raw_call(main, cmd, args)["ok"], cmd)
        for label in ("main", "prompt"):
            self.app.page(label).wait_for(f"document.documentElement.classList.contains('{theme}')")

    def shot(self, wid, name):
        xdotool("mousemove", "0", "0")
        self.check_window_on_screen(wid, f"gallery-{self.mode}-{name}")

    def main_pages(self, wid, theme):
        main = self.app.page("main")
        click_button(main, wid, "Prompts")
        main.wait_for("document.querySelector('h1')?.textContent === 'Prompts'")
        self.shot(wid, f"{theme}-main-prompts")
        click_button(main, wid, "Add Prompt")
        main.wait_for("document.querySelector('[role=dialog] h2')?.textContent === 'Create a new Prompt'")
        self.shot(wid, f"{theme}-main-editor")
        xdotool("key", "Escape")
        main.wait_for("!document.querySelector('[role=dialog]')")
        click_button(main, wid, "Settings")
        main.wait_for("document.querySelector('h1')?.textContent === 'Settings'")
        self.shot(wid, f"{theme}-main-settings")

    def open_prompt(self, keys):
        # The window opens under the pointer: beside the main window, not over all of it.
        xdotool("mousemove", "1500", "560")
        xdotool("key", "--clearmodifiers", keys)
        return wait_until(lambda: visible_window("Prompt"), 15, "the prompt window")

    def close_prompt(self):
        xdotool("key", "Escape")
        wait_until(lambda: not visible_window("Prompt"), 15, "the prompt window to hide")

    def prompt_states(self, theme):
        prompt = self.app.page("prompt")
        status = "document.querySelector('[data-testid=status]')?.textContent"

        wid = self.open_prompt("alt+shift+q")
        prompt.wait_for("document.activeElement?.getAttribute('aria-label') === 'Text'")
        self.shot(wid, f"{theme}-prompt-input")
        self.close_prompt()

        release = threading.Event()
        self.addCleanup(release.set)
        words = ANSWER.split(" ")

        def answer():
            for word in words[:40]:
                yield sse({"type": "response.output_text.delta", "delta": word + " "}), 0
            release.wait(60)
            for word in words[40:]:
                yield sse({"type": "response.output_text.delta", "delta": word + " "}), 0
            yield sse({"type": "response.completed", "response": {"usage": {
                "total_tokens": 1234, "input_tokens": 1000, "output_tokens": 234}}}), 0
            yield b"data: [DONE]\n\n", 0

        self.server.stream(answer())
        self.text_app.ask("set 1 Their going to the park tomorow")
        time.sleep(0.3)
        wid = self.open_prompt("alt+shift+g")
        prompt.wait_for(f"{status} === 'Streaming…' && document.querySelector('[data-testid=answer]')"
                        f"?.textContent.length > {len(' '.join(words[:40])) - 1}")
        self.shot(wid, f"{theme}-prompt-streaming")
        release.set()
        prompt.wait_for(f"{status} === 'Ready to copy'")
        self.shot(wid, f"{theme}-prompt-result")
        prompt.evaluate("document.querySelector('[role=switch]').click(), 0")
        prompt.wait_for("!!document.querySelector('[data-testid=comparison]')")
        self.shot(wid, f"{theme}-prompt-comparison")
        # Off again: the choice is stored with the prompt.
        prompt.evaluate("document.querySelector('[role=switch]').click(), 0")
        prompt.wait_for("!document.querySelector('[data-testid=comparison]')")
        self.close_prompt()

        self.server.stream([(b'{"error":{"message":"Incorrect API key provided"}}', 0)], status=401)
        wid = self.open_prompt("alt+shift+g")
        prompt.wait_for(f"{status} === 'Error' && !!document.querySelector('[role=alert]')")
        self.shot(wid, f"{theme}-prompt-error")
        self.close_prompt()

    def run_gallery(self):
        self.app.start()
        wid = wait_until(lambda: visible_window("Quillo"), 30, "the main window")
        main = self.app.page("main")
        for theme in ("light", "dark"):
            self.set_theme(theme)
            main.wait_for("!!document.querySelector('[data-testid=onboarding-card]')")
            self.shot(wid, f"{theme}-main-onboarding")
        self.assertTrue(raw_call(main, "keyring.set_password",
                                 {"service": "openai", "account": "quillo", "password": "sk-gallery"})["ok"])
        main.evaluate("location.reload(), 0")
        self.app.reconnect("main")
        self.app.page("main").wait_for("!!document.querySelector('nav button')", 20)
        self.text_app = TextApp(self.app.env)
        self.addCleanup(self.text_app.close)
        for theme in ("light", "dark"):
            self.set_theme(theme)
            self.main_pages(wid, theme)
            self.prompt_states(theme)

    def test_every_screen_without_a_compositor(self):
        self.mode = "plain"
        self.run_gallery()

    def test_every_screen_with_a_compositor(self):
        self.mode = "composited"
        self.start_compositor()
        self.run_gallery()


def first_drawn_row(rgb, x0, x1, y0, y1, tolerance=8):
    """The first row of [y0, y1) in which the band [x0, x1) is not one flat
    colour (something is drawn there), relative to y0; None if none is."""
    for y in range(y0, y1):
        row = rgb[y, x0:x1].astype(int)
        if (abs(row - row[0]).max(axis=1) > tolerance).any():
            return y - y0
    return None


def drag(x, y, dx, dy):
    """A real press at (x, y) on the root window, moved by (dx, dy) in steps
    and let go, as a hand on a mouse does."""
    xdotool("mousemove", str(x), str(y))
    time.sleep(0.2)
    xdotool("mousedown", "1")
    # The page asks for the move on the press; the window manager takes the
    # pointer once it has it.
    time.sleep(0.5)
    steps = 8
    for i in range(1, steps + 1):
        xdotool("mousemove", str(x + dx * i // steps), str(y + dy * i // steps))
        time.sleep(0.05)
    time.sleep(0.2)
    xdotool("mouseup", "1")


def wait_moved_to(wid, x, y, timeout=5):
    deadline = time.monotonic() + timeout
    while True:
        at = window_geometry(wid)[:2]
        if abs(at[0] - x) <= 2 and abs(at[1] - y) <= 2:
            return at
        if time.monotonic() > deadline:
            return at
        time.sleep(0.1)


class FrameTest(unittest.TestCase):
    """The windows' frames on the X server and the screen: the prompt window's
    area is its page's 700 × 450, the main window has one title row (the
    desktop's header bar with its buttons), no blank row lies above either
    page, and a real drag by the title row moves each window."""

    def setUp(self):
        self.server = ResponsesServer()
        self.addCleanup(self.server.close)
        self.app = RunningApp(extra_env={"QUILLO_OPENAI_BASE_URL": self.server.url})
        self.addCleanup(self.app.cleanup)
        data = os.path.join(self.app.data_home, BUNDLE_ID)
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "prompts.json"), "w") as f:
            json.dump({"prompts": [PROMPT]}, f)
        os.makedirs(ARTEFACTS, exist_ok=True)

    def test_prompt_window_is_its_page_and_moves_by_its_header(self):
        release = threading.Event()

        def answer():
            yield b": waiting\n\n", 0
            release.wait(60)
            yield sse({"type": "response.output_text.delta", "delta": "They're going."}), 0
            yield b"data: [DONE]\n\n", 0

        self.addCleanup(release.set)
        self.server.stream(answer())
        self.app.start()
        prompt = self.app.page("prompt")
        self.app.page("main").evaluate(
            "window.webkit.messageHandlers.quillo.postMessage(JSON.stringify({cmd: 'keyring.set_password',"
            " args: {service: 'openai', account: 'quillo', password: 'sk-frame'}})) && 0")
        text_app = TextApp(self.app.env)
        self.addCleanup(text_app.close)
        text_app.ask("set 1 Their going")
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "alt+shift+g")
        prompt.wait_for("document.querySelector('[data-testid=status]')?.textContent === 'Running…'"
                        " || document.querySelector('[data-testid=status]')?.textContent === 'Streaming…'", 20)
        wid = wait_until(lambda: visible_window("Prompt"), 15, "the prompt window")
        x, y, width, height = window_geometry(wid)
        self.assertEqual((width, height), (700, 450), "the prompt window's area on the X server")
        # The page begins at the window's corner: nothing above or beside it.
        xdotool("mousemove", "0", "0")
        self.assertEqual(page_offset(prompt, wid), (0, 0))
        image = settled(wid)
        root = RootImage()
        root.save_png(os.path.join(ARTEFACTS, "frame-prompt-root.png"), (x, y, width, height))
        # The header's title is in the first rows of the window on the screen.
        top = first_drawn_row(root.rgb, x + 16, x + 300, y + 2, y + 60)
        self.assertIsNotNone(top, "no title drawn at the top of the prompt window")
        self.assertLessEqual(top, 24, "a blank strip above the prompt window's page")
        self.assertLessEqual(differing_pixels(root.rows(x, y, width, 40), image.rows(0, 0, width, 40)),
                             ALLOWED_DIFFERENCE)

        # Dragged by the header row (its title area is not a control).
        hx, hy = element_centre(prompt, "[data-testid=result-title]")
        drag(x + hx, y + hy, 160, 90)
        moved = wait_moved_to(wid, x + 160, y + 90)
        self.assertEqual(moved, (x + 160, y + 90), f"the window stayed at {moved}")
        # A click (pressed and let go before the page's request arrives) is
        # not a drag: the window must not follow the pointer afterwards.
        hx, hy = element_centre(prompt, "[data-testid=result-title]")
        xdotool("mousemove", str(moved[0] + hx), str(moved[1] + hy), "click", "1")
        time.sleep(0.5)
        xdotool("mousemove", str(moved[0] + hx + 200), str(moved[1] + hy + 100))
        time.sleep(0.5)
        after = window_geometry(wid)[:2]
        xdotool("click", "1")  # ends a move the window manager may still be in
        self.assertEqual(after, moved, "the window followed the pointer after a click on its header")
        release.set()
        prompt.wait_for("document.querySelector('[data-testid=status]')?.textContent === 'Ready to copy'", 20)

    def test_main_window_has_one_title_row_and_moves_by_it(self):
        self.app.start()
        main = self.app.page("main")
        main.evaluate(
            "window.webkit.messageHandlers.quillo.postMessage(JSON.stringify({cmd: 'keyring.set_password',"
            " args: {service: 'openai', account: 'quillo', password: 'sk-frame'}})) && 0")
        main.evaluate("location.reload(), 0")
        main = self.app.reconnect("main")
        main.wait_for("!!document.querySelector('nav button')", 20)
        wid = wait_until(lambda: visible_window("Quillo"), 15, "the main window")
        xdotool("windowactivate", "--sync", wid, check=False)
        x, y, width, height = window_geometry(wid)
        dx, dy = page_offset(main, wid)
        xdotool("mousemove", "0", "0")
        settled(wid)
        root = RootImage()
        root.save_png(os.path.join(ARTEFACTS, "frame-main-root.png"), (x, y, width, height))
        # One title row: the header bar above the page holds the window's
        # buttons (drawn at its right end) ...
        self.assertGreater(dy, 20, "no title row above the page")
        self.assertLess(dy, 80, "more than one title row above the page")
        self.assertIsNotNone(first_drawn_row(root.rgb, x + width - 120, x + width - 4, y, y + dy),
                             "the title row shows no window buttons")
        # ... and right below it the page draws its navigation, not an empty strip.
        top = first_drawn_row(root.rgb, x + dx + 16, x + dx + 240, y + dy + 1, y + dy + 120)
        self.assertIsNotNone(top)
        self.assertLessEqual(top, 24, "a blank strip between the title row and the page")

        # Up and left: the window is large, and the window manager holds a
        # window back at the screen's edge.
        drag(x + width // 3, y + dy // 2, -120, -40)
        moved = wait_moved_to(wid, x - 120, y - 40)
        self.assertEqual(moved, (x - 120, y - 40), f"the window stayed at {moved}")


if __name__ == "__main__":
    unittest.main()
