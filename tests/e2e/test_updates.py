"""Signed self-updates with the real program under Xvfb.

A program built as 1.1.1 with a throw-away minisign key is installed for a
user by scripts/install.sh; the update server of scripts/update-server.py
offers 1.2.0 on the stable channel and 1.3.0-beta.1 on the beta channel,
both built from the same sources (one compile and a link each) and released
by scripts/release.sh. A user drives the updates with real clicks in
the configuration window: "Check for Updates" on the Settings page, the
dialog with its rendered notes, "Install & Restart" with its progress, then
the beta channel switch on and off; the process that answers after each
restart reports the new version through the bridge. A copy installed outside that layout (as
the system's package manager installs it) refuses to update itself.
"""

import base64
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from app_harness import RunningApp, raw_call
from desktop_tools import click, click_button, window_id
from test_main_window import MAIN_TITLE, save_snapshot

SOURCE_DIR = os.environ.get("QUILLO_SOURCE_DIR", os.path.abspath("../.."))
BUILD_DIR = os.environ.get("QUILLO_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))
SCRIPTS = os.path.join(SOURCE_DIR, "scripts")
PACKAGE_MANAGER_ERROR = "Updates are managed by the system's package manager"
STARTED_LINE = "Prompt window created successfully (hidden)"
EVENTS_CHANNEL = 7001
MEGABYTE = 1024 * 1024
NOTES = "## What's new\n\n- **Faster** start\n- Fixes\n"


def build_variant(version, public_key_b64, endpoint, into):
    """The program of this tree as `version` with the test key: the identity
    file is the only input that changes, so this is one compile and a link."""
    variant_dir = os.path.join(BUILD_DIR, "variant")
    os.makedirs(variant_dir, exist_ok=True)
    identity = (
        f'set(QUILLO_VERSION "{version}")\n'
        f'set(QUILLO_UPDATE_ENDPOINT "{endpoint}")\n'
        f'set(QUILLO_UPDATE_PUBLIC_KEY "{public_key_b64}")\n'
        'set(QUILLO_MAX_UPDATE_BYTES "268435456")\n'
    )
    path = os.path.join(variant_dir, "identity.cmake")
    with open(path, "w") as f:
        f.write(identity)
    subprocess.run(["cmake", "--build", BUILD_DIR, "--target", "quillo_variant"], check=True,
                   stdout=subprocess.DEVNULL)
    os.makedirs(into, exist_ok=True)
    program = os.path.join(into, "quillo")
    shutil.copy2(os.path.join(variant_dir, "bin", "quillo"), program)
    return program


def restart(page):
    """process.restart: the process replaces itself, so the answer may be
    lost with the page; a refusal would arrive as an answer."""
    try:
        reply = raw_call(page, "process.restart", timeout=10)
    except (ConnectionError, OSError):
        return
    if reply != {"ok": True, "value": None}:
        raise AssertionError(f"restart refused: {reply}")


class UpdateServer:
    def __init__(self, directory):
        self.proc = subprocess.Popen(
            ["python3", os.path.join(SCRIPTS, "update-server.py"), directory],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)", line)
        if not match:
            self.stop()
            raise RuntimeError(f"update server did not start: {line!r}")
        self.url = f"http://127.0.0.1:{match.group(1)}"

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class UpdateTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="quillo-updates-")
        cls.releases = os.path.join(cls.work, "releases")
        os.makedirs(cls.releases)
        keys = os.path.join(cls.work, "keys")
        os.makedirs(keys)
        cls.secret_key = os.path.join(keys, "test.key")
        public_key = os.path.join(keys, "test.pub")
        subprocess.run(["minisign", "-G", "-W", "-p", public_key, "-s", cls.secret_key],
                       check=True, stdout=subprocess.DEVNULL)
        with open(public_key, "rb") as f:
            public_b64 = base64.b64encode(f.read()).decode()
        cls.server = UpdateServer(cls.releases)
        endpoint = (cls.server.url + "/api/update?target={{target}}&arch={{arch}}"
                    "&current_version={{current_version}}")
        cls.programs = {
            version: build_variant(version, public_b64, endpoint,
                                   os.path.join(cls.work, "programs", version))
            for version in ("1.1.1", "1.2.0", "1.3.0-beta.1")
        }
        notes = os.path.join(cls.work, "notes.md")
        with open(notes, "w") as f:
            f.write(NOTES)
        for version, channel in (("1.2.0", "stable"), ("1.3.0-beta.1", "beta")):
            cls.release(version, channel, notes)
        first = subprocess.run(
            [os.path.join(SCRIPTS, "make-package.sh"), cls.programs["1.1.1"], "1.1.1",
             os.path.join(cls.work, "first"), BUILD_DIR],
            check=True, capture_output=True, text=True).stdout.strip()
        cls.home = os.path.join(cls.work, "home")
        cls.prefix = os.path.join(cls.home, ".local")
        subprocess.run([os.path.join(SCRIPTS, "install.sh"), "--prefix", cls.prefix, first],
                       check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, HOME=cls.home))
        cls.lib = os.path.join(cls.prefix, "lib", "quillo")

    @classmethod
    def release(cls, version, channel, notes):
        env = dict(os.environ, QUILLO_RELEASE_KEY=cls.secret_key, QUILLO_RELEASE_DIR=cls.releases,
                   QUILLO_RELEASE_URL=cls.server.url, QUILLO_RELEASE_NOTES=notes,
                   QUILLO_RELEASE_PROGRAM=cls.programs[version], QUILLO_BUILD_DIR=BUILD_DIR)
        subprocess.run([os.path.join(SCRIPTS, "release.sh"), version, channel], check=True,
                       env=env, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed_versions(self):
        return sorted(os.listdir(os.path.join(self.lib, "versions")))

    def open_settings(self, app):
        """The configuration window's Settings page, with every update message
        the page receives recorded (and still handled by the page)."""
        main = app.page("main")
        main.wait_for("document.querySelector('h1')?.textContent === 'Prompts'", 30)
        wid = window_id(MAIN_TITLE)
        click_button(main, wid, "Settings")
        main.wait_for("document.querySelector('h1')?.textContent === 'Settings'")
        main.evaluate(
            "window.__events = []; (() => { const d = window.__QUILLO__.deliver;"
            " window.__QUILLO__.deliver = (k, key, j) => { if (k === 'channel') {"
            " const m = JSON.parse(j); if (['Started', 'Progress', 'Finished'].includes(m?.event))"
            " window.__events.push(m); } return d(k, key, j); }; })(); 0")
        return main, wid

    # Every update message the page received, once the last one has come;
    # read before the page restarts the program a second later.
    FINISHED_EVENTS = "window.__events.length && window.__events.at(-1).event === 'Finished' && window.__events"

    def check_events(self, events, expected):
        package = glob.glob(os.path.join(self.releases, f"quillo-{expected}-linux-*.tar.gz"))[0]
        self.assertEqual(events[0], {"event": "Started",
                                     "data": {"contentLength": os.path.getsize(package)}})
        self.assertEqual(sum(e["data"]["chunkLength"] for e in events[1:-1]),
                         os.path.getsize(package))
        return os.path.getsize(package)

    def wait_for_restart(self, app, starts, expected):
        """The page's own restart after the install; the process that answers
        afterwards reports the new version."""
        deadline = time.monotonic() + 60
        while app.stdout().count(STARTED_LINE) <= starts:
            self.assertLess(time.monotonic(), deadline, app.stderr())
            self.assertIsNone(app.proc.poll(), app.stderr())
            time.sleep(0.2)
        app.connect()
        self.assertEqual(raw_call(app.page("main"), "app.version"), {"ok": True, "value": expected})

    def update_with_the_button(self, app, expected):
        # The window's own check once it has read the settings offers the
        # update at once; "Later" puts it off until the user asks.
        main = app.page("main")
        main.wait_for("!!document.querySelector('[data-testid=update-dialog]')", 30)
        click_button(main, window_id(MAIN_TITLE), "Later")
        main.wait_for("!document.querySelector('[data-testid=update-dialog]')")
        main, wid = self.open_settings(app)
        click_button(main, wid, "Check for Updates")
        dialog = "document.querySelector('[data-testid=update-dialog]')"
        main.wait_for(f"!!{dialog}", 30)
        self.assertIn(f"Version {expected} is now available", main.evaluate(f"{dialog}.textContent"))
        # The notes rendered as Markdown, not shown as source.
        notes = main.evaluate(
            "(() => { const n = document.querySelector('[data-testid=release-notes]');"
            " return [n.querySelector('h4')?.textContent, n.querySelector('strong')?.textContent,"
            " n.querySelectorAll('li').length, n.textContent.includes('**')]; })()")
        self.assertEqual(notes, ["What's new", "Faster", 2, False])
        save_snapshot(wid, f"update-dialog-{expected}")
        starts = app.stdout().count(STARTED_LINE)
        click_button(main, wid, "Install & Restart")
        # Downloaded in full; the bar and the figures stay up until the restart.
        progress, events = main.wait_for(
            "(() => { const p = document.querySelector('[data-testid=update-progress]');"
            f" const e = {self.FINISHED_EVENTS};"
            " return p && e && p.textContent.includes('100%') && [p.textContent, e]; })()", 60)
        size = f"{self.check_events(events, expected) / MEGABYTE:.2f} MB"
        self.assertEqual(progress, f"Downloading...100%{size} / {size}")
        try:
            save_snapshot(wid, f"update-progress-{expected}")
        except (OSError, RuntimeError, subprocess.SubprocessError):
            pass  # the restart came first
        self.wait_for_restart(app, starts, expected)

    def switch_channel(self, app, beta, expected):
        main, wid = self.open_settings(app)
        switch = "button[aria-label='Toggle beta channel']"
        state = "checked" if beta else "unchecked"
        main.wait_for(f"(s => s && !s.disabled && s.dataset.state !== '{state}')(document.querySelector(\"{switch}\"))")
        starts = app.stdout().count(STARTED_LINE)
        click(main, wid, switch)
        self.check_events(main.wait_for(self.FINISHED_EVENTS, 60), expected)
        self.wait_for_restart(app, starts, expected)
        with open(os.path.join(app.data_home, "app.quillo.desktop", "settings.json")) as f:
            self.assertEqual(json.load(f)["BETA_CHANNEL_ENABLED"], beta)

    def test_stable_then_beta_then_back_to_stable(self):
        app = RunningApp(binary=os.path.join(self.prefix, "bin", "quillo"),
                         extra_env={"HOME": self.home})
        try:
            app.start()
            pid = app.proc.pid
            main = app.page("main")
            self.assertEqual(raw_call(main, "app.version"), {"ok": True, "value": "1.1.1"})
            # A key in the keyring, so the window opens on its main screens.
            stored = raw_call(main, "keyring.set_password",
                              {"service": "openai", "account": "quillo", "password": "sk-update-test"})
            self.assertTrue(stored["ok"], stored)
            main.evaluate("location.reload(); 0")
            app.reconnect("main")

            self.update_with_the_button(app, "1.2.0")
            self.assertEqual(self.installed_versions(), ["1.1.1", "1.2.0"])
            self.switch_channel(app, True, "1.3.0-beta.1")
            # Leaving the beta channel installs the older stable release.
            self.switch_channel(app, False, "1.2.0")
            self.assertEqual(app.proc.pid, pid, "the restart replaces the process in place")
            # 1.2.0 again, in a folder of its own; the beta stays as the way back.
            current = os.readlink(os.path.join(self.lib, "current"))
            self.assertRegex(current, r"^versions/1\.2\.0(_[a-z0-9]+)?$")
            self.assertEqual(sorted([os.path.basename(current), "1.3.0-beta.1"]),
                             self.installed_versions())
            # Once current, the server has nothing newer for this version.
            again = raw_call(app.page("main"), "updater.check",
                             {"allowDowngrades": False, "headers": {"X-Channel": "stable"}})
            self.assertEqual(again, {"ok": True, "value": None})
            self.assertEqual(app.stderr().count("Failed"), 0, app.stderr())
        finally:
            try:
                raw_call(app.page("main"), "keyring.delete_password",
                         {"service": "openai", "account": "quillo"})
            except (KeyError, OSError, ConnectionError, TimeoutError, RuntimeError):
                subprocess.run(["secret-tool", "clear", "service", "openai", "account", "quillo"],
                               check=False, timeout=30)
            app.cleanup()

    def test_the_per_user_install_puts_quillo_in_the_menu(self):
        share = os.path.join(self.prefix, "share")
        entry = {}
        with open(os.path.join(share, "applications", "app.quillo.desktop.desktop")) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                entry[key] = value
        # The menu starts the program through the link that follows updates.
        self.assertEqual(entry["Exec"], '"%s"' % os.path.join(self.prefix, "bin", "quillo"))
        self.assertEqual(os.path.realpath(os.path.join(self.prefix, "bin", "quillo")),
                         os.path.realpath(os.path.join(self.lib, "current", "bin", "quillo")))
        for size in (16, 24, 32, 48, 64, 128, 256):
            self.assertTrue(os.path.isfile(os.path.join(
                share, "icons", "hicolor", f"{size}x{size}", "apps", entry["Icon"] + ".png")))

    def test_a_copy_outside_the_install_layout_refuses(self):
        # As a system package installs it: <prefix>/bin/quillo, no layout.
        prefix = os.path.join(self.work, "system", "usr")
        os.makedirs(os.path.join(prefix, "bin"))
        shutil.copy2(self.programs["1.1.1"], os.path.join(prefix, "bin", "quillo"))
        app = RunningApp(binary=os.path.join(prefix, "bin", "quillo"))
        try:
            app.start()
            reply = raw_call(app.page("main"), "updater.check",
                             {"allowDowngrades": False, "headers": {"X-Channel": "stable"}})
            self.assertEqual(reply, {"ok": False, "error": PACKAGE_MANAGER_ERROR})
            nothing = raw_call(app.page("main"), "updater.download_and_install",
                               {"onEvent": {"__channel__": EVENTS_CHANNEL}})
            self.assertFalse(nothing["ok"])
        finally:
            app.cleanup()


if __name__ == "__main__":
    unittest.main()
