"""The whole road on GNOME's compositor (headless mutter, run by
scripts/with-wayland.sh with GNOME's own desktop portal): the desktop asks
once whether Quillo may send keys, over Quillo's window, and the answer is
pasted back through the remote-desktop portal."""

import os
import select
import subprocess
import time
import unittest

from mutter_keys import MutterKeys
from wayland_road import DELTAS, SELECTED, WaylandRoadTest  # first: it finds the e2e harness

from app_harness import BINARY, raw_call  # noqa: E402

ARTEFACTS = os.path.join(os.environ.get("QUILLO_ARTEFACTS", "wayland-artefacts"), "mutter")
SCREEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mutter_screen.py")
# The portal's question reaching GNOME's portal, which then shows its dialog.
PASTE_BY_HAND = "Copied — press Ctrl+V to paste"
ASKED = "type='method_call',interface='org.freedesktop.impl.portal.RemoteDesktop',member='Start'"


class MutterRoadTest(WaylandRoadTest):
    compositor = "mutter"

    def setUp(self):
        self.keys = MutterKeys()
        self.addCleanup(self.keys.close)
        self.keys.press("Shift_L")  # the seat has a keyboard from its first key on
        self.monitor = subprocess.Popen(["dbus-monitor", "--session", ASKED], stdout=subprocess.PIPE)
        self.addCleanup(self.monitor.wait, 10)
        self.addCleanup(self.monitor.stdout.close)
        self.addCleanup(self.monitor.kill)
        super().setUp()

    def user_input(self):
        self.keys.press("Shift_L")

    def shift_enter(self):
        # Shift let go a moment after Enter, as fingers do: GNOME merges
        # every keyboard's modifiers, so a paste sent meanwhile would be
        # Control+Shift+V.
        self.keys.keysym("Shift_L", True)
        self.keys.press("Return")
        time.sleep(0.3)
        self.keys.keysym("Shift_L", False)

    def grab(self, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        path = os.path.join(ARTEFACTS, f"{name}.png")
        subprocess.run(["/usr/bin/python3", SCREEN, path], check=True, timeout=30)
        return path

    def wait_for_the_question(self, timeout=20):
        deadline = time.monotonic() + timeout
        seen = b""
        while b"member=Start" not in seen:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, "Quillo never asked to send keys")
            if select.select([self.monitor.stdout], [], [], left)[0]:
                seen += os.read(self.monitor.stdout.fileno(), 65536)
        # Up and focused over the welcome window: ours no longer has the focus.
        self.main.wait_for("!document.hasFocus()", timeout)

    def allow(self, shown_as):
        """Answers GNOME 43's question from the keyboard: the switch on,
        then Share."""
        self.wait_for_the_question()
        self.grab(shown_as)
        for key in ["Tab", "space", "Tab", "Tab", "Return"]:
            self.keys.press(key)
            time.sleep(0.3)  # a person's pace: the switch moves before the next key
        deadline = time.monotonic() + 10
        while not self.allowed_to_send_keys():
            if time.monotonic() > deadline:
                self.grab(f"{shown_as}-not-allowed")
                self.fail("the desktop's question was not answered from the keyboard")
            time.sleep(0.1)

    def before_text_app(self):
        """The first run: the desktop asks at start, over the welcome window."""
        if self._testMethodName.startswith("test_refused"):
            self.wait_for_the_question()
            self.keys.press("Escape")
            self.main.wait_for("document.hasFocus()", 20)  # the question is gone
        else:
            self.allow("0-asked-over-the-welcome-window")

    def test_bound_command_captures_primary_streams_and_shift_enter_pastes_through_the_portal(self):
        self.road()
        # GNOME has no layer-shell: a normal window, and no warning about it
        # on the user's terminal.
        self.assertNotIn("Layer Shell", self.app.stderr())

    def test_refused_at_start_leaves_the_answer_to_paste_until_the_card_asks_again(self):
        answer = "".join(DELTAS)
        self.answer_selection()
        self.shift_enter()
        self.prompt.wait_for(f"document.body.textContent.includes({PASTE_BY_HAND!r})", 20)
        self.grab("r1-copied-press-ctrl-v")
        self.assertTrue(raw_call(self.prompt, "window.is_visible")["value"])
        self.assertEqual(raw_call(self.prompt, "clipboard.read_text")["value"], answer)
        self.assertEqual(self.text_app.ask("get 1"), f"text {SELECTED}")

        # The Permissions card asks again, over the configuration window,
        # which a launch from the desktop's launcher brings forward: its
        # activation token travels with the second launch to the running
        # Quillo (without one GNOME leaves the window behind).
        self.keys.press("Escape")
        self.wait_visible(False)
        self.text_app_active()
        self.assertFalse(self.main.evaluate("document.hasFocus()"))
        self.user_input()
        launched = self.text_app.ask(f"launch sh -c 'exec \"$0\" >/dev/null 2>&1' {os.path.realpath(BINARY)}")
        self.assertEqual(launched, "ok")
        self.main.wait_for("document.visibilityState === 'visible' && document.hasFocus()", 20)
        self.grab("r2-brought-forward-by-the-launcher")
        self.main.evaluate("[...document.querySelectorAll('a,button')]"
                           ".find(e => e.textContent.trim() === 'Settings').click(); 0")
        grant = "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Grant Permission')"
        self.main.wait_for(f"!!{grant}", 20)
        self.main.evaluate(f"{grant}.scrollIntoView({{block: 'center'}}); {grant}.click(); 0")
        self.allow("r3-asked-again-over-settings")
        self.main.wait_for("!document.querySelector('[aria-label=\"Not granted\"]')", 20)
        self.grab("r4-granted")
        self.assertTrue(raw_call(self.main, "window.hide")["ok"])  # back to the text

        self.answer_selection()
        self.shift_enter()
        self.wait_visible(False)
        self.text_app_shows(answer)


if __name__ == "__main__":
    unittest.main()
