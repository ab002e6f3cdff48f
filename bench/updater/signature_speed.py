"""Signature check throughput on a 100 MB package: the update facility's
check (quillo_verify_bench, one check per process) beside `minisign -V` of
the same file, run by run in turn, each timed from process start to exit.
  signature_speed.py VERIFY_BENCH RUNS"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from figures import interleaved, load_average, ratio, summary  # noqa: E402

bench, runs = sys.argv[1], int(sys.argv[2])
size_mb = 100
with tempfile.TemporaryDirectory() as work:
    pub, key = os.path.join(work, "key.pub"), os.path.join(work, "key.key")
    package = os.path.join(work, "package.tar.gz")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True,
                   stdout=subprocess.DEVNULL)
    with open(package, "wb") as f:
        for _ in range(size_mb):
            f.write(os.urandom(1_000_000))
    subprocess.run(["minisign", "-S", "-s", key, "-m", package, "-t",
                    "version:1.2.0 file:package.tar.gz"], check=True, stdout=subprocess.DEVNULL)

    def timed(command):
        def run():
            start = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            return size_mb / (time.perf_counter() - start)
        return run

    print(load_average() + " before")
    results = interleaved(runs, {
        "quillo": timed([bench, pub, package, package + ".minisig", "1"]),
        "minisign -V": timed(["minisign", "-V", "-q", "-p", pub, "-m", package]),
    })
    print(load_average() + " after")
for name, values in results.items():
    print(f"signature check, {size_mb} MB, {name:12} {summary(values, 'MB/s')}")
ours, reference = (statistics.median(results[k]) for k in ("quillo", "minisign -V"))
print(f"throughput quillo / minisign (medians): {ratio(ours, reference)}")
