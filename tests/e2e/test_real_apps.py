"""Capture and paste-back in applications we did not write: a GTK 3 editor
(mousepad), a Qt 5 editor (featherpad), gvim, Firefox ESR and Chromium (a
textarea and a contenteditable from a local page, and a page whose copy
handler is slow), and xterm. Each row selects text by keys (xterm: by the
mouse, the only way it selects), presses a prompt's shortcut, checks the
text the prompt window received and that the user's clipboard is theirs
again, pastes the answer with Shift+Enter and reads the application's text
back. Every application runs in a process of its own, bounded, and is
closed after its row.

QUILLO_REAL_APP_RUNS repeats every row (5 for the reliability check; CI runs
each once). Rows whose application is not installed are skipped."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from app_harness import RunningApp, raw_call, xdotool
from responses_server import ResponsesServer, delta_events

RUNS = int(os.environ.get("QUILLO_REAL_APP_RUNS", "1"))
SHORTCUT = "alt+shift+g"
USER_CLIPBOARD = "the user's own clipboard"
SELECTED = "Their going to the park tomorrow"
ANSWER = "They're going to the park tomorrow"
PROMPT = {
    "id": "p-fix", "name": "Fix grammar", "prompt": "Fix the grammar.", "order": 0,
    "shortcut": "Alt+Shift+G", "provider": "openai", "model": "gpt-5-nano",
    "showDiff": False, "useSelectedText": True, "createdAt": 1, "updatedAt": 1,
}

WATCH_OPENED = """(() => {
  window.__opened = [];
  const deliver = window.__QUILLO__.deliver;
  window.__QUILLO__.deliver = (kind, key, json) => {
    if (kind === 'event' && key === 'open_prompt') window.__opened.push(JSON.parse(json).payload);
    return deliver(kind, key, json);
  };
})(); 0"""


def wait_until(check, timeout, what):
    deadline = time.monotonic() + timeout
    value = None
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out after {timeout} s waiting for {what} (last: {value!r})")


def read_selection(name):
    out = subprocess.run(["xclip", "-o", "-selection", name], capture_output=True, text=True,
                         timeout=10)
    return out.stdout if out.returncode == 0 else None


def own_selection(name, text):
    """Another application (xclip) takes the selection with `text`; returns it."""
    holder = subprocess.Popen(["xclip", "-quiet", "-selection", name], stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    holder.stdin.write(text.encode())
    holder.stdin.close()
    wait_until(lambda: read_selection(name) == text, 10, f"{name} to hold {text!r}")
    return holder


def stop(process):
    if process and process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            process.kill()
        process.wait(10)


def window_of(pid_process, title_part, timeout=60):
    """The visible window whose name contains `title_part`."""
    def find():
        if pid_process.poll() is not None:
            raise AssertionError(f"the application ended before its window showed ({title_part})")
        found = xdotool("search", "--onlyvisible", "--name", title_part, check=False).split()
        return found[-1] if found else None
    return wait_until(find, timeout, f"a window named {title_part}")


def activate(wid):
    xdotool("windowactivate", "--sync", wid, check=False)
    wait_until(lambda: xdotool("getactivewindow", check=False).strip() == wid, 10,
               f"window {wid} to be active")


def keys(*names):
    xdotool("key", "--clearmodifiers", "--delay", "40", *names)


class Application:
    """One application under test. Subclasses start it on a document holding
    SELECTED, select that text by keys, and read the document back."""

    name = ""
    binary = ""
    # The text the capture should read, and the document's text after the
    # answer replaced it.
    captured = SELECTED
    expected_after = ANSWER

    def __init__(self, env, work):
        self.env = env
        self.work = work
        self.process = None
        self.wid = None

    @classmethod
    def available(cls):
        return shutil.which(cls.binary) is not None

    def spawn(self, argv, **kwargs):
        self.process = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True,
                                        **kwargs)

    def close(self):
        stop(self.process)


class FileEditor(Application):
    """An editor on a text file: the line is selected with Home, Shift+End;
    Control+S saves and the file is read back."""

    title = ""

    def start(self):
        self.path = os.path.join(self.work, f"{self.name}.txt")
        with open(self.path, "w") as f:
            f.write(SELECTED + "\n")
        self.spawn(self.argv())
        self.wid = window_of(self.process, self.title)
        activate(self.wid)
        time.sleep(0.5)  # the editor's view takes the focus after mapping

    def select(self):
        activate(self.wid)
        keys("ctrl+Home", "shift+End")

    def read_back(self):
        activate(self.wid)
        keys("ctrl+s")

        def saved():
            with open(self.path) as f:
                return f.read().rstrip("\n")
        return wait_until(lambda: saved() if saved() != SELECTED else None, 10, "the saved file")


class Mousepad(FileEditor):
    name, binary, title = "mousepad", "mousepad", "mousepad.txt"

    def argv(self):
        return ["mousepad", "--disable-server", self.path]


class FeatherPad(FileEditor):
    name, binary, title = "featherpad", "featherpad", "featherpad.txt"

    def argv(self):
        return ["featherpad", "--standalone", self.path]


class Gvim(FileEditor):
    """gvim with its Windows keys (Control+V pastes over a visual selection);
    the line is selected in visual mode."""

    name, binary, title = "gvim", "gvim", "gvim.txt"

    def argv(self):
        return ["gvim", "-f", "-u", "NONE", "-U", "NONE", "-N", "--cmd", "set guioptions+=a",
                "-c", "source $VIMRUNTIME/mswin.vim", "-c", "set selectmode=", self.path]

    def select(self):
        activate(self.wid)
        keys("Escape", "0", "v", "g", "underscore")

    def read_back(self):
        activate(self.wid)
        keys("Escape")
        xdotool("type", "--delay", "30", ":w\n")

        def saved():
            with open(self.path) as f:
                text = f.read().rstrip("\n")
            return text if text != SELECTED else None
        return wait_until(saved, 10, "the saved file")


PAGE = """<!doctype html><meta charset=utf-8><title>{title}</title>
<body>{field}
<script>
const field = document.getElementById('field');
const value = () => field.value ?? field.innerText;
const show = () => {{ document.title = '{title}|' + value().replace(/\\n$/, ''); }};
field.addEventListener('input', show);
// A copy handler that works for a while, as heavy pages do.
const slow = {slow_ms};
if (slow) document.addEventListener('copy', () => {{ const end = Date.now() + slow; while (Date.now() < end); }});
onload = () => {{ field.focus(); show(); }};
</script>"""

FIELDS = {
    "textarea": '<textarea id=field autofocus rows=4 cols=60>{text}</textarea>',
    "contenteditable": '<div id=field contenteditable style="border:1px solid;min-height:3em">{text}</div>',
}


class Browser(Application):
    """A local page with one field; Control+A selects its text; every input
    writes the field's text into the page's title, read from the window's
    name."""

    field = "textarea"
    slow_copy_ms = 0
    # Takes PRIMARY away after the selection, as selecting in another
    # application would: the capture then goes through the copy keystroke
    # (and the page's copy handler).
    primary_elsewhere = False

    def start(self):
        self.title = f"Q{self.name.replace('-', '')}"
        page = os.path.join(self.work, f"{self.name}.html")
        with open(page, "w") as f:
            f.write(PAGE.format(title=self.title, slow_ms=self.slow_copy_ms,
                                field=FIELDS[self.field].format(text=SELECTED)))
        self.spawn(self.argv(page))
        self.wid = window_of(self.process, f"{self.title}|{SELECTED}", timeout=90)
        activate(self.wid)

    def select(self):
        activate(self.wid)
        keys("ctrl+a")
        # The browser claims PRIMARY on its own time; a test that takes it
        # away afterwards must come after that claim, not race it.
        wait_until(lambda: read_selection("primary") == self.captured, 10, "the page's selection")

    def window_name(self):
        return xdotool("getwindowname", self.wid, check=False).strip()

    def read_back(self):
        """The field's text once it changed, from the window's name: the
        page's title ("<title>|<text>") and the browser's own suffix."""
        prefix = f"{self.title}|"

        def changed():
            name = self.window_name()
            if not name.startswith(prefix):
                return None
            text = name[len(prefix):].split(" \u2014 ")[0].split(" - ")[0]
            return text if text != SELECTED else None
        return wait_until(changed, 10, "the page's field to change")


class Firefox(Browser):
    binary = "firefox-esr"

    def argv(self, page):
        profile = os.path.join(self.work, f"profile-{self.name}")
        os.makedirs(profile, exist_ok=True)
        with open(os.path.join(profile, "user.js"), "w") as f:
            for pref, value in (("browser.shell.checkDefaultBrowser", "false"),
                                ("browser.startup.homepage_override.mstone", '"ignore"'),
                                ("startup.homepage_welcome_url", '""'),
                                ("browser.aboutwelcome.enabled", "false"),
                                ("datareporting.policy.dataSubmissionEnabled", "false"),
                                ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                                ("browser.sessionstore.resume_from_crash", "false")):
                f.write(f'user_pref("{pref}", {value});\n')
        return ["firefox-esr", "--no-remote", "--new-instance", "--profile", profile,
                f"file://{page}"]


class Chromium(Browser):
    binary = "chromium"

    def argv(self, page):
        return ["chromium", "--no-sandbox", "--no-first-run", "--disable-gpu",
                "--password-store=basic", f"--user-data-dir={self.work}/chromium-{self.name}",
                f"--app=file://{page}"]


def browser(base, name, **settings):
    return type(name.replace("-", "_"), (base,), dict(name=name, **settings))


READER = r"""
import os, sys, termios, tty
log = open(sys.argv[1], 'wb', buffering=0)
sys.stdout.write(sys.argv[2] + '\n'); sys.stdout.flush()
tty.setraw(0)
while True:
    data = os.read(0, 4096)
    if not data:
        break
    log.write(data)
