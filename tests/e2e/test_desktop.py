"""The product's main road with the real program: text selected in another
application, a per-prompt shortcut, the prompt window receiving that text,
and an answer pasted back into the application the text came from."""

import json
import os
import subprocess
import time
import unittest

from app_harness import BINARY, RunningApp, TextApp, XTestKeys, raw_call, xdotool


PROMPT = {
    "id": "p-fix", "name": "Fix grammar", "prompt": "Fix the grammar.", "order": 0,
    "shortcut": "Alt+Shift+G", "provider": "openai", "model": "gpt-5-nano",
    "showDiff": True, "useSelectedText": True, "createdAt": 1, "updatedAt": 1,
}


def watch_open_requests(page):
    """Records the open requests the page is sent (window.__opened) and the
    commands it calls (window.__calls)."""
    page.evaluate(
        "window.__opened = []; window.__calls = []; (() => { const d = window.__QUILLO__.deliver;"
        " window.__QUILLO__.deliver = (k, key, j) => { if (key === 'open_prompt')"
        " window.__opened.push(JSON.parse(j).payload); return d(k, key, j); };"
        " const h = window.webkit.messageHandlers.quillo; const post = h.postMessage.bind(h);"
        " h.postMessage = (text) => { window.__calls.push(JSON.parse(text).cmd); return post(text); };"
        " })(); 0")


class DesktopRoadTest(unittest.TestCase):
    def setUp(self):
        self.app = RunningApp()
        data = os.path.join(self.app.data_home, "app.quillo.desktop")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "prompts.json"), "w") as f:
            json.dump({"prompts": [PROMPT]}, f)
        self.app.start()
        self.text_app = TextApp(self.app.env)

    def tearDown(self):
        self.text_app.close()
        self.app.cleanup()

    def test_shortcut_captures_the_selection_and_the_answer_goes_back(self):
        prompt = self.app.page("prompt")
        watch_open_requests(prompt)
        self.assertTrue(raw_call(prompt, "event.listen", {"event": "open_prompt"})["ok"])
        self.assertIn("Registered prompt shortcut: Alt+Shift+G for prompt: p-fix", self.app.stdout())

        self.assertTrue(self.text_app.ask("set 1 Their going to the park").startswith("ok"))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "alt+shift+g")

        opened = prompt.wait_for("window.__opened.length && window.__opened", 15)
        self.assertEqual(opened, [{"prompt_id": "p-fix", "source": "clipboard",
                                   "content": "Their going to the park"}])
        self.assertEqual(raw_call(prompt, "window.is_visible"), {"ok": True, "value": True})
        # The page takes the request it was sent, so a reload cannot run it again.
        prompt.wait_for("window.__calls.includes('take_pending_prompt')")
        self.assertIsNone(raw_call(prompt, "take_pending_prompt")["value"])

        # What the prompt window does on "Paste & close".
        for cmd, args in (("clipboard.write_text", {"text": "They're going to the park"}),
                          ("restore_previous_focus", None),
                          ("simulate_paste_command", None),
                          ("window.hide", None)):
            reply = raw_call(prompt, cmd, args)
            self.assertTrue(reply["ok"], f"{cmd}: {reply}")
        deadline = time.monotonic() + 10
        text = ""
        while time.monotonic() < deadline:
            text = self.text_app.ask("get 1")
            if text == "text They're going to the park":
                break
            time.sleep(0.2)
        self.assertEqual(text, "text They're going to the park")

    def test_shortcut_pressed_in_a_quillo_window_leaves_the_users_clipboard(self):
        # The user's text, owned by another application.
        holder = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(stop, holder)
        holder.stdin.write(b"the user's own text")
        holder.stdin.close()
        deadline = time.monotonic() + 10
        while read_clipboard() != "the user's own text" and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(read_clipboard(), "the user's own text")

        # The main window in front (a second launch brings it there): a copy
        # keystroke would land in its page (or in a shortcut recorder there).
        main = self.app.page("main")
        subprocess.run([BINARY], env=self.app.env, timeout=30, capture_output=True)
        main.wait_for("document.visibilityState === 'visible' && document.hasFocus()", 15)
        main.evaluate("window.__keys = []; addEventListener('keydown', e => window.__keys.push("
                      "(e.ctrlKey ? 'Control+' : '') + e.key), {capture: true}); 0")
        prompt = self.app.page("prompt")
        watch_open_requests(prompt)
        xdotool("key", "--clearmodifiers", "alt+shift+g")
        prompt.wait_for("document.visibilityState === 'visible'", 15)

        # Nothing is captured from our own window: no keystroke, no text.
        self.assertEqual(prompt.wait_for("window.__opened.length && window.__opened", 15),
                         [{"prompt_id": "p-fix", "source": "clipboard", "content": ""}])
        self.assertNotIn("Control+c", main.evaluate("window.__keys"))
        self.assertEqual(read_clipboard(), "the user's own text")


