"""Counts the launches in which WebKit's message threads spin at start-up.

A launch spins when a thread of the program named "ReceiveQueue" (WebKit's
message threads, one per web, network or other helper process) has used more
than 500 ms of processor time (user + system, from /proc) by the time it is
3 s old: at start-up they normally use a few tens of milliseconds. Processor
time, not wall time, so a busy machine does not make a launch look spun; a
starved sampler reads later, which can only add to the time counted.

Quillo and the reference, the bare two-window program configured as Quillo
configures its pages (bench_bare_two_windows --like-quillo --one-process:
Quillo's page bundle from a custom scheme, both pages in one web process,
the same web context), launch
in turn, each with fresh data and configuration directories and none before
the previous one has gone.

Usage (inside a desktop session):
  startup_spin.py QUILLO_BIN BARE_BIN PAGES_DIR [RUNS] [--verbose]
"""

import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from figures import load_average, p90  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
SPIN_MS = 500
THREAD_AGE_S = 3.0
THREADS_EXPECTED = 2  # the network process and the pages' one web process
LAUNCH_LIMIT_S = 30.0
SAMPLE_S = 0.05


def receive_queues(pid):
    """{tid: (cpu_ms, start_ticks)} of the process's ReceiveQueue threads."""
    found = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return found
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != "ReceiveQueue":
                    continue
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # Fields after the name: utime, stime and starttime are 12th, 13th, 20th.
        cpu_ms = (int(fields[11]) + int(fields[12])) * 1000 // TICKS
        found[int(tid)] = (cpu_ms, int(fields[19]))
    return found


def now_ticks():
    return time.clock_gettime(time.CLOCK_BOOTTIME) * TICKS


def stop(proc):
    for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            break
        try:
            proc.wait(wait)
            break
        except subprocess.TimeoutExpired:
            continue
    # The web processes belong to the same session; none may outlive the launch.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def launch(command):
    """Processor time (ms) of each ReceiveQueue thread at 3 s of age."""
    home = tempfile.mkdtemp(prefix="quillo-spin-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"))
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    judged = {}
    try:
        deadline = time.monotonic() + LAUNCH_LIMIT_S
        while time.monotonic() < deadline and proc.poll() is None:
            time.sleep(SAMPLE_S)
            for tid, (cpu_ms, start) in receive_queues(proc.pid).items():
                if tid not in judged and now_ticks() - start >= THREAD_AGE_S * TICKS:
                    judged[tid] = cpu_ms
            if len(judged) >= THREADS_EXPECTED:
                break
    finally:
        stop(proc)
        shutil.rmtree(home, ignore_errors=True)
    return sorted(judged.values(), reverse=True)


def main():
    verbose = "--verbose" in sys.argv
    args = [a for a in sys.argv[1:] if a != "--verbose"]
    if len(args) < 3:
        sys.exit(__doc__)
    quillo, bare, pages = args[:3]
    runs = int(args[3]) if len(args) > 3 else 100
    programs = [
        ("quillo", [quillo]),
        ("bare program configured like quillo", [bare, "--like-quillo", "--one-process", pages]),
    ]
    results = {name: [] for name, _ in programs}
    print(load_average() + " before")
    for run in range(runs):
        # In turn, the order swapped every run.
        for name, command in programs if run % 2 == 0 else programs[::-1]:
            threads = launch(command)
            results[name].append(threads)
            if verbose:
                print(f"{run:3d} {name}: {threads}", flush=True)

    print(load_average() + " after")
    print(f"launches that spun (a ReceiveQueue thread over {SPIN_MS} ms of processor time "
          f"at {THREAD_AGE_S:.0f} s of age), {runs} launches each:")
    for name, _ in programs:
        # A launch whose threads never came up measured nothing: it is
        # counted apart, never as a launch that did not spin.
        measured = [threads for threads in results[name] if len(threads) >= THREADS_EXPECTED]
        peaks = [threads[0] for threads in measured] or [0]
        spun = sum(1 for peak in peaks if peak > SPIN_MS)
        line = (f"  {name:42s} {spun:3d} of {len(measured)}   busiest thread: median "
                f"{statistics.median(peaks):.0f} ms, p90 {p90(peaks)} ms, max {max(peaks)} ms")
        if len(measured) < runs:
            line += (f"   ({runs - len(measured)} launches without {THREADS_EXPECTED} "
                     "threads, not measured)")
        print(line)


if __name__ == "__main__":
    main()
