"""The real program under Xvfb + openbox: start-up, the bridge, windows,
permissions and the containment of the pages."""

import json
import os
import signal
import stat
import subprocess
import time
import unittest

from app_harness import BINARY, RunningApp, post_raw, raw_call, visible_windows, xdotool
from desktop_tools import page_offset, window_id, window_pixel

MAIN_TITLE = "^Quillo$"


def may_use_real_time():
    """Whether a process started here may raise a thread to real time (root,
    or a real-time resource limit): the test process tries on itself."""
    try:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(1))
    except PermissionError:
        return False
    os.sched_setscheduler(0, os.SCHED_OTHER, os.sched_param(0))
    return True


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

    def test_no_thread_of_the_program_runs_in_real_time_once_pages_are_served(self):
        # WebKit raises its message threads to real time whenever the process
        # may; spinning on the allocator's locks, they then keep the main
        # thread from the processor while it streams the page bundle.
        if not may_use_real_time():
            self.skipTest("real-time scheduling is not allowed here, so WebKit cannot use it")
        real_time = []
        for tid in os.listdir(f"/proc/{self.app.proc.pid}/task"):
            try:
                policy = os.sched_getscheduler(int(tid)) & ~os.SCHED_RESET_ON_FORK
                with open(f"/proc/{self.app.proc.pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
            except (ProcessLookupError, FileNotFoundError):
                continue
            if policy in (os.SCHED_RR, os.SCHED_FIFO):
                real_time.append(name)
        self.assertEqual(real_time, [])

    def test_without_a_gpu_the_pages_are_painted_through_shared_memory(self):
        # Emulated OpenGL paints a streamed answer up to a second late on a
        # busy machine; the web processes must inherit the other path.
        try:
            render_nodes = [n for n in os.listdir("/dev/dri") if n.startswith("renderD")]
        except FileNotFoundError:
            render_nodes = []
        if render_nodes:
            self.skipTest("this machine has a GPU render node; WebKit's default path stays")
        processes = self.app.web_processes()
        self.assertTrue(processes)
        for pid in processes:
            with open(f"/proc/{pid}/environ", "rb") as f:
                self.assertIn(b"WEBKIT_DISABLE_DMABUF_RENDERER=1", f.read().split(b"\0"))
        self.assertIn("pages are painted through shared memory", self.app.stdout())

    def test_second_launch_leaves_one_process_and_shows_the_main_window(self):
        raw_call(self.main, "window.hide")
        self.main.wait_for("document.visibilityState === 'hidden'")
        second = subprocess.run([BINARY], env=self.app.env, timeout=30, capture_output=True)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertIsNone(self.app.proc.poll())
        self.assertEqual(instances_of(self.app), [self.app.proc.pid])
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
            "updater": ("updater.check", {"allowDowngrades": "yes"}),
            "autostart": ("autostart.is_enabled", None),
        }
        # Each window gets only the families its page calls: the prompt
        # window's page cannot install an update, restart, open links, ...
        refused_in = {
            "main": {"clipboard"},
            "prompt": {"app", "opener", "os", "permissions", "process", "updater", "autostart"},
        }
        for label, page in (("main", self.main), ("prompt", self.prompt)):
            for fam, (cmd, args) in probes.items():
                with self.subTest(window=label, family=fam):
                    reply = raw_call(page, cmd, args)
                    refused = f'Command {cmd} is not allowed in window "{label}"'
                    if fam in refused_in[label]:
                        self.assertEqual(reply, {"ok": False, "error": refused})
                    else:
                        self.assertNotEqual(reply.get("error"), refused)
                        self.assertNotIn("Unknown command", reply.get("error", ""))
        # What the issue found reachable from the prompt window, called for real.
        for cmd, args in (("updater.download_and_install", {"onEvent": {"__channel__": 1}}),
                          ("opener.open_url", {"url": "https://example.com/"}),
                          ("process.restart", None)):
            with self.subTest(prompt_calls=cmd):
                self.assertEqual(raw_call(self.prompt, cmd, args),
                                 {"ok": False, "error": f'Command {cmd} is not allowed in window "prompt"'})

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
        text = "JSON.stringify"  # messages are posted as their JSON text
        cases = [
            ("{cmd: 'app.version'}", shape),  # a value, not its text
            ("'{\"cmd\": \"app.version\"'", shape),  # not JSON
            (f"{text}('app.version')", shape),
            (f"{text}(42)", shape),
            (f"{text}(null)", shape),
            (f"{text}({{args: {{}}}})", shape),
            (f"{text}({{cmd: 5}})", shape),
            (f"{text}({{cmd: ''}})", shape),
            (f"{text}({{cmd: 'app.version', args: [1]}})", shape),
            (f"{text}({{cmd: 'app.version', extra: true}})", shape),
            (f"{text}({{cmd: 'store.set', args: {{path: 'big.json', key: 'k', value: 'x'.repeat(1100000)}}}})",
             "Bridge message refused: larger than 1 MiB"),
        ]
        for message, error in cases:
            with self.subTest(message=message[:60]):
                self.assertEqual(post_raw(self.main, message), {"ok": False, "error": error})
        # The oversized write never reached the store.
        raw_call(self.main, "store.load", {"path": "big.json"})
        self.assertEqual(raw_call(self.main, "store.keys", {"path": "big.json"}),
                         {"ok": True, "value": []})

    def test_both_windows_share_one_store_copy(self):
        self.assertTrue(raw_call(self.main, "store.load", {"path": "shared.json", "defaults": {"a": 1}})["ok"])
        self.assertTrue(raw_call(self.prompt, "store.load", {"path": "shared.json"})["ok"])
        self.assertTrue(raw_call(self.main, "store.set", {"path": "shared.json", "key": "b", "value": None})["ok"])
        def read(key):
            reply = raw_call(self.prompt, "store.get", {"path": "shared.json", "key": key})
            self.assertTrue(reply["ok"], reply)
            return {field: reply["value"][field] for field in ("exists", "value", "unchanged")}
        self.assertEqual(read("b"), {"exists": True, "value": None, "unchanged": False})
        self.assertEqual(read("zz"), {"exists": False, "value": None, "unchanged": False})

    def test_clipboard_text_round_trip(self):
        text = "Grüße — 漢字 ✓"
        self.assertEqual(raw_call(self.prompt, "clipboard.write_text", {"text": text}),
                         {"ok": True, "value": None})
        self.assertEqual(raw_call(self.prompt, "clipboard.read_text"), {"ok": True, "value": text})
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

    def test_objects_keep_their_key_order_across_the_bridge(self):
        # Keys deliberately out of alphabetical order, at several depths.
        value = {"zulu": 1, "yankee": {"xray": True, "whiskey": {"victor": None, "uniform": "u"}},
                 "tango": [{"sierra": 1, "romeo": 2}], "alpha": "last"}
        self.assertTrue(raw_call(self.main, "store.load", {"path": "order.json"})["ok"])
        self.assertTrue(raw_call(self.main, "store.set",
                                 {"path": "order.json", "key": "k", "value": value})["ok"])
        # The reply as the page's objects hold it (parsed from its text, as the
        # bridge module does), written back out: the text shows their order.
        seen = self.main.run_async(
            "window.webkit.messageHandlers.quillo.postMessage("
            "JSON.stringify({cmd: 'store.get', args: {path: 'order.json', key: 'k'}}))"
            ".then(r => JSON.stringify(typeof r === 'string' ? JSON.parse(r) : r))")
        self.assertTrue(seen["ok"], seen)
        reply = json.loads(seen["value"])  # keeps the order of the text's keys
        self.assertTrue(reply["ok"] and reply["value"]["exists"], reply)
        self.assertEqual(json.dumps(reply["value"]["value"]), json.dumps(value))

    # --- the pages as served --------------------------------------------------

    # What every asset a document references must be served as.
    MIME_TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css",
                  ".svg": "image/svg+xml", ".png": "image/png", ".woff2": "font/woff2",
                  ".woff": "font/woff", ".ico": "image/x-icon", ".json": "application/json"}

    def test_pages_are_styled_and_every_asset_is_served_with_its_type(self):
        artefacts = os.environ.get("QUILLO_ARTEFACTS") or os.path.join(self.app.home, "artefacts")
        os.makedirs(artefacts, exist_ok=True)
        # The prompt window is hidden until opened; open it for its picture.
        self.assertTrue(raw_call(self.main, "open_prompt_window")["ok"])
        self.prompt.wait_for("document.visibilityState === 'visible'")
        self.show_main()
        for label, page in (("main", self.main), ("prompt", self.prompt)):
            with self.subTest(window=label):
                sheets = page.evaluate(
                    "[...document.styleSheets].map(s => [s.href, s.cssRules.length])")
                self.assertTrue(sheets, "no stylesheet")
                for href, rules in sheets:
                    self.assertGreater(rules, 0, f"{href} was fetched but none of it applies")
                # A utility class of the shared stylesheet takes effect.
                self.assertEqual(page.evaluate(
                    "(() => { const d = document.createElement('div'); d.className = 'flex';"
                    " document.body.appendChild(d);"
                    " const v = getComputedStyle(d).display; d.remove(); return v; })()"), "flex")
                urls = page.evaluate(
                    "[...new Set([location.href,"
                    " ...[...document.querySelectorAll('script[src]')].map(e => e.src),"
                    " ...[...document.querySelectorAll('link[href]')].map(e => e.href),"
                    " ...performance.getEntriesByType('resource').map(e => e.name)])]")
                self.assertTrue(any(u.endswith(".css") for u in urls), urls)
                served = page.run_async(
                    f"Promise.all({json.dumps(urls)}.map(u => fetch(u).then("
                    "r => [u, r.status, r.headers.get('content-type')],"
                    " e => [u, 0, String(e)])))")
                self.assertTrue(served["ok"], served)
                for url, status, mime in served["value"]:
                    ext = os.path.splitext(url.split("?")[0])[1]
                    self.assertEqual((status, (mime or "").split(";")[0]),
                                     (200, self.MIME_TYPES.get(ext, f"a known type for {ext}")), url)
                shot = page.screenshot(os.path.join(artefacts, f"window-{label}.png"))
                print(f"screenshot of the {label} window: {shot}")
        raw_call(self.prompt, "window.hide")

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