"""


class Xterm(Application):
    """xterm running a program that shows SELECTED and logs every byte it
    receives, raw: Control+C would arrive as 0x03, Control+V as 0x16."""

    name, binary = "xterm", "xterm"
    captured = SELECTED + "\n"  # a line selection ends with its line break

    def start(self):
        self.log = os.path.join(self.work, "xterm.bytes")
        open(self.log, "wb").close()
        reader = os.path.join(self.work, "reader.py")
        with open(reader, "w") as f:
            f.write(READER)
        self.spawn(["xterm", "-T", "QuilloXterm", "-geometry", "80x10+50+50", "-e", "python3",
                    reader, self.log, SELECTED])
        self.wid = window_of(self.process, "QuilloXterm")
        activate(self.wid)
        time.sleep(0.5)

    def select(self):
        activate(self.wid)
        # A triple click selects the first line (xterm selects by the mouse).
        xdotool("mousemove", "--window", self.wid, "20", "8")
        xdotool("click", "--repeat", "3", "--delay", "80", "1")
        wait_until(lambda: read_selection("primary") == self.captured, 10, "xterm's selection")

    def received(self):
        with open(self.log, "rb") as f:
            return f.read()

    def read_back(self):
        got = wait_until(lambda: self.received() if ANSWER.encode() in self.received() else None,
                         10, "the answer in the terminal")
        return got.decode(errors="replace").replace("\r", "").strip()


def program_with_the_prompt():
    """The scripted server and the real program holding PROMPT and a key."""
    server = ResponsesServer()
    app = RunningApp(extra_env={"QUILLO_OPENAI_BASE_URL": server.url})
    data = os.path.join(app.data_home, "app.quillo.desktop")
    os.makedirs(data, exist_ok=True)
    for name, content in {"prompts.json": {"prompts": [PROMPT]},
                          "settings.json": {"OPENAI_STREAMING_ENABLED": True},
                          "theme.json": {"theme": "light"}}.items():
        with open(os.path.join(data, name), "w") as f:
            json.dump(content, f)
    app.start()
    reply = raw_call(app.page("main"), "keyring.set_password",
                     {"service": "openai", "account": "quillo", "password": "sk-e2e"})
    assert reply["ok"], reply
    return server, app


class ProgramWithThePromptTest(unittest.TestCase):
    """One program holding PROMPT for the whole class, its prompt page, and a
    directory for the applications' files."""

    @classmethod
    def setUpClass(cls):
        cls.server, cls.app = program_with_the_prompt()
        cls.prompt = cls.app.page("prompt")
        cls.work = tempfile.mkdtemp(prefix="quillo-real-apps-")

    @classmethod
    def tearDownClass(cls):
        cls.app.cleanup()
        cls.server.close()
        shutil.rmtree(cls.work, ignore_errors=True)