class DoublePressTest(unittest.TestCase):
    """The global shortcut pressed twice in quick succession (XTest, from this
    process) while text is selected in another application whose selection
    only the copy keystroke reads (PRIMARY is elsewhere): the window shows
    the selection, and the clipboard ends as it began."""

    GAPS_MS = (0, 50, 100, 150, 300)

    def test_two_presses_show_the_selection_and_leave_the_clipboard(self):
        app = RunningApp()
        self.addCleanup(app.cleanup)
        data = os.path.join(app.data_home, "app.quillo.desktop")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "global-shortcut.json"), "w") as f:
            json.dump({"shortcut": "Alt+Shift+Q"}, f)
        app.start()
        prompt = app.page("prompt")
        prompt.evaluate(
            "window.__opened = []; (() => { const d = window.__QUILLO__.deliver;"
            " window.__QUILLO__.deliver = (k, key, j) => { if (key === 'open_prompt')"
            " window.__opened.push(JSON.parse(j).payload); return d(k, key, j); }; })(); 0")
        text_app = TextApp(app.env)
        self.addCleanup(text_app.close)
        # Its selection stays off PRIMARY (a GTK view would drop its
        # selection when another application took PRIMARY).
        self.assertEqual(text_app.ask("noprimary 1"), "ok")
        keys = XTestKeys()
        self.addCleanup(keys.close)
        for gap in self.GAPS_MS:
            with self.subTest(gap_ms=gap):
                selection = f"Selected for a double press {gap} ms apart"
                self.assertTrue(text_app.ask(f"set 1 {selection}").startswith("ok"))
                holders = [hold_selection("clipboard", "the user's own text"),
                           hold_selection("primary", "selected elsewhere")]
                try:
                    time.sleep(0.3)
                    seen = prompt.evaluate("window.__opened.length")
                    combination = ["Alt_L", "Shift_L", "q"]
                    keys.press(combination)
                    keys.release(combination)
                    time.sleep(gap / 1000)
                    keys.press(combination)
                    keys.release(combination)
                    prompt.wait_for(f"window.__opened.length >= {seen + 2}", 15)
                    self.assertEqual([o["content"] for o in prompt.evaluate("window.__opened")[seen:]],
                                     [selection, selection])
                    prompt.wait_for("document.querySelector('textarea[aria-label=Text]')?.value === "
                                    f"{json.dumps(selection)}", 10)
                    self.assertEqual(read_clipboard(), "the user's own text")
                finally:
                    for holder in holders:
                        stop(holder)
                xdotool("key", "Escape")
                prompt.wait_for("document.visibilityState === 'hidden'", 15)