class WebProcessRecoveryTest(unittest.TestCase):
    """A program of its own: its pages' web processes are killed."""

    def setUp(self):
        self.app = RunningApp().start()

    def tearDown(self):
        self.app.cleanup()

    def kill_web_processes(self):
        pids = self.app.web_processes()
        self.assertGreaterEqual(len(pids), 1, "no web process found under the program")
        for pid in pids:
            os.kill(pid, signal.SIGKILL)
        # Gone (or a zombie the program has not reaped yet) before anyone
        # looks for the new documents.
        deadline = time.monotonic() + 10
        while set(pids) & set(self.app.web_processes()) and time.monotonic() < deadline:
            time.sleep(0.05)

    def crash_lines(self, label):
        return [line for line in self.app.stderr().splitlines()
                if line.startswith(f'Failed to keep the page of window "{label}"')]

    def test_a_killed_page_comes_back_and_the_bridge_works_in_it(self):
        # Both documents live in one web process, so one crash takes both.
        self.assertEqual(len(self.app.web_processes()), 1, "the documents' web processes")
        main = self.app.page("main")
        main.evaluate("window.__old_document = true; 0")
        self.app.page("prompt").evaluate("window.__old_document = true; 0")
        self.kill_web_processes()
        for label in ("main", "prompt"):
            with self.subTest(window=label):
                page = self.app.reconnect(label)
                self.assertIsNone(page.evaluate("window.__old_document ?? null"))
                self.assertEqual(raw_call(page, "window.label"), {"ok": True, "value": label})
                self.assertEqual(self.crash_lines(label),
                                 [f'Failed to keep the page of window "{label}": '
                                  "its web process crashed; reloading it"])
        self.assertEqual(len(self.app.web_processes()), 1, "the web processes after the crash")
        # Events reach the new document once it listens.
        main = self.app.page("main")
        main.evaluate("window.__got = []; (() => { const d = window.__QUILLO__.deliver;"
                      " window.__QUILLO__.deliver = (k, key, j) => { window.__got.push(key);"
                      " return d(k, key, j); }; })(); 0")
        self.assertTrue(raw_call(main, "event.listen", {"event": "e2e-back"})["ok"])
        self.assertTrue(raw_call(self.app.page("prompt"), "event.emit", {"event": "e2e-back"})["ok"])
        self.assertEqual(main.wait_for("window.__got.length && window.__got"), ["e2e-back"])

        # A page that keeps dying is reloaded a few times a minute, no more:
        # two more deaths are reloaded at once, the next one waits.
        for _ in range(2):
            self.kill_web_processes()
            self.app.reconnect("main")
        self.kill_web_processes()
        deadline = time.monotonic() + 10
        while len(self.crash_lines("main")) < 4 and time.monotonic() < deadline:
            time.sleep(0.1)
        last = self.crash_lines("main")[-1]
        self.assertRegex(
            last, r"; reloading it in \d+ seconds \(reloaded 3 times within the last 60 seconds\)$")
        with self.assertRaises(TimeoutError, msg="the page was reloaded past the limit"):
            self.app.reconnect("main", timeout=3)
        self.assertIsNone(self.app.proc.poll())


