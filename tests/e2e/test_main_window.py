"""The configuration window in the real program: first run, the prompt
library with a shortcut recorded from real keys, settings, and the server
address, driven with real X input and checked in the store files, the
keyring, the autostart entry, the tray menu and the window's pixels."""

import http.server
import json
import os
import subprocess
import threading
import time
import unittest

from app_harness import RunningApp, raw_call, xdotool
from desktop_tools import (activate, click, click_button, keys, page_offset, secret, tray_labels, type_text,
                           WindowImage,
                           window_id, window_pixel)
from test_desktop import TextApp

ARTEFACTS = os.environ.get("QUILLO_ARTEFACTS", os.path.join(os.getcwd(), "e2e-artefacts"))
MAIN_TITLE = "^Quillo$"


def save_snapshot(wid, name):
    """The window as the X server shows it, kept as an artefact."""
    folder = os.path.join(ARTEFACTS, "program")
    os.makedirs(folder, exist_ok=True)
    WindowImage(wid).save_png(os.path.join(folder, f"{name}.png"))


class ResponsesServer:
    """A loopback Responses API that streams one fixed answer and records requests."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                outer.requests.append({"path": self.path, "auth": self.headers.get("Authorization"),
                                       "body": body})
                usage = {"input_tokens": 3, "output_tokens": 2, "total_tokens": 5}
                if body.get("stream"):
                    events = [
                        {"type": "response.output_text.delta", "delta": "LOOPBACK "},
                        {"type": "response.output_text.delta", "delta": "ANSWER"},
                        {"type": "response.completed", "response": {"usage": usage}},
                    ]
                    payload = "".join(f"data: {json.dumps(e)}\n\n" for e in events) + "data: [DONE]\n\n"
                    self.send_response(200)
                    self.send_header("Content-Type", "text/event-stream")
                else:
                    payload = json.dumps({"output": [{"type": "message", "content": [
                        {"type": "output_text", "text": "LOOPBACK ANSWER"}]}], "usage": usage})
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(payload.encode())))
                self.end_headers()
                self.wfile.write(payload.encode())

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class MainWindowTest(unittest.TestCase):
    """One program for the whole road, in the order a new user takes it."""

    @classmethod
    def setUpClass(cls):
        cls.app = RunningApp()
        cls.app.start()
        cls.main = cls.app.page("main")
        cls.prompt = cls.app.page("prompt")
        cls.wid = window_id(MAIN_TITLE)
        cls.data = os.path.join(cls.app.data_home, "app.quillo.desktop")
        cls.server = ResponsesServer()
        cls.text_app = None

    @classmethod
    def tearDownClass(cls):
        if cls.text_app:
            cls.text_app.close()
        cls.server.close()
        subprocess.run(["setxkbmap", "-layout", "us"], check=False)
        cls.app.cleanup()

    def tearDown(self):
        # What the window showed when the step ended, to look at when it failed.
        try:
            save_snapshot(self.wid, "end-" + self.id().rsplit(".", 1)[-1])
        except (OSError, RuntimeError, TimeoutError, AssertionError, subprocess.SubprocessError):
            pass

    # helpers ---------------------------------------------------------------

    def store_file(self, name):
        try:
            with open(os.path.join(self.data, name)) as f:
                return json.load(f)
        except FileNotFoundError:
            return None

    def wait_until(self, check, timeout=15, message="condition"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.1)
        self.fail(f"{message} did not hold within {timeout} s")

    def heading(self):
        return self.main.evaluate("document.querySelector('h1')?.textContent ?? null")

    def wait_heading(self, text):
        self.main.wait_for(f"document.querySelector('h1')?.textContent === {json.dumps(text)}")

    def set_theme(self, theme):
        raw_call(self.main, "event.emit", {"event": "theme-changed", "payload": {"theme": theme}})
        self.main.wait_for(f"document.documentElement.classList.contains({json.dumps(theme)})")

    def snapshot_both(self, name):
        for theme in ("light", "dark"):
            self.set_theme(theme)
            time.sleep(1)
            save_snapshot(self.wid, f"{name}-{theme}")
        self.set_theme("light")

    def type_into(self, selector, text):
        """Real typing into a field, replacing its text; waits until the page has it all
        (key events reach the page asynchronously, a click must not overtake them)."""
        click(self.main, self.wid, selector)
        self.main.evaluate(f"document.querySelector({json.dumps(selector)}).select(); 0")
        type_text(text)
        self.main.wait_for(f"document.querySelector({json.dumps(selector)}).value === {json.dumps(text)}")

    def tray(self):
        return tray_labels(self.app.proc.pid) or []

    def prompts(self):
        return (self.store_file("prompts.json") or {}).get("prompts", [])

    # the road ----------------------------------------------------------------

    def test_1_first_run_stores_the_key_in_the_keyring(self):
        self.wait_heading("Welcome to Quillo")
        width = self.main.evaluate(
            "document.querySelector('[data-testid=onboarding-card]').getBoundingClientRect().width")
        self.assertLessEqual(width, 672)
        self.snapshot_both("onboarding")
        activate(self.wid)
        self.type_into("input[type=password]", "sk-e2e-0123")
        keys("Return")  # does nothing: only the button saves
        time.sleep(0.5)
        self.assertIsNone(secret("openai", "quillo"))
        click_button(self.main, self.wid, "Continue")
        self.wait_heading("Prompts")
        self.assertEqual(self.wait_until(lambda: secret("openai", "quillo")), "sk-e2e-0123")
        self.assertEqual(self.main.evaluate(
            "document.querySelector('[data-testid=sidebar]').getBoundingClientRect().width"), 256)
        self.snapshot_both("prompts-empty")

    def record_shortcut(self, selector, combination):
        click(self.main, self.wid, selector)
        self.main.wait_for(f"document.querySelector({json.dumps(selector)}).value === 'Press keys...'")
        keys(combination)
        return self.main.wait_for(
            f"(() => {{ const v = document.querySelector({json.dumps(selector)}).value;"
            " return v !== 'Press keys...' && !document.querySelector('[data-recording]') ? v : null; })()")

    def create_prompt(self, name, text):
        click_button(self.main, self.wid, "Add Prompt")
        self.main.wait_for("document.querySelector('[role=dialog] h2')?.textContent === 'Create a new Prompt'")
        width = self.main.evaluate("document.querySelector('[data-testid=prompt-editor]').getBoundingClientRect().width")
        self.assertLessEqual(width, 42 * 16)
        self.type_into("[role=dialog] input[placeholder='e.g., Translate to English']", name)
        self.type_into("[role=dialog] textarea", text)

    def test_2_a_recorded_shortcut_fires_from_another_application(self):
        self.create_prompt("Shout", "Make it loud.")
        # Under a Russian group the K key types a Cyrillic letter; the recorder names the key.
        # xdotool is asked for the Cyrillic letter, so it presses the K key on the second group.
        subprocess.run(["setxkbmap", "-layout", "us,ru", "-option", "", "-option", "grp:caps_toggle"], check=True)
        try:
            keys("ISO_Next_Group")
            self.main.evaluate("window.__typed = []; addEventListener('keydown', e => window.__typed.push(e.key), true); 0")
            shown = self.record_shortcut("[role=dialog] input[readonly]", "ctrl+shift+Cyrillic_el")
            self.assertTrue({"л", "Л"} & set(self.main.evaluate("window.__typed")),
                            f"the second group was not active: {self.main.evaluate('window.__typed')}")
        finally:
            subprocess.run(["setxkbmap", "-layout", "us", "-option", ""], check=True)
        self.assertEqual(shown, "Ctrl + Shift + K")
        self.snapshot_both("editor")
        click_button(self.main, self.wid, "Create Prompt")
        created = self.wait_until(lambda: [p for p in self.prompts() if p["name"] == "Shout"], message="prompt saved")[0]
        self.assertEqual(created["shortcut"], "CommandOrControl+Shift+K")
        self.assertEqual(created["prompt"], "Make it loud.")
        self.wait_until(lambda: "Shout" in self.tray(), message="the tray lists the prompt")
        self.snapshot_both("prompts")

        # The road: text selected in another application, the recorded keys pressed there.
        self.prompt.evaluate(
            "window.__opened = []; (() => { const d = window.__QUILLO__.deliver;"
            " window.__QUILLO__.deliver = (k, key, j) => { if (key === 'open_prompt')"
            " window.__opened.push(JSON.parse(j).payload); return d(k, key, j); }; })(); 0")
        self.assertTrue(raw_call(self.prompt, "event.listen", {"event": "open_prompt"})["ok"])
        type(self).text_app = TextApp(self.app.env)
        self.assertTrue(self.text_app.ask("set 1 quiet words").startswith("ok"))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "ctrl+shift+k")
        opened = self.prompt.wait_for("window.__opened.length && window.__opened", 15)
        self.assertEqual(opened[0]["prompt_id"], created["id"])
        self.assertEqual(opened[0]["content"], "quiet words")
        raw_call(self.prompt, "window.hide")

    def test_3_reorder_and_delete_follow_in_the_store_and_tray(self):
        self.wait_heading("Prompts")
        # A press on the dimmed window outside the editor leaves it, unsaved.
        self.create_prompt("Dropped", "Never stored.")
        dx, dy = page_offset(self.main, self.wid)
        xdotool("mousemove", "--window", self.wid, str(dx + 12), str(dy + 12), "click", "1")
        self.main.wait_for("!document.querySelector('[role=dialog]')")
        time.sleep(0.3)
        self.assertNotIn("Dropped", [p["name"] for p in self.prompts()])
        self.create_prompt("Whisper", "Make it quiet.")
        click_button(self.main, self.wid, "Create Prompt")
        self.wait_until(lambda: [p["name"] for p in sorted(self.prompts(), key=lambda p: p["order"])] == ["Shout", "Whisper"])
        click(self.main, self.wid, "[data-testid=prompt-card]:nth-child(2) button[aria-label='Move up']")
        self.wait_until(lambda: [p["name"] for p in sorted(self.prompts(), key=lambda p: p["order"])] == ["Whisper", "Shout"],
                        message="reordered in the store")
        self.wait_until(lambda: [l for l in self.tray() if l in ("Shout", "Whisper")] == ["Whisper", "Shout"],
                        message="tray reordered")
        click(self.main, self.wid, "[data-testid=prompt-card]:nth-child(1) button[aria-label='Delete']")
        self.wait_until(lambda: [p["name"] for p in self.prompts()] == ["Shout"], message="deleted in the store")
        self.wait_until(lambda: "Shout" in self.tray() and "Whisper" not in self.tray(), message="tray follows")

    def test_4_server_address_setting(self):
        click_button(self.main, self.wid, "Settings")
        self.wait_heading("Settings")
        field = "input[aria-describedby$='-note']"
        # Refused: plain http to an address that is not this computer's loopback name.
        self.type_into(field, f"http://0.0.0.0:{self.server.port}")
        click_button(self.main, self.wid, "Test connection")
        self.main.wait_for("[...document.querySelectorAll('[role=alert]')].some(e => e.textContent.startsWith('Only https://'))")
        # Written by hand it is refused by the core too, before anything is sent.
        raw_call(self.main, "store.set", {"path": "settings.json", "key": "OPENAI_BASE_URL",
                                          "value": f"http://0.0.0.0:{self.server.port}"})
        refused = raw_call(self.main, "generate_llm", {"apiKey": "sk-e2e-0123", "model": "gpt-5-nano",
                                                       "promptTemplate": "", "text": "x"}, timeout=30)
        self.assertFalse(refused["ok"])
        self.assertIn("is refused", refused["error"])
        self.assertEqual(self.server.requests, [])

        self.type_into(field, f"http://127.0.0.1:{self.server.port}")
        click_button(self.main, self.wid, "Test connection")
        self.main.wait_for("document.querySelector('[data-testid=connection-answer]')?.textContent.includes('LOOPBACK ANSWER')", 30)
        self.assertEqual(self.store_file("settings.json")["OPENAI_BASE_URL"], f"http://127.0.0.1:{self.server.port}")

        # The prompt window's own run goes there too: the prompt's shortcut over the
        # text application opens it, and it runs the prompt at once.
        before = len(self.server.requests)
        self.assertTrue(self.text_app.ask("set 1 more words").startswith("ok"))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "ctrl+shift+k")
        self.wait_until(lambda: len(self.server.requests) > before, 30, "the prompt window's request")
        request = self.server.requests[-1]
        self.assertEqual(request["path"], "/v1/responses")
        self.assertEqual(request["auth"], "Bearer sk-e2e-0123")
        self.assertIn("more words", json.dumps(request["body"]))
        self.prompt.wait_for("document.body.innerText.includes('LOOPBACK ANSWER')", 30)
        raw_call(self.prompt, "window.hide")

    def test_5_settings_dark_autostart_key_and_clear_all(self):
        click_button(self.main, self.wid, "Settings")
        self.wait_heading("Settings")
        # A point of the window's background, between the sidebar and the column.
        dx, dy = page_offset(self.main, self.wid)
        px, py = 272 + dx, int(self.main.evaluate("innerHeight")) // 2 + dy
        self.assertGreater(sum(window_pixel(self.wid, px, py)), 3 * 200, "the light window is not light")
        # The header bar above the page, drawn by GTK, follows the page's theme.
        hx, hy = px, dy // 2
        self.assertGreater(sum(window_pixel(self.wid, hx, hy)), 3 * 180, "the light header bar is not light")
        click_button(self.main, self.wid, "Dark")
        self.main.wait_for("document.documentElement.classList.contains('dark')")
        background = self.main.evaluate("getComputedStyle(document.body).backgroundColor")
        self.assertNotIn(background, ("rgb(255, 255, 255)", "rgba(0, 0, 0, 0)"))
        time.sleep(0.5)
        self.wait_until(lambda: sum(window_pixel(self.wid, px, py)) < 3 * 60, 15, "the window painted dark")
        self.wait_until(lambda: sum(window_pixel(self.wid, hx, hy)) < 3 * 100, 15, "the header bar drawn dark")
        self.assertEqual(self.store_file("theme.json"), {"theme": "dark"})
        self.snapshot_both("settings")

        entry = os.path.join(self.app.config_home, "autostart", "app.quillo.desktop.desktop")
        self.main.wait_for("!document.querySelector(\"button[aria-label='Launch at Login']\").disabled")
        self.main.evaluate("window.__clicks = []; addEventListener('click', e => window.__clicks.push(e.target.outerHTML.slice(0, 60)), true); 0")
        click(self.main, self.wid, "button[aria-label='Launch at Login']")
        self.main.wait_for("window.__clicks.length")
        self.wait_until(lambda: os.path.exists(entry), message="autostart entry written")
        self.main.wait_for("document.querySelector(\"button[aria-label='Launch at Login']\").dataset.state === 'checked'")
        click(self.main, self.wid, "button[aria-label='Launch at Login']")
        self.wait_until(lambda: not os.path.exists(entry), message="autostart entry removed")

        click_button(self.main, self.wid, "Delete API Key")
        self.wait_heading("Welcome to Quillo")
        self.assertIsNone(secret("openai", "quillo"))
        self.type_into("input[type=password]", "sk-e2e-again")
        click_button(self.main, self.wid, "Continue")
        self.wait_heading("Prompts")

        click_button(self.main, self.wid, "Settings")
        self.wait_heading("Settings")
        self.main.evaluate("window.__before_reload = true; 0")
        click_button(self.main, self.wid, "Clear All Data")
        click_button(self.main, self.wid, "Yes, Clear All Data")
        self.main.wait_for("!window.__before_reload && document.querySelector('h1')?.textContent === 'Welcome to Quillo'", 30)
        self.assertEqual(self.prompts(), [])
        self.assertEqual(self.store_file("theme.json"), {"theme": "system"})
        self.assertEqual(self.store_file("global-shortcut.json") or {}, {})
        self.assertEqual(self.store_file("settings.json"), {
            "SHOW_DIFF": True, "OPENAI_STREAMING_ENABLED": True, "BETA_CHANNEL_ENABLED": False,
            "OPENAI_BASE_URL": "https://api.openai.com"})
        self.assertIsNone(secret("openai", "quillo"))
        self.wait_until(lambda: "Shout" not in self.tray(), message="tray emptied")


class RecordingTest(unittest.TestCase):
    """Recording shortcuts in the real program with real key presses: a
    combination the program already holds is recorded instead of fired (and
    refused for a second prompt, which keeps its shortcut), the Super key is a
    modifier, and a recorder left without ending gives the shortcuts back."""

    HELD = {"id": "p-held", "name": "Shout", "prompt": "Make it loud.", "order": 0,
            "shortcut": "CommandOrControl+Shift+K", "provider": "openai", "model": "gpt-5-nano",
            "showDiff": False, "useSelectedText": True, "createdAt": 1, "updatedAt": 1}
    OTHER = dict(HELD, id="p-other", name="Whisper", order=1, shortcut="Alt+Shift+W")

    def setUp(self):
        self.app = RunningApp()
        self.addCleanup(self.app.cleanup)
        self.data = os.path.join(self.app.data_home, "app.quillo.desktop")
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.data, "prompts.json"), "w") as f:
            json.dump({"prompts": [self.HELD, self.OTHER]}, f)
        self.app.start()
        self.main = self.app.page("main")
        self.prompt = self.app.page("prompt")
        self.assertTrue(raw_call(self.main, "keyring.set_password",
                                 {"service": "openai", "account": "quillo", "password": "sk-rec"})["ok"])
        self.addCleanup(subprocess.run, ["secret-tool", "clear", "service", "openai", "account", "quillo"],
                        timeout=30, env=self.app.env)
        self.main.evaluate("location.reload(), 0")
        self.main = self.app.reconnect("main")
        self.main.wait_for("document.querySelectorAll('[data-testid=prompt-card]').length === 2", 20)
        self.wid = window_id(MAIN_TITLE)
        # Every open request the prompt window gets, whatever its screen does with it.
        self.prompt.evaluate(
            "window.__opened = []; (() => { const d = window.__QUILLO__.deliver;"
            " window.__QUILLO__.deliver = (k, key, j) => { if (key === 'open_prompt')"
            " window.__opened.push(JSON.parse(j).payload); return d(k, key, j); }; })(); 0")
        self.text_app = TextApp(self.app.env)
        self.addCleanup(self.text_app.close)

    def stored(self, name):
        with open(os.path.join(self.data, name)) as f:
            return json.load(f)

    def opened(self):
        return self.prompt.evaluate("window.__opened")

    def record(self, selector, combination):
        click(self.main, self.wid, selector)
        self.main.wait_for(f"document.querySelector({json.dumps(selector)}).value === 'Press keys...'")
        keys(combination)
        return self.main.wait_for(
            f"(() => {{ const v = document.querySelector({json.dumps(selector)}).value;"
            " return v !== 'Press keys...' && !document.querySelector('[data-recording]') ? v : null; })()")

    def fires_from_the_other_application(self, combination, count):
        """The combination pressed in the fixture application opens the prompt window."""
        self.assertTrue(self.text_app.ask("set 1 quiet words").startswith("ok"))
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", combination)
        return self.prompt.wait_for(f"window.__opened.length >= {count} && window.__opened", 15)

    def test_a_held_combination_is_recorded_not_fired_and_refused_for_another_prompt(self):
        click(self.main, self.wid, "[data-prompt-id=p-other]")
        self.main.wait_for("document.querySelector('[role=dialog] h2')?.textContent === 'Edit Prompt'")
        shown = self.record("[role=dialog] input[readonly]", "ctrl+shift+k")
        # The recorder got the keys: no open flow ran, so no copy keystroke
        # reached it ("Ctrl + C" was what it recorded before).
        self.assertEqual(shown, "Ctrl + Shift + K")
        time.sleep(0.5)
        self.assertEqual(self.opened(), [])
        self.assertNotIn("we found the prompt window", self.app.stdout())
        click_button(self.main, self.wid, "Update Prompt")
        toast = self.main.wait_for(
            "[...document.querySelectorAll('[data-sonner-toast]')].map(t => t.textContent)"
            ".find(t => t.includes('shortcut')) ?? null", 15)
        self.assertIn("kept its old shortcut: Shortcut CommandOrControl+Shift+K is already registered", toast)
        other = [p for p in self.stored("prompts.json")["prompts"] if p["id"] == "p-other"][0]
        self.assertEqual(other["shortcut"], "Alt+Shift+W")
        # Both prompts' shortcuts still work once the recording is over.
        self.assertEqual(self.fires_from_the_other_application("ctrl+shift+k", 1)[0]["prompt_id"], "p-held")
        raw_call(self.prompt, "window.hide")
        self.assertEqual(self.fires_from_the_other_application("alt+shift+w", 2)[1]["prompt_id"], "p-other")
        raw_call(self.prompt, "window.hide")

    def test_super_k_is_recorded_as_super_and_opens_the_window(self):
        click_button(self.main, self.wid, "Settings")
        self.main.wait_for("document.querySelector('h1')?.textContent === 'Settings'")
        field = "input[readonly][placeholder='Click to set shortcut']"
        self.main.wait_for(f"!!document.querySelector({json.dumps(field)})")
        self.assertEqual(self.record(field, "super+k"), "Super + K")
        self.assertEqual(self.wait_for_file("global-shortcut.json"), {"shortcut": "Super+K"})
        self.assertEqual(self.main.evaluate(
            "[...document.querySelectorAll('[role=alert]')].map(e => e.textContent)"), [])
        opened = self.fires_from_the_other_application("super+k", 1)
        self.assertEqual(opened[0], {"prompt_id": "", "source": "manual", "content": "quiet words"})
        raw_call(self.prompt, "window.hide")

    def wait_for_file(self, name, timeout=15):
        deadline = time.monotonic() + timeout
        while True:
            try:
                content = self.stored(name)
                if content.get("shortcut"):
                    return content
            except (FileNotFoundError, json.JSONDecodeError):
                pass
            if time.monotonic() > deadline:
                self.fail(f"{name} was not written")
            time.sleep(0.1)

    def test_a_recorder_left_recording_gives_the_shortcuts_back(self):
        field = "[role=dialog] input[readonly]"
        # The hidden window last: nothing here shows it again.
        for count, leave in enumerate(("page reloaded", "focus lost", "window hidden"), start=1):
            with self.subTest(leave=leave):
                activate(self.wid)
                # The editor left open when the focus went elsewhere is closed
                # first: it covers the card (a click there lands on its overlay).
                if self.main.evaluate("!!document.querySelector('[role=dialog]')"):
                    click_button(self.main, self.wid, "Close")
                    self.main.wait_for("!document.querySelector('[role=dialog]')")
                click(self.main, self.wid, "[data-prompt-id=p-other]")
                self.main.wait_for("document.querySelector('[role=dialog] h2')?.textContent === 'Edit Prompt'")
                click(self.main, self.wid, field)
                self.main.wait_for(f"document.querySelector({json.dumps(field)}).value === 'Press keys...'")
                if leave == "page reloaded":
                    self.main.evaluate("location.reload(), 0")
                    self.main = self.app.reconnect("main")
                    self.main.wait_for("document.querySelectorAll('[data-testid=prompt-card]').length === 2", 20)
                elif leave == "window hidden":
                    self.assertTrue(raw_call(self.main, "window.hide")["ok"])
                # "focus lost": the keys go to the other application below.
                self.assertEqual(self.fires_from_the_other_application("ctrl+shift+k", count)[-1]["prompt_id"],
                                 "p-held")
                raw_call(self.prompt, "window.hide")
                self.prompt.wait_for("document.visibilityState === 'hidden'", 15)


if __name__ == "__main__":
    unittest.main()
