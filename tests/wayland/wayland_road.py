"""The road every Wayland desktop's test takes: the selection in a Wayland
GTK application, the key the user bound in the desktop as
`quillo --open-prompt --prompt ID`, the streamed answer, Shift+Enter, and
the answer pasted back. Each compositor's test says how keys are typed
there and how its screen is seen."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))

from app_harness import BINARY, raw_call  # noqa: E402
from responses_server import delta_events  # noqa: E402
from test_prompt_window import PromptWindowTest, pieces  # noqa: E402

SELECTED = "Their going to the park, déjà vu ✓"
DELTAS = ["They're going", " to the park,", " déjà vu ✓"]


class WaylandRoadTest(PromptWindowTest):
    """The prompt window's test rig (its prompts, the scripted server, the
    text application) on the compositor that scripts/with-wayland.sh runs."""

    compositor = None

    def setUp(self):
        self.assertEqual(os.environ.get("QUILLO_WAYLAND_COMPOSITOR"), self.compositor,
                         f"run under scripts/with-wayland.sh {self.compositor}")
        super().setUp()

    # -- what differs between compositors -------------------------------------

    def user_input(self):
        """A key the focused application receives and that types nothing."""
        raise NotImplementedError

    def shift_enter(self):
        raise NotImplementedError

    def grab(self, name):
        """The screen as the compositor shows it, kept as an artefact."""
        raise NotImplementedError

    def check_shown(self, shot):
        """What the screen with the answer must show on this compositor."""

    # -- the road ---------------------------------------------------------------

    def wait_until(self, ask, expected, timeout=10):
        deadline = time.monotonic() + timeout
        got = None
        while time.monotonic() < deadline:
            got = self.text_app.ask(ask)
            if got == expected:
                return
            time.sleep(0.1)
        self.assertEqual(got, expected)

    def select(self, text):
        """Selects in the text application as a user would: the compositor
        offers a selection only from a client that had input."""
        self.wait_until("active", "active 1")
        self.user_input()
        self.assertEqual(self.text_app.ask(f"set 1 {text}"), "ok")

    def open_prompt(self, *args):
        done = subprocess.run([BINARY, "--open-prompt", *args], env=self.app.env, capture_output=True,
                              text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)

    def allowed_to_send_keys(self):
        return raw_call(self.main, "permissions.check_accessibility")["value"]

    def answer_selection(self, before_opening=lambda: None):
        """Selects, opens the prompt by its bound command and waits for the
        whole streamed answer."""
        self.server.stream(pieces(delta_events(DELTAS), 11, 0.03))
        self.select(SELECTED)
        before_opening()
        self.open_prompt("--prompt", "Fix grammar")  # by its name, as the README shows
        self.wait_visible()
        self.wait_status("Ready to copy")

    def road(self):
        """Captures PRIMARY, streams, and pastes back on Shift+Enter."""
        answer = "".join(DELTAS)

        def selected():
            self.assertEqual(self.text_app.ask("clip the user's own clipboard"), "ok")
            self.grab("1-text-app-with-selection")

        self.answer_selection(selected)
        self.assertEqual(self.text_of("[data-testid=answer]"), answer)
        self.assertIn(SELECTED, self.server.requests[0]["body"]["input"])
        # The capture read PRIMARY: the user's clipboard was never touched.
        self.assertEqual(raw_call(self.prompt, "clipboard.read_text")["value"], "the user's own clipboard")
        self.check_shown(self.grab("2-prompt-window-answer"))

        self.shift_enter()
        self.wait_visible(False)
        self.text_app_shows(answer)
        self.text_app_active()
        self.grab("3-answer-pasted")