class RealApplicationsTest(ProgramWithThePromptTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prompt.evaluate(WATCH_OPENED)

    def road(self, kind, load=False):
        if not kind.available():
            self.skipTest(f"{kind.binary} is not installed")
        for run in range(RUNS):
            with self.subTest(run=run):
                self.one_road(kind, load)

    def one_road(self, kind, load):
        application = kind(self.app.env, self.work)
        self.addCleanup(application.close)
        holders = []
        busy = []
        try:
            application.start()
            holders.append(own_selection("clipboard", USER_CLIPBOARD))
            application.select()
            if getattr(application, "primary_elsewhere", False):
                holders.append(own_selection("primary", "selected somewhere else"))
            if load:
                busy = [subprocess.Popen(["python3", "-c", "import time\nend = time.time() + 120\n"
                                          "while time.time() < end: pass"]) for _ in range(2)]
            activate(application.wid)
            seen = self.prompt.evaluate("window.__opened.length")
            self.server.stream([(delta_events([ANSWER]), 0.0)])
            keys(SHORTCUT)

            opened = self.prompt.wait_for(f"window.__opened.length > {seen} && window.__opened.at(-1)", 30)
            self.assertEqual(opened.get("content"), application.captured,
                             f"{kind.name}: the captured text")
            self.assertNotIn("notice", opened)
            self.prompt.wait_for(
                "document.querySelector('[data-testid=status]')?.textContent === 'Ready to copy'", 30)
            self.assertEqual(read_selection("clipboard"), USER_CLIPBOARD,
                             f"{kind.name}: the user's clipboard after the capture")

            keys("shift+Return")
            self.prompt.wait_for("document.visibilityState === 'hidden'", 15)
            self.assertEqual(application.read_back(), application.expected_after,
                             f"{kind.name}: the text after the paste")
            if isinstance(application, Xterm):
                received = application.received()
                self.assertNotIn(b"\x03", received, "the terminal received Control+C")
                self.assertNotIn(b"\x16", received, "the terminal received Control+V")
        finally:
            for process in busy + holders:
                stop(process)
            application.close()

    def test_mousepad(self):
        self.road(Mousepad)

    def test_featherpad(self):
        self.road(FeatherPad)

    def test_gvim(self):
        self.road(Gvim)

    def test_xterm(self):
        self.road(Xterm)

    def test_firefox_textarea(self):
        self.road(browser(Firefox, "firefox-textarea"))

    def test_firefox_contenteditable(self):
        self.road(browser(Firefox, "firefox-editable", field="contenteditable"))

    def test_firefox_slow_copy_handler(self):
        self.road(browser(Firefox, "firefox-slow", slow_copy_ms=300, primary_elsewhere=True))

    def test_firefox_slow_copy_handler_under_load(self):
        self.road(browser(Firefox, "firefox-loaded", slow_copy_ms=300, primary_elsewhere=True),
                  load=True)

    def test_chromium_textarea(self):
        self.road(browser(Chromium, "chromium-textarea"))

    def test_chromium_contenteditable(self):
        self.road(browser(Chromium, "chromium-editable", field="contenteditable"))

    def test_chromium_slow_copy_handler(self):
        self.road(browser(Chromium, "chromium-slow", slow_copy_ms=800, primary_elsewhere=True))


if __name__ == "__main__":
    unittest.main()