def instances_of(app):
    """The programs running on this test's data: the machine may run others."""
    mine = f"XDG_DATA_HOME={app.data_home}".encode()
    found = []
    pids = subprocess.run(["pgrep", "-x", "quillo"], capture_output=True, text=True).stdout
    for pid in pids.split():
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if mine in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:  # ended meanwhile
            pass
    return found


class StoredThemeTest(unittest.TestCase):
    """The frame GTK draws around the page (the header bar) is in the stored
    theme from the first time the window shows, not light above a dark page."""

    def test_a_stored_dark_theme_darkens_the_header_bar_from_the_start(self):
        app = RunningApp()
        try:
            data = os.path.join(app.data_home, "app.quillo.desktop")
            os.makedirs(data, exist_ok=True)
            with open(os.path.join(data, "theme.json"), "w") as f:
                json.dump({"theme": "dark"}, f)
            app.start()
            main = app.page("main")
            main.wait_for("document.documentElement.classList.contains('dark')")
            wid = window_id("^Quillo$")
            dx, dy = page_offset(main, wid)
            header = window_pixel(wid, dx + 300, dy // 2)
            self.assertLess(sum(header), 3 * 100, f"header bar pixel {header}")
        finally:
            app.cleanup()


class NestedStoreFileTest(unittest.TestCase):
    """A store file nested deeper than the program reads is a load error naming
    the file: start-up goes on without its prompts and the file keeps its bytes."""

    LIMIT = 512  # levels, the file's own object counting as one

    def test_prompts_file_nested_at_and_past_the_limit(self):
        for depth in (self.LIMIT, self.LIMIT + 1, 100_000):
            with self.subTest(depth=depth):
                self.start_with_prompts_nested(depth)

    def start_with_prompts_nested(self, depth):
        arrays = depth - 1
        content = ('{"prompts": ' + "[" * arrays + "]" * arrays + "}\n").encode()
        app = RunningApp()
        try:
            data = os.path.join(app.data_home, "app.quillo.desktop")
            os.makedirs(data, exist_ok=True)
            path = os.path.join(data, "prompts.json")
            with open(path, "wb") as f:
                f.write(content)
            app.start()  # both pages up: the program got through start-up
            main = app.page("main")
            error = "Failed to load prompts.json: nested too deeply"
            if depth > self.LIMIT:
                self.assertIn("Failed to load prompts store: " + error, app.stderr())
                self.assertEqual(raw_call(main, "store.load", {"path": "prompts.json"}),
                                 {"ok": False, "error": error})
            else:
                self.assertNotIn("Failed to load prompts store", app.stderr())
                self.assertEqual(raw_call(main, "store.load", {"path": "prompts.json"}),
                                 {"ok": True, "value": None})
                # The whole value reaches the page through the reply path.
                reply = raw_call(main, "store.get", {"path": "prompts.json", "key": "prompts"})
                self.assertEqual(nesting_of(reply["value"]["value"]), arrays)
            self.assertIsNone(app.proc.poll())
            with open(path, "rb") as f:
                self.assertEqual(f.read(), content)
        finally:
            app.cleanup()


def nesting_of(value):
    depth = 0
    while isinstance(value, list):
        depth += 1
        value = value[0] if value else None
    return depth


if __name__ == "__main__":
    unittest.main()
