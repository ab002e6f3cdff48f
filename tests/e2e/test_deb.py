"""The .deb: built by CPack from this build, checked by lintian, installed with
apt-get as a user would, started under Xvfb with both documents loaded, then
removed again. Installing system packages needs root; without it the test is
skipped and says why.
"""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

from app_harness import RunningApp, raw_call, xdotool

BUILD_DIR = os.environ.get("QUILLO_BUILD_DIR", "../../build")
PACKAGE_MANAGER_ERROR = "Updates are managed by the system's package manager"


def desktop_entry(path):
    entry = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


@unittest.skipUnless(os.geteuid() == 0, "installing a .deb with apt-get needs root")
class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        installed = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "quillo"],
                                   capture_output=True, text=True)
        if "install ok installed" in installed.stdout:
            raise unittest.SkipTest("a quillo package is installed already; not touching it")
        cls.work = tempfile.mkdtemp(prefix="quillo-deb-")
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.work, "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(cls.work, "quillo_*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]

    @classmethod
    def tearDownClass(cls):
        # Leave the machine's packages as they were, whatever happened.
        subprocess.run(["apt-get", "remove", "-y", "--purge", "quillo"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_lintian_reports_no_errors(self):
        out = subprocess.run(["lintian", "--no-tag-display-limit", self.deb],
                             capture_output=True, text=True)
        errors = [line for line in out.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], out.stdout)

    def test_dependencies_come_from_the_binary(self):
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], capture_output=True,
                                 text=True, check=True).stdout
        for library in ("libwebkit2gtk-4.1", "libgtk-3", "libsodium", "libcurl"):
            self.assertIn(library, depends)
        # Not a library, so not found by the shared-library scan: the pages'
        # emoji need it.
        self.assertIn("fonts-noto-color-emoji", depends)

    def test_installed_with_apt_it_starts_and_loads_both_documents(self):
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", self.deb],
                       check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        self.assertTrue(os.access("/usr/bin/quillo", os.X_OK))
        entry = desktop_entry("/usr/share/applications/app.quillo.desktop.desktop")
        self.assertEqual(entry["Exec"], "quillo")
        for size in (16, 24, 32, 48, 64, 128, 256):
            self.assertTrue(os.path.isfile(
                f"/usr/share/icons/hicolor/{size}x{size}/apps/{entry['Icon']}.png"), size)

        app = RunningApp(binary="/usr/bin/quillo")
        try:
            app.start()  # waits for index.html and prompt.html
            for label in ("main", "prompt"):
                self.assertEqual(app.page(label).evaluate("document.readyState"), "complete")
            self.assertEqual(raw_call(app.page("main"), "app.version")["ok"], True)
            reply = raw_call(app.page("main"), "updater.check",
                             {"allowDowngrades": False, "headers": {"X-Channel": "stable"}})
            self.assertEqual(reply, {"ok": False, "error": PACKAGE_MANAGER_ERROR})
            # The desktop matches the windows to the entry by their class.
            # (The tray's fallback icon window, without a tray host, has a class
            # of its own; it is no application window.)
            window = xdotool("search", "--pid", str(app.proc.pid), "--name", "^Quillo$").split()[0]
            wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True,
                                      text=True, check=True).stdout
            self.assertEqual(wm_class.split("=", 1)[1].split(",")[-1].strip(),
                             f'"{entry["StartupWMClass"]}"')
        finally:
            app.cleanup()


if __name__ == "__main__":
    unittest.main()
