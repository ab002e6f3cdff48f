"""The whole road on a wlroots compositor (headless sway, run by
scripts/with-wayland.sh): the key bound in sway's configuration, the window
centred on the output by layer-shell, and the answer pasted back through the
virtual keyboard; the Shortcuts card's advice for sway and for GNOME."""

import os
import subprocess
import time
import unittest

from wayland_road import WaylandRoadTest  # first: it finds the e2e harness

from app_harness import BINARY, RunningApp, raw_call  # noqa: E402

ARTEFACTS = os.path.join(os.environ.get("QUILLO_ARTEFACTS", "wayland-artefacts"), "sway")
OUTPUT = (1280, 720)  # the headless output scripts/with-wayland.sh configures
PROMPT_SIZE = (700, 450)


def grab(name):
    """The output as the compositor shows it: a PNG artefact to look at, and
    the pixels (width, height, RGB bytes)."""
    os.makedirs(ARTEFACTS, exist_ok=True)
    subprocess.run(["grim", os.path.join(ARTEFACTS, f"{name}.png")], check=True)
    ppm = subprocess.run(["grim", "-t", "ppm", "-"], check=True, capture_output=True).stdout
    parts = ppm.split(b"\n", 3)  # P6, "w h", max, pixels
    width, height = (int(v) for v in parts[1].split())
    return width, height, parts[3]


def box_of_colour(shot, colour):
    """The bounding box (x, y, width, height) of the pixels of exactly `colour`."""
    width, height, pixels = shot
    want = bytes(colour)
    xs, ys = [], []
    row = width * 3
    for y in range(height):
        line = pixels[y * row:(y + 1) * row]
        hits = [x for x in range(width) if line[x * 3:x * 3 + 3] == want]
        if hits:
            ys.append(y)
            xs += [hits[0], hits[-1]]
    if not ys:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


# The "Copy & close" button: where the page lays it out, and its colour.
COPY_BUTTON = """(() => {
  const b = Array.from(document.querySelectorAll('button')).find(e => e.textContent.trim() === 'Copy & close');
  const r = b.getBoundingClientRect();
  // The colour in sRGB bytes, whatever colour space the style names.
  const c = document.createElement('canvas').getContext('2d');
  c.fillStyle = getComputedStyle(b).backgroundColor;
  c.fillRect(0, 0, 1, 1);
  return {x: r.x, y: r.y, width: r.width, height: r.height, inner: [innerWidth, innerHeight],
          colour: Array.from(c.getImageData(0, 0, 1, 1).data.slice(0, 3))};
})()"""


