"""The real program under Xvfb + openbox: start-up, the bridge, windows,
permissions and the containment of the pages."""

import json
import os
import stat
import subprocess
import time
import unittest

from app_harness import BINARY, RunningApp, raw_call, visible_windows, xdotool

MAIN_TITLE = "^Quillo$"


class ShellTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app = RunningApp()
        cls._install_fake_browser(cls.app)
        cls.app.start()
        cls.main = cls.app.page("main")
        cls.prompt = cls.app.page("prompt")

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()

    @staticmethod
    def _install_fake_browser(app):
        """A default handler for web and mail addresses that records what it was
        asked to open, so the tests can see what the opener handed over."""
        app.opened_log = os.path.join(app.home, "opened.txt")
        script = os.path.join(app.home, "record-url.sh")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{app.opened_log}'\n")
        os.chmod(script, stat.S_IRWXU)
        apps = os.path.join(app.data_home, "applications")
        os.makedirs(apps, exist_ok=True)
        with open(os.path.join(apps, "e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=E2E Browser\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                    "x-scheme-handler/mailto;\nNoDisplay=true\n")
        with open(os.path.join(app.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/http=e2e-browser.desktop\n"
                    "x-scheme-handler/https=e2e-browser.desktop\n"
                    "x-scheme-handler/mailto=e2e-browser.desktop\n")

    def opened(self):
        try:
            with open(self.app.opened_log) as f:
                return [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def show_main(self):
        # A second launch brings the running main window forward.
        subprocess.run([BINARY], env=self.app.env, timeout=30, capture_output=True)
        self.main.wait_for("document.visibilityState === 'visible'")

    # --- start-up -----------------------------------------------------------

    def test_main_document_reads_the_version_through_the_bridge(self):
        # With no key stored the window shows its first-run screen, read through the bridge.
        self.main.wait_for("document.querySelector('h1')?.textContent === 'Welcome to Quillo'")
        self.assertEqual(raw_call(self.main, "app.version"), {"ok": True, "value": "1.1.1"})
        self.assertEqual(self.main.evaluate("location.href"), "quillo://app/index.html")
        self.assertIn("Prompt window created successfully (hidden)", self.app.stdout())
        self.assertEqual(self.app.stderr().count("Failed"), 0, self.app.stderr())

    def test_second_launch_leaves_one_process_and_shows_the_main_window(self):
        raw_call(self.main, "window.hide")
        self.main.wait_for("document.visibilityState === 'hidden'")
        second = subprocess.run([BINARY], env=self.app.env, timeout=30, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIsNone(self.app.proc.poll())
        running = subprocess.run(["pgrep", "-x", "quillo"], capture_output=True, text=True).stdout
        self.assertEqual(len(running.split()), 1, running)
        self.assertEqual(raw_call(self.main, "window.is_visible"), {"ok": True, "value": True})

    def test_closing_the_main_window_hides_it_and_keeps_the_page(self):
        self.show_main()
        self.main.evaluate("window.__kept = 'state before close'; 0")
        subprocess.run(["wmctrl", "-c", "Quillo"], check=True)
        self.main.wait_for("document.visibilityState === 'hidden'")
        self.assertEqual(visible_windows(MAIN_TITLE), [])
        self.assertIsNone(self.app.proc.poll(), "closing a window must not end the process")
        self.show_main()
        self.assertEqual(self.main.evaluate("window.__kept"), "state before close")

    # --- the bridge -----------------------------------------------------------

    def test_every_window_and_operation_family(self):
        # One operation per family. Where an operation would change something,
        # it is called with an argument of the wrong type: a permitted call
        # then fails on that argument, a refused one on the permission.
        probes = {
            "core": ("cancel_llm", {"requestId": 1}),
            "app": ("app.version", None),
            "event": ("event.emit", {"event": 1}),
            "clipboard": ("clipboard.write_text", {"text": 1}),
            "window": ("window.is_visible", None),
            "store": ("store.load", {"path": 1}),
            "opener": ("opener.open_url", {"url": 1}),
            "os": ("os.type", None),
            "permissions": ("permissions.check_accessibility", None),
            "process": ("process.exit", {"code": "now"}),
            "autostart": ("autostart.is_enabled", None),
        }
        for label, page in (("main", self.main), ("prompt", self.prompt)):
            for fam, (cmd, args) in probes.items():
                with self.subTest(window=label, family=fam):
                    reply = raw_call(page, cmd, args)
                    refused = f'Command {cmd} is not allowed in window "{label}"'
                    if label == "prompt" and fam == "autostart":
                        self.assertEqual(reply, {"ok": False, "error": refused})
                    else:
                        self.assertNotEqual(reply.get("error"), refused)
                        self.assertNotIn("Unknown command", reply.get("error", ""))

    def test_unknown_commands_and_argument_faults_name_the_command(self):
        cases = [
            ("no_such_command", {}, "Unknown command: no_such_command"),
            ("store.get", {"path": "x.json"}, "Command store.get missing required argument key"),
            ("event.emit_to", {"target": 3, "event": "e"},
             "Command event.emit_to: invalid argument target: expected a string, got integer"),
        ]
        for cmd, args, error in cases:
            with self.subTest(cmd=cmd):
                self.assertEqual(raw_call(self.main, cmd, args), {"ok": False, "error": error})

    def test_bad_messages_are_refused_without_effect(self):
        shape = "Bridge message refused: expected {cmd: string, args?: object}"
        cases = [
            ('"app.version"', shape),
            ("42", shape),
            ("null", shape),
            ("{args: {}}", shape),
            ("{cmd: 5}", shape),
            ("{cmd: ''}", shape),
            ("{cmd: 'app.version', args: [1]}", shape),
            ("{cmd: 'app.version', extra: true}", shape),
            ("{cmd: 'store.set', args: {path: 'big.json', key: 'k', value: 'x'.repeat(1100000)}}",
             "Bridge message refused: larger than 1 MiB"),
        ]
        for message, error in cases:
            with self.subTest(message=message[:60]):
                outcome = self.main.run_async(
                    f"window.webkit.messageHandlers.quillo.postMessage({message})")
                self.assertEqual(outcome, {"ok": True, "value": {"ok": False, "error": error}})
        # The oversized write never reached the store.
        raw_call(self.main, "store.load", {"path": "big.json"})
        self.assertEqual(raw_call(self.main, "store.keys", {"path": "big.json"}),
                         {"ok": True, "value": []})

    def test_both_windows_share_one_store_copy(self):
        self.assertTrue(raw_call(self.main, "store.load", {"path": "shared.json", "defaults": {"a": 1}})["ok"])
        self.assertTrue(raw_call(self.prompt, "store.load", {"path": "shared.json"})["ok"])
        self.assertTrue(raw_call(self.main, "store.set", {"path": "shared.json", "key": "b", "value": None})["ok"])
        self.assertEqual(raw_call(self.prompt, "store.get", {"path": "shared.json", "key": "b"}),
                         {"ok": True, "value": {"exists": True, "value": None}})
        self.assertEqual(raw_call(self.prompt, "store.get", {"path": "shared.json", "key": "zz"}),
                         {"ok": True, "value": {"exists": False, "value": None}})

    def test_clipboard_text_round_trip(self):
        text = "Grüße — 漢字 ✓"
        self.assertEqual(raw_call(self.prompt, "clipboard.write_text", {"text": text}),
                         {"ok": True, "value": None})
        self.assertEqual(raw_call(self.main, "clipboard.read_text"), {"ok": True, "value": text})
        # Another X client sees the same text.
        outside = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                                 text=True, timeout=10)
        self.assertEqual(outside.stdout, text)

    def test_events_reach_listening_windows_only(self):
        for page in (self.main, self.prompt):
            page.evaluate(
                "window.__got = []; (() => { const d = window.__QUILLO__.deliver;"
                " window.__QUILLO__.deliver = (k, key, j) => { window.__got.push([k, key, JSON.parse(j)]);"
                " return d(k, key, j); }; })(); 0")
        self.assertTrue(raw_call(self.prompt, "event.listen", {"event": "e2e-ping"})["ok"])
        self.assertTrue(raw_call(self.main, "event.emit", {"event": "e2e-ping", "payload": {"n": 1}})["ok"])
        got = self.prompt.wait_for("window.__got.length && window.__got")
        self.assertEqual(got, [["event", "e2e-ping", {"event": "e2e-ping", "payload": {"n": 1}}]])
        time.sleep(0.3)
        self.assertEqual(self.main.evaluate("window.__got"), [])

    # --- containment ----------------------------------------------------------

    def test_pages_cannot_leave_the_application(self):
        page = self.main
        before = len(self.opened())
        page.evaluate("window.__marker = 'still here'; 0")
        attempts = [
            "location.href = 'https://example.com/'",
            "window.open('https://example.com/popup') === null ? 'refused' : 'opened'",
            "(() => { const f = document.createElement('form'); f.method = 'post';"
            " f.action = 'https://example.com/post'; document.body.appendChild(f); f.submit(); })()",
            "(() => { const i = document.createElement('iframe'); i.src = 'https://example.com/';"
            " document.body.appendChild(i); })()",
            "(() => { const s = document.createElement('script'); s.src = 'https://example.com/x.js';"
            " document.body.appendChild(s); })()",
        ]
        for script in attempts:
            page.evaluate(f"{script}; 0")
        time.sleep(1.5)
        self.assertEqual(page.evaluate("location.href"), "quillo://app/index.html")
        self.assertEqual(page.evaluate("window.__marker"), "still here")
        self.assertEqual(self.opened()[before:], [],
                         "script-driven navigation must not reach the browser")
        remote = page.run_async("fetch('https://example.com/').then(() => 'loaded')")
        self.assertFalse(remote["ok"], remote)

    def _click_link(self, href, target, modifier=None):
        self.show_main()
        self.main.evaluate(
            "(() => { document.getElementById('e2e-link')?.remove();"
            " const a = document.createElement('a'); a.id = 'e2e-link';"
            f" a.href = {json.dumps(href)}; a.textContent = 'link';"
            + (f" a.target = {json.dumps(target)};" if target else "")
            + " a.style.cssText = 'position:fixed;inset:0;z-index:2147483647;display:block;background:#fff';"
            " document.body.appendChild(a); })(); 0")
        window = xdotool("search", "--onlyvisible", "--name", MAIN_TITLE).split()[0]
        xdotool("windowactivate", "--sync", window, check=False)
        xdotool("mousemove", "--window", window, "600", "500")
        if modifier:
            xdotool("keydown", modifier, "click", "1", "keyup", modifier)
        else:
            xdotool("click", "1")
        time.sleep(1.5)
        self.main.evaluate("document.getElementById('e2e-link')?.remove(); 0")

    def test_links_open_in_the_default_browser_only_as_the_rules_say(self):
        before = len(self.opened())
        self._click_link("https://example.com/blank", "_blank")
        self._click_link("https://example.com/ctrl", None, modifier="ctrl")
        self._click_link("https://example.com/plain", None)
        self._click_link("file:///etc/passwd", "_blank")
        self.assertEqual(self.main.evaluate("location.href"), "quillo://app/index.html")
        deadline = time.monotonic() + 10
        while len(self.opened()) < before + 2 and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(self.opened()[before:],
                         ["https://example.com/blank", "https://example.com/ctrl"])
        self.assertEqual(raw_call(self.main, "opener.open_url", {"url": "file:///etc/passwd"})["ok"], False)


if __name__ == "__main__":
    unittest.main()