class PromptPlacementTest(unittest.TestCase):
    """The prompt window's frame, its header bar included, centred on the work
    area of the monitor under the pointer, on the first open and on later ones.
    The program reads the monitors when it starts, so each layout gets its own
    run; Xvfb has one output, so each layout is one monitor."""

    LAYOUTS = {"right half": (960, 1080, 960, 0), "smaller, inset": (1280, 720, 320, 180)}

    def test_frame_is_centred_on_the_work_area_under_the_pointer(self):
        for name, monitor in self.LAYOUTS.items():
            with self.subTest(monitor=name):
                self.check_layout(monitor)

    def check_layout(self, monitor):
        width, height, x, y = monitor
        # Replaces whatever monitor the display had; deleting it brings back
        # the automatic one of the output.
        subprocess.run(["xrandr", "--setmonitor", "QuilloE2E",
                        f"{width}/{width // 4}x{height}/{height // 4}+{x}+{y}", "screen"],
                       check=True, capture_output=True)
        app = RunningApp()
        try:
            data = os.path.join(app.data_home, "app.quillo.desktop")
            os.makedirs(data, exist_ok=True)
            with open(os.path.join(data, "prompts.json"), "w") as f:
                json.dump({"prompts": [dict(PROMPT, useSelectedText=False)]}, f)
            app.start()
            self.open_three_times(app.page("prompt"), monitor)
        finally:
            app.cleanup()
            subprocess.run(["xrandr", "--delmonitor", "QuilloE2E"], capture_output=True)

    def open_three_times(self, prompt, monitor):
        _, _, x, y = monitor
        work = work_area(monitor)
        expected = (work[0] + work[2] / 2, work[1] + work[3] / 2)
        for opening in ("first", "second", "third"):
            xdotool("mousemove", str(x + 40), str(y + 40))
            xdotool("key", "--clearmodifiers", "alt+shift+g")
            prompt.wait_for("document.visibilityState === 'visible'", 15)
            window = viewable_window("^Prompt$")
            deadline = time.monotonic() + 5
            while True:
                frame = frame_of(window)
                centre = (frame[0] + frame[2] / 2, frame[1] + frame[3] / 2)
                if all(abs(c - e) <= 1 for c, e in zip(centre, expected)):
                    break
                if time.monotonic() > deadline:
                    self.fail(f"{opening} open: frame {frame} centred at {centre}, "
                              f"work area {work} centred at {expected}")
                time.sleep(0.1)
            # Dragged away and closed: the next open centres it again.
            xdotool("windowmove", window, str(x + 7), str(y + 9))
            deadline = time.monotonic() + 5
            while frame_of(window)[:2] != (x + 7, y + 9) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(raw_call(prompt, "window.hide")["ok"])
            prompt.wait_for("document.visibilityState === 'hidden'", 15)


def viewable_window(name):
    """The one viewable window of that name; the page may learn it is shown
    before the X server maps it."""
    deadline = time.monotonic() + 10
    while True:
        found = xdotool("search", "--onlyvisible", "--name", name, check=False).split()
        if found or time.monotonic() > deadline:
            assert len(found) == 1, f"viewable windows named {name}: {found}"
            return found[0]
        time.sleep(0.1)


def work_area(monitor):
    """The window manager's work area within the monitor, (x, y, width, height)."""
    out = subprocess.run(["xprop", "-root", "-notype", "_NET_WORKAREA"], capture_output=True,
                         text=True, check=True).stdout
    wx, wy, ww, wh = (int(v) for v in out.split("=", 1)[1].replace(",", " ").split()[:4])
    width, height, x, y = monitor
    left, top = max(wx, x), max(wy, y)
    right, bottom = min(wx + ww, x + width), min(wy + wh, y + height)
    return left, top, right - left, bottom - top


def frame_of(window):
    """The window's frame as the window manager placed it, (x, y, width, height)."""
    out = subprocess.run(["xwininfo", "-frame", "-id", window], capture_output=True, text=True,
                         check=True).stdout
    field = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        field[key] = value.strip()
    return (int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"]),
            int(field["Width"]), int(field["Height"]))


def hold_selection(name, text):
    """Another application (xclip) owns the selection with `text`."""
    holder = subprocess.Popen(["xclip", "-quiet", "-selection", name], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    holder.stdin.write(text.encode())
    holder.stdin.close()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        out = subprocess.run(["xclip", "-o", "-selection", name], capture_output=True, text=True,
                             timeout=10)
        if out.returncode == 0 and out.stdout == text:
            return holder
        time.sleep(0.05)
    stop(holder)
    raise AssertionError(f"xclip did not take the {name} selection")


def stop(process):
    if process.poll() is None:
        process.kill()
        process.wait(10)


def read_clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                         text=True, timeout=10)
    return out.stdout if out.returncode == 0 else None


if __name__ == "__main__":
    unittest.main()
