"""The prompt window in the real program: shortcuts pressed with real X key
events, the selection of the fixture text application, a scripted loopback
Responses server, and the answer copied or pasted back."""

import json
import os
import signal
import subprocess
import time
import unittest

from app_harness import BINARY, RunningApp, TextApp, raw_call, xdotool
from responses_server import ResponsesServer, delta_events, one_shot_body

ARTEFACTS = os.path.join(os.environ.get("QUILLO_ARTEFACTS", "e2e-artefacts"), "prompt-window")

PROMPTS = [
    {"id": "p-fix", "name": "Fix grammar", "prompt": "Fix the grammar.", "order": 0, "shortcut": "Alt+Shift+G",
     "provider": "openai", "model": "gpt-5-nano", "showDiff": False, "useSelectedText": True,
     "createdAt": 1, "updatedAt": 1},
    {"id": "p-short", "name": "Make it shorter", "prompt": "Shorten.", "order": 1, "shortcut": None,
     "provider": "openai", "model": "gpt-4.1", "showDiff": True, "useSelectedText": True,
     "createdAt": 2, "updatedAt": 2},
]
PROMPT_SHORTCUT = "alt+shift+g"
GLOBAL_SHORTCUT = "alt+shift+q"

# Watches the status line from the first frame on, so every label it shows is seen.
WATCH_STATUS = """(() => {
  window.__statuses = [];
  new MutationObserver(() => {
    const now = document.querySelector('[data-testid=status]')?.textContent;
    if (now && now !== window.__statuses.at(-1)) window.__statuses.push(now);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
})(); 0"""


def pieces(data, size, pause):
    """The bytes cut every `size` bytes (mid-character too), each after `pause` seconds."""
    return [(data[i:i + size], pause) for i in range(0, len(data), size)]