class SwayRoadTest(WaylandRoadTest):
    compositor = "sway"

    def setUp(self):
        super().setUp()
        # Out of the way: sway tiles the text application over the whole
        # output, and only the prompt window changes the screen.
        self.assertTrue(raw_call(self.main, "window.hide")["ok"])

    def user_input(self):
        subprocess.run(["wtype", "-k", "Shift_L"], check=True, timeout=10)

    def shift_enter(self):
        subprocess.run(["wtype", "-M", "shift", "-k", "Return", "-m", "shift"], check=True, timeout=10)

    def grab(self, name):
        return grab(name)

    def check_shown(self, shown):
        """Centred on the output by the compositor: the page's button is on
        the screen where the window's origin plus its place in the page say."""
        button = self.prompt.evaluate(COPY_BUTTON)
        self.assertEqual(button["inner"], list(PROMPT_SIZE))
        box = box_of_colour(shown, button["colour"])
        self.assertIsNotNone(box, f"the prompt window is not on the screen: no pixel of {button}")
        origin = (box[0] - button["x"], box[1] - button["y"])
        centred = ((OUTPUT[0] - PROMPT_SIZE[0]) / 2, (OUTPUT[1] - PROMPT_SIZE[1]) / 2)
        self.assertLessEqual(abs(origin[0] - centred[0]), 2, f"{origin} against {centred}")
        self.assertLessEqual(abs(origin[1] - centred[1]), 2, f"{origin} against {centred}")
        self.assertLessEqual(abs(box[2] - button["width"]), 2, f"{box} against {button}")

    def test_bound_command_captures_primary_streams_and_shift_enter_pastes_back(self):
        self.road()

    def test_the_shortcut_card_gives_the_line_to_bind(self):
        """Keys cannot be taken on sway: Settings says what to add to the
        configuration for the universal shortcut the rig stores."""
        # A second launch shows the running instance's main window.
        shown = subprocess.run([BINARY], env=self.app.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.main.wait_for("document.visibilityState === 'visible'", 20)
        self.main.evaluate("[...document.querySelectorAll('a,button')]"
                           ".find(e => e.textContent.trim() === 'Settings').click(); 0")
        line = f"bindsym Mod1+Shift+q exec {os.path.realpath(BINARY)} --open-prompt"
        self.main.wait_for(f"document.querySelector('[data-testid=desktop-binding]')?.textContent.includes({line!r})", 20)
        self.main.evaluate("document.querySelector('[data-testid=desktop-binding]').scrollIntoView(); 0")
        time.sleep(0.5)  # the card painted, for the artefact
        grab("settings-shortcut-binding")

    def test_nothing_selected_opens_with_the_clipboard_text(self):
        self.select("")  # an empty text: no selection
        self.assertEqual(self.text_app.ask("clip from the clipboard"), "ok")
        self.open_prompt()  # the universal shortcut's command
        self.wait_visible()
        self.prompt.wait_for(
            "document.activeElement?.getAttribute('aria-label') === 'Text'"
            " && document.activeElement.value === 'from the clipboard'", 15)
        grab("4-input-screen-from-clipboard")


class GnomeCustomShortcutTest(unittest.TestCase):
    """A GNOME session (as the session names itself) with no shortcut
    service: the Settings card adds the universal shortcut to GNOME's own
    custom shortcuts, which GNOME's settings then hold (real dconf)."""

    KEYS = "org.gnome.settings-daemon.plugins.media-keys"

    def gsettings(self, *args):
        # dconf's service writes where the session's bus started it: read
        # with the session's environment, not the program's private one.
        done = subprocess.run(["gsettings", *args], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def test_the_card_adds_the_key_to_gnome_custom_shortcuts(self):
        app = RunningApp(extra_env={"XDG_CURRENT_DESKTOP": "ubuntu:GNOME"})
        self.addCleanup(app.cleanup)
        data = os.path.join(app.data_home, "app.quillo.desktop")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "global-shortcut.json"), "w") as f:
            f.write('{"shortcut": "Alt+Shift+Q"}')
        app.start()
        main = app.page("main")
        # With a key stored the window opens on its pages, not onboarding.
        self.assertTrue(raw_call(main, "keyring.set_password",
                                 {"service": "openai", "account": "quillo", "password": "sk-e2e"})["ok"])
        main.evaluate("window.__before_reload = true; location.reload(); 0")
        settings = "[...document.querySelectorAll('a,button')].find(e => e.textContent.trim() === 'Settings')"
        main.wait_for(f"!window.__before_reload && !!{settings}", 30)
        main.evaluate("[...document.querySelectorAll('a,button')]"
                      ".find(e => e.textContent.trim() === 'Settings').click(); 0")
        add = "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Add to GNOME Shortcuts')"
        main.wait_for(f"!!{add}", 20)
        main.evaluate(f"{add}.scrollIntoView({{block: 'center'}}); {add}.click(); 0")
        main.wait_for("!!document.querySelector('[data-testid=desktop-shortcut-added]')", 20)
        time.sleep(0.5)  # the card painted, for the artefact
        grab("settings-gnome-shortcut-added")

        path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quillo-open-prompt/"
        self.assertIn(f"'{path}'", self.gsettings("get", self.KEYS, "custom-keybindings"))
        entry = f"{self.KEYS}.custom-keybinding:{path}"
        self.assertEqual(self.gsettings("get", entry, "binding"), "'<Alt><Shift>q'")
        self.assertEqual(self.gsettings("get", entry, "command"),
                         f"'{os.path.realpath(BINARY)} --open-prompt'")
        self.assertEqual(self.gsettings("get", entry, "name"), "'Quillo'")


class CommandLineTest(unittest.TestCase):
    """What the program says about a session or a command it cannot take,
    before it touches any display."""

    def test_refusals_name_the_problem(self):
        cases = [
            ({"QUILLO_SESSION": "mir"}, [], 'QUILLO_SESSION must be "x11" or "wayland", not "mir"'),
            ({}, ["--prompt", "p-fix"], "--prompt goes with --open-prompt"),
            ({}, ["--open-prompt", "--prompt"], "--prompt needs a prompt id"),
        ]
        for env, args, message in cases:
            with self.subTest(message):
                done = subprocess.run([BINARY, *args], env={**os.environ, **env}, capture_output=True,
                                      text=True, timeout=30)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)


if __name__ == "__main__":
    unittest.main()
