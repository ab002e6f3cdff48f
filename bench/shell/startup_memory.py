"""Cold start and memory of the whole program (itself and its web processes),
beside the bare two-window WebKitGTK program configured as Quillo configures
its pages (bench_bare_two_windows --like-quillo: the same page bundle, web
context, cache model, renderer and windows), once with a web process per
page and once with both pages in one process. All three run in turn, run by
run, under the same renderer choice.

- Cold start: launch -> both documents complete, and for Quillo also its tray
  icon registered with the session's StatusNotifierWatcher (the test desktop
  runs one and logs each registration in QUILLO_TRAY_REGISTRATIONS).
- Memory: PSS of the process tree once both pages are loaded and settled.

Goals: Quillo's PSS <= 0.8x the two-process reference and <= 1.05x the
one-process reference; cold start <= 1.1x the one-process reference.

Usage (inside scripts/with-desktop.sh):
    startup_memory.py QUILLO_BIN BARE_BIN PAGES_DIR [RUNS]
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
from inspector import Page, list_targets  # noqa: E402
from app_harness import free_port  # noqa: E402
from figures import interleaved, load_average, ratio, summary  # noqa: E402

import statistics  # noqa: E402


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def tray_registered_after(started):
    """When an item registered with the watcher after `started`, or None."""
    path = os.environ.get("QUILLO_TRAY_REGISTRATIONS")
    if not path:
        raise SystemExit("run inside scripts/with-desktop.sh (no tray watcher)")
    with open(path) as f:
        for line in f:
            at = float(line.split()[0])
            if at >= started:
                return at
    return None


# Wall-clock milliseconds when the document's load event ended (0 before).
COMPLETE = "performance.timing.loadEventEnd"


def measure(command, with_tray):
    port = free_port()
    home = tempfile.mkdtemp(prefix="quillo-bench-")
    env = dict(os.environ, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}",
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
    started = time.time()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while True:
            targets = list_targets(port, timeout=60)
            if len(targets) >= 2:
                break
            if time.monotonic() > deadline:
                raise TimeoutError("pages did not appear")
            time.sleep(0.02)
        pages = [Page(port, t[2]) for t in targets[:2]]
        done = max(page.wait_for(COMPLETE, 60) for page in pages) / 1000.0
        if with_tray:
            while (tray := tray_registered_after(started)) is None:
                if time.monotonic() > deadline:
                    raise TimeoutError("the tray icon did not register")
                time.sleep(0.02)
            done = max(done, tray)
        time.sleep(1.0)  # let the pages settle before reading memory
        memory = pss_kib(tree(proc.pid)) / 1024.0
        for page in pages:
            page.close()
        return (done - started) * 1000.0, memory
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def main():
    quillo, bare, pages = sys.argv[1:4]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    # The renderer Quillo would choose here, set alike for every subject.
    if "WEBKIT_DISABLE_DMABUF_RENDERER" not in os.environ:
        has_render_node = os.path.isdir("/dev/dri") and any(
            name.startswith("renderD") for name in os.listdir("/dev/dri"))
        os.environ["WEBKIT_DISABLE_DMABUF_RENDERER"] = "0" if has_render_node else "1"
    subjects = {
        "quillo": lambda: measure([quillo], True),
        "bare, two processes": lambda: measure([bare, "--like-quillo", pages], False),
        "bare, one process": lambda: measure([bare, "--like-quillo", "--one-process", pages], False),
    }
    print(load_average() + " before")
    results = interleaved(runs, subjects)
    print(load_average() + " after")
    print(f"renderer: WEBKIT_DISABLE_DMABUF_RENDERER={os.environ['WEBKIT_DISABLE_DMABUF_RENDERER']}")
    medians = {}
    for name, values in results.items():
        starts, memories = [v[0] for v in values], [v[1] for v in values]
        medians[name] = (statistics.median(starts), statistics.median(memories))
        print(f"{name:22} cold start {summary(starts, 'ms')}")
        print(f"{'':22} PSS        {summary(memories, 'MiB')}")
    q = medians["quillo"]
    for name in ("bare, two processes", "bare, one process"):
        ref = medians[name]
        print(f"quillo / {name}: cold start {ratio(q[0], ref[0])}, PSS {ratio(q[1], ref[1])}")


if __name__ == "__main__":
    main()