class PromptWindowTest(unittest.TestCase):
    streaming = True
    theme = "light"

    def setUp(self):
        self.server = ResponsesServer()
        self.addCleanup(self.server.close)
        self.app = RunningApp(extra_env={"QUILLO_OPENAI_BASE_URL": self.server.url})
        self.addCleanup(self.app.cleanup)
        data = os.path.join(self.app.data_home, "app.quillo.desktop")
        os.makedirs(data, exist_ok=True)
        self.data_dir = data
        files = {
            "prompts.json": {"prompts": PROMPTS},
            "global-shortcut.json": {"shortcut": "Alt+Shift+Q"},
            "settings.json": {"OPENAI_STREAMING_ENABLED": self.streaming},
            "theme.json": {"theme": self.theme},
        }
        for name, content in files.items():
            with open(os.path.join(data, name), "w") as f:
                json.dump(content, f)
        self.app.start()
        self.main = self.app.page("main")
        self.prompt = self.app.page("prompt")
        reply = raw_call(self.main, "keyring.set_password",
                         {"service": "openai", "account": "quillo", "password": "sk-e2e"})
        self.assertTrue(reply["ok"], reply)
        self.prompt.evaluate(WATCH_STATUS)
        self.before_text_app()
        self.text_app = TextApp(self.app.env)
        self.addCleanup(self.text_app.close)

    def before_text_app(self):
        """What a desktop asks of the program at its start, answered before
        another application takes the focus."""

    # -- helpers ---------------------------------------------------------------

    def select_in_text_app(self, text):
        self.assertTrue(self.text_app.ask(f"set 1 {text}").startswith("ok"))
        time.sleep(0.3)

    def press(self, keys):
        xdotool("key", "--clearmodifiers", keys)

    def wait_visible(self, visible=True, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if raw_call(self.prompt, "window.is_visible")["value"] is visible:
                return
            time.sleep(0.1)
        self.fail(f"the prompt window did not become {'visible' if visible else 'hidden'}")

    def text_of(self, selector):
        return self.prompt.evaluate(f"document.querySelector({json.dumps(selector)})?.textContent ?? null")

    def wait_status(self, label, timeout=20):
        return self.prompt.wait_for(
            f"document.querySelector('[data-testid=status]')?.textContent === {json.dumps(label)}", timeout)

    def text_app_shows(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        got = None
        while time.monotonic() < deadline:
            got = self.text_app.ask("get 1")
            if got == f"text {text}":
                return
            time.sleep(0.2)
        self.assertEqual(got, f"text {text}")

    def text_app_active(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.text_app.ask("active") == "active 1":
                return
            time.sleep(0.1)
        self.fail("the focus did not come back to the text application")

    def screenshot(self, name):
        os.makedirs(ARTEFACTS, exist_ok=True)
        path = self.prompt.screenshot(os.path.join(ARTEFACTS, f"{name}.png"))
        print(f"screenshot: {path}")
        return path

    def rect(self, selector):
        return self.prompt.evaluate(
            f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
            " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()")


class StreamingRoadTest(PromptWindowTest):
    def test_shortcut_streams_the_answer_and_shift_enter_pastes_it_back(self):
        selected = "Ihre Straße ist schön, déjà vu ✓"
        deltas = ["Ihre Straße", " ist ", "sehr schön", ", déjà vu ✓"]
        answer = "".join(deltas)
        # Eleven bytes at a time: lines and multi-byte characters are cut apart.
        self.server.stream(pieces(delta_events(deltas), 11, 0.04))
        self.select_in_text_app(selected)
        xdotool("mousemove", "400", "300")
        self.press(PROMPT_SHORTCUT)

        self.wait_visible()
        self.wait_status("Ready to copy")
        self.assertEqual(self.prompt.evaluate("window.__statuses"), ["Running…", "Streaming…", "Ready to copy"])
        self.assertEqual(self.text_of("[data-testid=result-title]"), "Fix grammar")
        self.assertEqual(self.text_of("[data-testid=answer]"), answer)
        self.assertRegex(self.text_of("[data-testid=stats]"), r"^12 tokens · \d+\.\ds$")

        request = self.server.requests[0]
        self.assertEqual(request["path"], "/v1/responses")
        self.assertEqual(request["headers"]["Authorization"], "Bearer sk-e2e")
        self.assertEqual(request["body"]["model"], "gpt-5-nano")
        self.assertIn("Fix the grammar.", request["body"]["input"])
        self.assertIn(selected, request["body"]["input"])

        self.press("shift+Return")
        self.wait_visible(False)
        self.text_app_shows(answer)
        self.text_app_active()

    def test_the_open_prompt_command_runs_the_shortcut_s_road(self):
        # A key bound in the desktop's settings runs the command: a second
        # process that hands the request to this one and ends.
        self.server.stream(pieces(delta_events(["Fixed", " text"]), 16, 0.01))
        self.select_in_text_app("Fix this text")
        done = subprocess.run([BINARY, "--open-prompt", "--prompt", "p-fix"], env=self.app.env,
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.wait_status("Ready to copy")
        self.assertIn("Fix this text", self.server.requests[0]["body"]["input"])
        self.press("shift+Return")
        self.wait_visible(False)
        self.text_app_shows("Fixed text")
        self.text_app_active()

    def test_escape_while_streaming_closes_the_connection_hides_and_gives_the_focus_back(self):
        self.server.stream(pieces(delta_events(["Half"])[:60], 60, 0.0), hold=True)
        self.select_in_text_app("Some text")
        self.press(PROMPT_SHORTCUT)
        self.wait_status("Streaming…")
        self.press("Escape")
        self.assertTrue(self.server.closed_by_client.wait(10), "the server still had the connection")
        self.wait_visible(False)
        self.text_app_active()

    def test_global_shortcut_input_screen_ctrl_digit_ctrl_enter_then_enter_copies(self):
        self.select_in_text_app("from the selection")
        self.press(GLOBAL_SHORTCUT)
        self.wait_visible()
        self.prompt.wait_for("document.activeElement?.getAttribute('aria-label') === 'Text'")
        self.assertEqual(self.prompt.evaluate("document.activeElement.value"), "from the selection")

        self.press("ctrl+a")
        xdotool("type", "--delay", "20", "Please shorten this long sentence")
        self.prompt.wait_for("document.activeElement.value === 'Please shorten this long sentence'")
        self.press("ctrl+2")
        self.prompt.wait_for("document.querySelector('button[aria-label=Prompt]').textContent === 'Make it shorter'")

        self.server.stream(pieces(delta_events(["Shorten", " this"]), 40, 0.02))
        self.press("ctrl+Return")
        self.wait_status("Ready to copy")
        body = self.server.requests[0]["body"]
        self.assertEqual(body["model"], "gpt-4.1")
        self.assertIn("Shorten.", body["input"])
        self.assertIn("Please shorten this long sentence", body["input"])

        self.press("Return")
        self.wait_visible(False)
        self.assertEqual(raw_call(self.prompt, "clipboard.read_text")["value"], "Shorten this")

    def test_show_diff_marks_words_and_is_stored_with_the_prompt(self):
        self.server.stream(pieces(delta_events(["They're going ", "to the park"]), 64, 0.01))
        self.select_in_text_app("Their going to the park")
        self.press(PROMPT_SHORTCUT)
        self.wait_status("Ready to copy")
        self.prompt.evaluate("document.querySelector('[role=switch]').click(); 0")
        self.prompt.wait_for("!!document.querySelector('[data-testid=comparison]')")
        pieces_shown = self.prompt.evaluate(
            "Array.from(document.querySelectorAll('[data-diff]'), e => [e.dataset.diff, e.textContent])")
        self.assertIn(["removed", "Their"], pieces_shown)
        self.assertIn("They're", "".join(t for kind, t in pieces_shown if kind == "added"))
        self.assertIn(["same", " going to the park"], pieces_shown)

        deadline = time.monotonic() + 10
        stored = None
        while time.monotonic() < deadline:
            with open(os.path.join(self.data_dir, "prompts.json")) as f:
                stored = {p["id"]: p["showDiff"] for p in json.load(f)["prompts"]}
            if stored["p-fix"] is True:
                break
            time.sleep(0.2)
        self.assertEqual(stored, {"p-fix": True, "p-short": True})


class OneShotRoadTest(PromptWindowTest):
    streaming = False

    def test_with_streaming_off_the_spinner_shows_until_the_whole_answer_arrives(self):
        self.server.one_shot(one_shot_body("Fixed in one piece"), delay=1.5)
        self.select_in_text_app("Fixd in one peice")
        self.press(PROMPT_SHORTCUT)
        self.prompt.wait_for("document.querySelector('main')?.textContent.includes('Generating response…')")
        self.assertTrue(self.prompt.evaluate("!!document.querySelector('[role=status][aria-label=Loading]')"))
        self.wait_status("Ready to copy")
        self.assertEqual(self.text_of("[data-testid=answer]"), "Fixed in one piece")
        self.assertFalse(self.server.requests[0]["body"]["stream"])


class FailureRoadTest(PromptWindowTest):
    def test_a_refused_stream_falls_back_with_the_notice_above_the_answer(self):
        self.server.stream([(b'{"error":"streaming is not available for this organisation"}', 0)], status=403)
        self.server.one_shot(one_shot_body("The answer after all"))
        self.select_in_text_app("Some text")
        self.press(PROMPT_SHORTCUT)
        self.wait_status("Ready to copy")
        order = self.prompt.evaluate(
            "Array.from(document.querySelectorAll('[role=note], [data-testid=answer]'), e => e.textContent)")
        self.assertEqual(order, ["Streaming was unavailable. Switched to standard response.", "The answer after all"])
        self.assertEqual([r["body"]["stream"] for r in self.server.requests], [True, False])

    def test_a_401_shows_the_red_box_with_the_core_text(self):
        self.server.stream([(b'{"error":{"message":"Incorrect API key provided"}}', 0)], status=401)
        self.select_in_text_app("Some text")
        self.press(PROMPT_SHORTCUT)
        self.wait_status("Error")
        alert = self.text_of("[role=alert]")
        self.assertEqual(alert, 'Something went wrongAPI error (401 Unauthorized): '
                                '{"error":{"message":"Incorrect API key provided"}}')
        self.assertEqual(len(self.server.requests), 1)


class LooksTest(PromptWindowTest):
    """Screenshots of both screens in light and dark, with the geometry and
    colours that make them right."""

    def test_input_and_result_screens_in_light_and_dark(self):
        for theme in ("light", "dark"):
            # What the settings page does: store the theme, then tell every window.
            for cmd, args in (("store.load", {"path": "theme.json"}),
                              ("store.set", {"path": "theme.json", "key": "theme", "value": theme}),
                              ("store.save", {"path": "theme.json"}),
                              ("event.emit", {"event": "theme-changed", "payload": {"theme": theme}})):
                self.assertTrue(raw_call(self.main, cmd, args)["ok"], cmd)
            self.prompt.wait_for(f"document.documentElement.classList.contains('{theme}')")

            self.select_in_text_app("Their going to the park tomorow.")
            self.press(GLOBAL_SHORTCUT)
            self.wait_visible()
            self.prompt.wait_for("document.activeElement?.getAttribute('aria-label') === 'Text'")
            self.assertGreaterEqual(self.rect("textarea")["height"], 200)
            self.assertEqual(self.rect("button[aria-label=Prompt]")["width"], 200)
            background = self.prompt.evaluate("getComputedStyle(document.body).backgroundColor")
            self.assertEqual(background, "oklch(1 0 0)" if theme == "light" else "oklch(0.145 0 0)")
            self.screenshot(f"input-{theme}")

            self.press("ctrl+2")
            self.server.stream(pieces(delta_events(["They're going to the park tomorrow."]), 32, 0.01))
            self.press("ctrl+Return")
            self.wait_status("Ready to copy")
            self.prompt.wait_for("!!document.querySelector('[data-testid=comparison]')")
            colours = self.prompt.evaluate(
                "Object.fromEntries(['added', 'removed'].map(k => { const s = getComputedStyle("
                "document.querySelector(`[data-diff=${k}]`)); return [k, [s.color, s.backgroundColor]]; }))")
            for kind, hue in (("added", "green"), ("removed", "red")):
                color, background = colours[kind]
                self.assertEqual(dominant(color), hue, f"{kind} text in {theme}: {color}")
                self.assertEqual(dominant(background), hue, f"{kind} background in {theme}: {background}")
            self.screenshot(f"result-{theme}")
            self.press("Escape")
            self.wait_visible(False)


def dominant(color):
    """Red, green or other, from a computed colour (rgb, oklch with its hue, or
    oklab with its green-red axis, as colour mixes compute)."""
    if color.startswith("rgb"):
        r, g, b = (float(x) for x in color[color.index("(") + 1:].replace(")", "").split(",")[:3])
        return "green" if g > max(r, b) else "red" if r > max(g, b) else "other"
    if color.startswith("oklch"):
        hue = float(color[color.index("(") + 1:].replace(")", "").split("/")[0].split()[2])
        return "green" if 100 <= hue <= 170 else "red" if hue <= 40 or hue >= 340 else "other"
    if color.startswith("oklab"):
        a, b = (float(x) for x in color[color.index("(") + 1:].replace(")", "").split("/")[0].split()[1:3])
        return "green" if a < -abs(b) / 2 else "red" if a > abs(b) / 2 else "other"
    return "other"

class PromptListAndReloadTest(PromptWindowTest):
    def kill_web_processes(self):
        pids = self.app.web_processes()
        self.assertGreaterEqual(len(pids), 1, "no web process found under the program")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        deadline = time.monotonic() + 10
        while set(pids) & set(self.app.web_processes()) and time.monotonic() < deadline:
            time.sleep(0.05)

    def stored_prompts(self):
        with open(os.path.join(self.data_dir, "prompts.json")) as f:
            return {p["id"]: p for p in json.load(f)["prompts"]}

    def test_a_reloaded_prompt_page_does_not_send_the_last_request_again(self):
        self.server.stream(pieces(delta_events(["Fixed"]), 64, 0.01))
        self.select_in_text_app("Fixd")
        self.press(PROMPT_SHORTCUT)
        self.wait_status("Ready to copy")
        self.press("Escape")
        self.wait_visible(False)
        self.assertEqual(len(self.server.requests), 1)

        self.kill_web_processes()
        prompt = self.app.reconnect("prompt")
        # The new document is up and listening; a replayed request would
        # reach the server within moments of its first read of the list.
        prompt.wait_for("document.readyState === 'complete' && !!window.__QUILLO__")
        time.sleep(3)
        self.assertEqual(len(self.server.requests), 1, "the reloaded page sent the last request again")
        self.assertFalse(raw_call(prompt, "window.is_visible")["value"])

    def test_changes_made_together_in_both_windows_all_land(self):
        # The main window reads its key again, to show its prompt list.
        self.main.evaluate("location.reload(); 0")
        main = self.app.reconnect("main")
        main.wait_for("document.querySelectorAll('[data-testid=prompt-card]').length === 2", 20)
        # The main window's write of the list is held after its read, while
        # the prompt window changes the same list: the overlap a slow
        # machine gives by chance, made certain.
        main.evaluate("""(() => {
          const handler = window.webkit.messageHandlers.quillo;
          const post = handler.postMessage.bind(handler);
          let release;
          const gate = new Promise((r) => (release = r));
          window.__held = 0;
          window.__release = () => { window.__released = true; release(); };
          handler.postMessage = (text) => {
            const m = JSON.parse(text);
            if (!window.__released && m.args?.path === 'prompts.json' &&
                (m.cmd === 'store.set' || m.cmd.startsWith('store.compare_and_'))) {
              window.__held++;
              return gate.then(() => post(text));
            }
            return post(text);
          };
        })(); 0""")
        main.evaluate("document.querySelector(\"[data-prompt-id=p-fix] button[aria-label='Move down']\").click(); 0")
        main.wait_for("window.__held === 1")

        self.server.stream(pieces(delta_events(["They're here"]), 64, 0.01))
        self.select_in_text_app("Their here")
        self.press(PROMPT_SHORTCUT)
        self.wait_status("Ready to copy")
        registrations = self.app.stdout().count("Registered prompt shortcut: Alt+Shift+G")
        # What the prompt window asks of the core for its "Show diff" choice.
        self.prompt.evaluate("""(() => {
          const handler = window.webkit.messageHandlers.quillo;
          const post = handler.postMessage.bind(handler);
          window.__sent = [];
          window.__pending = 0;
          handler.postMessage = (text) => {
            window.__sent.push(JSON.parse(text).cmd);
            window.__pending++;
            return post(text).finally(() => window.__pending--);
          };
        })(); 0""")
        self.prompt.evaluate("document.querySelector('[role=switch]').click(); 0")
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.stored_prompts()["p-fix"]["showDiff"]:
            time.sleep(0.1)
        self.assertTrue(self.stored_prompts()["p-fix"]["showDiff"], "the prompt window's choice was not stored")
        # Replies come as tasks of their own and the page's next call follows
        # its reply in the same task, so nothing in flight means the change's
        # work is done.
        sent = self.prompt.wait_for(
            "window.__sent.includes('store.compare_and_patch') && window.__pending === 0 && window.__sent")
        # The choice touches neither the prompt's shortcut nor the tray's entries.
        for cmd in ("unregister_prompt_shortcut_command", "register_prompt_shortcut_command",
                    "update_tray_prompts"):
            self.assertNotIn(cmd, sent)
        self.assertEqual(self.app.stdout().count("Registered prompt shortcut: Alt+Shift+G"),
                         registrations)

        main.evaluate("window.__release(); 0")
        deadline = time.monotonic() + 10
        stored = self.stored_prompts()
        while time.monotonic() < deadline and stored["p-fix"]["order"] != 1:
            time.sleep(0.1)
            stored = self.stored_prompts()
        self.assertEqual({i: (p["order"], p["showDiff"]) for i, p in stored.items()},
                         {"p-fix": (1, True), "p-short": (0, True)})



if __name__ == "__main__":
    unittest.main()
