"""Signature check throughput on a 100 MB package: the update facility's
check (quillo_verify_bench) beside `minisign -V` of the same file, best of
RUNS each, in the same run.
  signature_speed.py VERIFY_BENCH RUNS"""

import os
import subprocess
import sys
import tempfile
import time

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
    reference = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(["minisign", "-V", "-q", "-p", pub, "-m", package], check=True)
        reference = min(reference, time.perf_counter() - start)
    ours = float(subprocess.run([bench, pub, package, package + ".minisig", str(runs)],
                                check=True, capture_output=True, text=True).stdout)
print(f"signature check, {size_mb} MB: {size_mb / ours:.0f} MB/s "
      f"(minisign -V: {size_mb / reference:.0f} MB/s); ratio ours/minisign: {reference / ours:.2f}")
