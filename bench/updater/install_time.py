"""Install time in the real program: from the download's "Finished" event
reaching the page to the restarted process answering app.version through the
bridge, median of N updates from 1.1.1 to 1.2.0 (each from a fresh per-user
install). Reference, in the same run: a plain process.restart without an
update, from the request to the answer. Runs inside scripts/with-desktop.sh.
  install_time.py N"""

import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
os.environ.setdefault("QUILLO_SOURCE_DIR", SOURCE_DIR)

from app_harness import RunningApp, raw_call  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from figures import load_average, ratio, summary  # noqa: E402
from test_updates import (  # noqa: E402
    BUILD_DIR, SCRIPTS, STARTED_LINE, UpdateServer, build_variant, restart)

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
work = tempfile.mkdtemp(prefix="quillo-install-bench-")
server = None


def wait_for_restart(app, starts):
    deadline = time.monotonic() + 60
    while app.stdout().count(STARTED_LINE) <= starts:
        if time.monotonic() > deadline or app.proc.poll() is not None:
            raise RuntimeError("the program did not come back: " + app.stderr())
        time.sleep(0.01)
    app.connect()
    reply = raw_call(app.page("main"), "app.version")
    return time.time() * 1000, reply["value"]


try:
    releases = os.path.join(work, "releases")
    os.makedirs(releases)
    key, pub = os.path.join(work, "test.key"), os.path.join(work, "test.pub")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True,
                   stdout=subprocess.DEVNULL)
    with open(pub, "rb") as f:
        public_b64 = base64.b64encode(f.read()).decode()
    server = UpdateServer(releases)
    endpoint = (server.url + "/api/update?target={{target}}&arch={{arch}}"
                "&current_version={{current_version}}")
    programs = {v: build_variant(v, public_b64, endpoint, os.path.join(work, "programs", v))
                for v in ("1.1.1", "1.2.0")}
    subprocess.run([os.path.join(SCRIPTS, "release.sh"), "1.2.0", "stable"], check=True,
                   stdout=subprocess.DEVNULL,
                   env=dict(os.environ, QUILLO_RELEASE_KEY=key, QUILLO_RELEASE_DIR=releases,
                            QUILLO_RELEASE_URL=server.url, QUILLO_RELEASE_PROGRAM=programs["1.2.0"],
                            QUILLO_BUILD_DIR=BUILD_DIR))
    first = subprocess.run([os.path.join(SCRIPTS, "make-package.sh"), programs["1.1.1"], "1.1.1",
                            os.path.join(work, "first"), BUILD_DIR],
                           check=True, capture_output=True, text=True).stdout.strip()
    size = os.path.getsize([os.path.join(releases, n) for n in os.listdir(releases)
                            if n.endswith(".tar.gz")][0])

    installs, restarts = [], []
    for run in range(runs):
        home = os.path.join(work, f"home{run}")
        prefix = os.path.join(home, ".local")
        subprocess.run([os.path.join(SCRIPTS, "install.sh"), "--prefix", prefix, first],
                       check=True, stdout=subprocess.DEVNULL, env=dict(os.environ, HOME=home))
        app = RunningApp(binary=os.path.join(prefix, "bin", "quillo"), extra_env={"HOME": home})
        try:
            app.start()
            # Reference: a restart with nothing installed in between.
            starts = app.stdout().count(STARTED_LINE)
            asked = time.time() * 1000
            restart(app.page("main"))
            answered, _ = wait_for_restart(app, starts)
            restarts.append(answered - asked)

            main = app.page("main")
            found = raw_call(main, "updater.check",
                             {"allowDowngrades": False, "headers": {"X-Channel": "stable"}})
            assert found["ok"] and found["value"]["version"] == "1.2.0", found
            main.evaluate("window.__finished = 0; (() => { const d = window.__QUILLO__.deliver;"
                          " window.__QUILLO__.deliver = (k, key, j) => { if (k === 'channel') {"
                          " if (JSON.parse(j).event === 'Finished') window.__finished = Date.now();"
                          " return; } return d(k, key, j); }; })(); 0")
            done = raw_call(main, "updater.download_and_install", {"onEvent": {"__channel__": 1}},
                            timeout=120)
            assert done == {"ok": True, "value": None}, done
            finished = main.evaluate("window.__finished")
            starts = app.stdout().count(STARTED_LINE)
            restart(main)
            answered, version = wait_for_restart(app, starts)
            assert version == "1.2.0", version
            installs.append(answered - finished)
        finally:
            app.cleanup()

    install_ms, restart_ms = statistics.median(installs), statistics.median(restarts)
    print(f"{load_average()} (the runs alternate: a plain restart, then an install)")
    print(f"install, {size / 1e6:.1f} MB package, from Finished to the new process answering: "
          f"{summary(installs, 'ms')}")
    print(f"plain restart, from the request to the answer: {summary(restarts, 'ms')}")
    print(f"install / restart (medians): {ratio(install_ms, restart_ms)}")
finally:
    if server:
        server.stop()
    shutil.rmtree(work, ignore_errors=True)
