"""Cold start to the main page's first paint, and the memory (PSS) of the
whole program — itself and its web processes — once both pages are loaded,
for Quillo and for a bare two-window WebKitGTK program, in the same run.

Usage (inside a desktop session): startup_memory.py QUILLO_BIN BARE_BIN [RUNS]
"""

import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from inspector import Page, list_targets  # noqa: E402
from app_harness import free_port  # noqa: E402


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


def measure(binary, page_count):
    port = free_port()
    home = tempfile.mkdtemp(prefix="quillo-bench-")
    env = dict(os.environ, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{port}",
               XDG_DATA_HOME=os.path.join(home, "data"), XDG_CONFIG_HOME=os.path.join(home, "config"))
    started = time.time()
    proc = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while True:
            targets = list_targets(port, timeout=60)
            if len(targets) >= page_count:
                break
            if time.monotonic() > deadline:
                raise TimeoutError("pages did not appear")
            time.sleep(0.05)
        pages = [Page(port, t[2]) for t in targets[:page_count]]
        main = pages[0]
        paint = main.wait_for(
            "(() => { const p = performance.getEntriesByType('paint');"
            " return p.length ? performance.timeOrigin + p[0].startTime : 0; })()", 60)
        for page in pages:
            page.wait_for("document.readyState === 'complete'", 60)
        time.sleep(1.0)  # let the pages settle before reading memory
        memory = pss_kib(tree(proc.pid))
        for page in pages:
            page.close()
        return (paint / 1000.0 - started) * 1000.0, memory
    finally:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()


def main():
    quillo, bare = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    results = {"quillo": [], "bare": []}
    for _ in range(runs):  # interleaved, so machine noise hits both alike
        results["bare"].append(measure(bare, 2))
        results["quillo"].append(measure(quillo, 2))
    q_start = statistics.median(r[0] for r in results["quillo"])
    b_start = statistics.median(r[0] for r in results["bare"])
    q_mem = statistics.median(r[1] for r in results["quillo"])
    b_mem = statistics.median(r[1] for r in results["bare"])
    print(f"runs: {runs} each, interleaved; medians")
    print(f"cold start to first paint: quillo {q_start:.0f} ms, bare {b_start:.0f} ms, ratio {q_start / b_start:.2f}")
    print(f"PSS with both pages loaded: quillo {q_mem / 1024:.1f} MiB, bare {b_mem / 1024:.1f} MiB, ratio {q_mem / b_mem:.2f}")


if __name__ == "__main__":
    main()
